#pragma once
// The main window's Designer form on a bare widget, for the panel tests: every control with its
// name, items, captions and start state, without the window's port object or timers. A way to find
// its controls by name, and to set them from a table of cases.

#include "mainform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <memory>

// The text of a value box that a panel blanked: one space, as the window's own form shows it.
inline const QString BlankBoxText = QStringLiteral(" ");

inline std::unique_ptr<QWidget> makePanelsForm()
{
    auto form = std::make_unique<QWidget>();
    setupMainForm(form.get());
    return form;
}

// The control `name` of `form`; a name the form does not have ends the test (in every build type).
template <typename T>
T *formChild(const QWidget *form, const QString &name)
{
    auto *child = form->findChild<T *>(name);
    if (!child)
        qFatal("The form has no control named %s", qPrintable(name));
    return child;
}

// Applies "name=value" settings to the controls of `form`: a list selects the item with that text
// (an empty value clears the selection, "~text" types text into its edit field without choosing
// an item), a box takes the text.
inline void applySettings(QWidget *form, const QStringList &settings)
{
    for (const QString &setting : settings) {
        const qsizetype eq = setting.indexOf(QLatin1Char('='));
        const QString name = setting.left(eq), value = setting.mid(eq + 1);
        if (auto *list = form->findChild<QComboBox *>(name)) {
            if (value.startsWith(QLatin1Char('~')))
                list->setEditText(value.mid(1));
            else
                list->setCurrentIndex(value.isEmpty() ? -1 : list->findText(value));
            if (!value.isEmpty() && !value.startsWith(QLatin1Char('~')) && list->currentIndex() < 0)
                qFatal("The list %s has no item %s", qPrintable(name), qPrintable(value));
        } else if (auto *box = form->findChild<QLineEdit *>(name)) {
            box->setText(value);
        } else {
            qFatal("The form has no list or box named %s", qPrintable(name));
        }
    }
}
