#pragma once
// Message boxes of the window: modal, with only an OK button.

#include "request/messagesink.h"

#include <QPointer>
#include <QWidget>

class QtMessageSink : public MessageSink
{
public:
    explicit QtMessageSink(QWidget *parent = nullptr);
    void showMessage(const QString &text, const QString &title = QString(), Icon icon = Icon::None) override;

private:
    QPointer<QWidget> m_parent;
};
