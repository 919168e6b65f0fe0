#pragma once
// The window shows every message box through this interface, so tests can install a recorder and
// see refusals without a modal dialog.

#include <QString>

class MessageSink
{
public:
    enum class Icon { None, Information, Warning };
    virtual ~MessageSink() = default;
    // Shows `text` in a modal box with only an OK button; an empty title means the program's title.
    virtual void showMessage(const QString &text, const QString &title = QString(), Icon icon = Icon::None) = 0;
};
