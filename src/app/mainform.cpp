/*
 * Runs the generated setupUi on a widget; one overload discards the pointers.
 */
#include "mainform.h"

#include "ui_frmmain.h"

void setupMainForm(Ui::frmMain &ui, QWidget *form)
{
    ui.setupUi(form);
}

void setupMainForm(QWidget *form)
{
    Ui::frmMain ui;
    ui.setupUi(form);
}
