#pragma once
// The request cycle writes its monitor lines through this interface: the window binds it to the
// monitor box (panels/monitor.h), tests to a recorder. Lines are plain text; the sink ends each one.

#include <QString>

class MonitorSink
{
public:
    virtual ~MonitorSink() = default;
    // Appends `line` as it stands.
    virtual void AppendMonitor(const QString &line) = 0;
    // A frame sent or received; the sink may put the time of day in front.
    virtual void AppendTraffic(const QString &line) = 0;
};
