#pragma once
// The monitor box: every frame sent and received as hex text, one line per call, each line ended by
// CR LF. Appending inserts at the end of the box's document; it never rewrites the whole text, so a
// long session stays fast.

#include "request/monitorsink.h"

#include <QString>

class QPlainTextEdit;

class Monitor : public MonitorSink
{
public:
    static const QString InitialText; // "本软件不支持43000波特率" + CR LF

    // Binds the box and puts the initial text into it.
    explicit Monitor(QPlainTextEdit *box);

    // Appends `line` and CR LF, then shows the last line.
    void AppendMonitor(const QString &line) override;
    // A frame sent or received: AppendMonitor, with the time of day to the millisecond
    // ("HH:mm:ss.zzz ") in front when time stamps are on.
    void AppendTraffic(const QString &line) override;
    void setTimestamps(bool on) { m_timestamps = on; }
    bool timestamps() const { return m_timestamps; }
    // The CLR button: the text becomes a single space.
    void clear();
    // The monitor's text exactly as logged, line breaks as CR LF.
    QString text() const;

    QPlainTextEdit *box() const { return m_box; }

private:
    QPlainTextEdit *m_box;
    bool m_timestamps = false;
};
