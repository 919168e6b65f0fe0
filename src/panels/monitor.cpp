#include "monitor.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QCoreApplication>
#include <QTime>

const QString Monitor::InitialText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "本软件不支持43000波特率\r\n"));

// The document keeps lines as paragraphs; CR LF in the logged text maps to one paragraph break.
static QString toDocument(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

Monitor::Monitor(QPlainTextEdit *box)
    : m_box(box)
{
    // The log only grows; an undo history of every line would grow beside it for nothing.
    m_box->setUndoRedoEnabled(false);
    m_box->setPlainText(toDocument(QCoreApplication::translate("kt22", InitialText.toUtf8().constData())));
    m_box->moveCursor(QTextCursor::End);
}

void Monitor::AppendMonitor(const QString &line)
{
    QTextCursor cursor(m_box->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(toDocument(line + QLatin1String("\r\n")));
    m_box->moveCursor(QTextCursor::End);
    m_box->ensureCursorVisible();
}

void Monitor::AppendTraffic(const QString &line)
{
    if (m_timestamps)
        AppendMonitor(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + line);
    else
        AppendMonitor(line);
}

void Monitor::clear()
{
    m_box->setPlainText(QStringLiteral(" "));
    m_box->moveCursor(QTextCursor::End);
}

QString Monitor::text() const
{
    return m_box->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}
