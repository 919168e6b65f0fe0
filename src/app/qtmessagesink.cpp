#include "qtmessagesink.h"

#include "branding.h"

#include <QMessageBox>
#include <QCoreApplication>

QtMessageSink::QtMessageSink(QWidget *parent)
    : m_parent(parent)
{
}

namespace {
// The panels hand over their texts in the form's own language; the box shows them in the window's.
QString shown(const QString &text)
{
    return QCoreApplication::translate("kt22", text.toUtf8().constData());
}
} // namespace

void QtMessageSink::showMessage(const QString &text, const QString &title, Icon icon)
{
    QMessageBox box(m_parent);
    box.setWindowTitle(title.isEmpty() ? Branding::programTitle() : shown(title));
    box.setText(shown(text));
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}
