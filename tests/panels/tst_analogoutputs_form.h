#pragma once
// The main window's Designer form on a bare widget: every control with its name, items, captions
// and start state, without the window's port object or timers.

#include "ui_frmmain.h"

#include <QWidget>
#include <memory>

inline std::unique_ptr<QWidget> makeAnalogOutputsForm()
{
    auto form = std::make_unique<QWidget>();
    Ui::frmMain ui;
    ui.setupUi(form.get());
    return form;
}
