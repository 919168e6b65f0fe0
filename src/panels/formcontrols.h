#pragma once
// Panels find the controls of the main window's form by their object names, so a panel depends on
// the names alone and not on the generated form class. A missing control is a programming error and
// stops the program at start-up, where every test sees it.

#include <QString>
#include <QWidget>

template <class T>
T *formControl(QWidget *form, const char *name)
{
    T *control = form->findChild<T *>(QLatin1String(name));
    if (!control)
        qFatal("The form has no control named %s of the expected kind", name);
    return control;
}

// What a value box shows while its value is unknown (cleared before a read, or after a failed one):
// one space.
inline const QString BlankValue = QStringLiteral(" ");
