#pragma once
// A MonitorSink for tests: keeps the monitor's text as logged, each line ended by CR LF.

#include "request/monitorsink.h"

#include <QString>

class RecordingMonitor : public MonitorSink
{
public:
    void AppendMonitor(const QString &line) override { m_text += line + QLatin1String("\r\n"); }
    void AppendTraffic(const QString &line) override { AppendMonitor(line); }
    QString text() const { return m_text; }
    void clear() { m_text.clear(); }

private:
    QString m_text;
};
