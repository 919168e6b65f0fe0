#pragma once
// One line of progress on stderr, written over in place, for the commands that wait long (scan of a
// bus, the production line). Only on a terminal: a log file or a pipe gets none of it.

#include "platform/platform.h"

#include <QString>
#include <QTextStream>

class StatusLine
{
public:
    // `wanted`: false leaves the line out even on a terminal (--trace writes its own lines there).
    explicit StatusLine(QTextStream &err, bool wanted = true)
        : m_err(err), m_shown(wanted && Platform::isTerminal(Platform::Stream::Error))
    {
    }

    void show(const QString &text)
    {
        if (!m_shown)
            return;
        m_err << "\r\x1b[K" << text;
        m_err.flush();
    }
    void clear() { show(QString()); }

private:
    QTextStream &m_err;
    const bool m_shown;
};
