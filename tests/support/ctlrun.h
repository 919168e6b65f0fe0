#pragma once
// kt22ctl as a child process: its exit code and what it printed.

#include <QString>
#include <QStringList>

struct CtlRun
{
    int code = -1; // -1: did not start, crashed or did not finish in time
    QString out;
    QString err;

    QStringList outLines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QStringList errLines() const { return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

// How the test process waits for kt22ctl: blocked, or running its own event loop meanwhile (when a
// peer that kt22ctl talks to, a fake gateway say, lives in the test process).
enum class CtlWait { Blocking, ServingEvents };

// Runs `program` with `args`; a run that takes longer than `timeoutMs` is killed.
CtlRun runCtl(const QString &program, const QStringList &args, CtlWait wait = CtlWait::Blocking,
              int timeoutMs = 30000);

// "exit N", stdout and stderr, for a failure message.
QString describe(const CtlRun &run);
