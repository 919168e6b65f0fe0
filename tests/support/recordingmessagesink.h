#pragma once
// A MessageSink for tests: records every message instead of showing a modal box.

#include "request/messagesink.h"

#include <QList>
#include <QStringList>

class RecordingMessageSink : public MessageSink
{
public:
    struct Message { QString text; QString title; Icon icon; };

    void showMessage(const QString &text, const QString &title, Icon icon) override
    {
        messages.append({text, title, icon});
    }
    QStringList texts() const
    {
        QStringList out;
        for (const auto &m : messages)
            out << m.text;
        return out;
    }
    void clear() { messages.clear(); }

    QList<Message> messages;
};
