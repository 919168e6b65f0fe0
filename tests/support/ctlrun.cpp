#include "ctlrun.h"
#include "ptylock.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

CtlRun runCtl(const QString &program, const QStringList &args, CtlWait wait, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    CtlRun r;
    bool finished = false;
    if (wait == CtlWait::Blocking) {
        finished = p.waitForFinished(timeoutMs);
    } else if (p.waitForStarted(10000)) {
        QDeadlineTimer deadline(timeoutMs);
        while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(5); // runs the event loop; ends as soon as kt22ctl has ended
        finished = p.state() == QProcess::NotRunning;
    }
    if (!finished) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("kt22ctl did not finish");
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    // What kt22ctl said when it did not succeed, in the test's log: CTest shows the log of a test
    // that fails, and a check of the exit code alone does not say why kt22ctl ended so.
    if (r.code != 0)
        qInfo().noquote() << "kt22ctl" << args.join(QLatin1Char(' ')) << "ended with" << r.code << "saying:" << r.err.trimmed();
    // A port found busy that the test thought its own: who holds it now, for the log.
    static const QRegularExpression busyDevice(QStringLiteral("\\((/dev/[^)]+)\\): busy"));
    const QRegularExpressionMatch busy = busyDevice.match(r.err);
    if (r.code != 0 && busy.hasMatch()) {
        const QStringList holders = PtyLock::holders(busy.captured(1));
        qInfo().noquote() << "holders of" << busy.captured(1) << "now (this test is pid" << ::getpid() << "):";
        for (const QString &line : holders)
            qInfo().noquote() << "  " << line;
        if (holders.isEmpty())
            qInfo().noquote() << "   none left";
    }
    return r;
}

QString describe(const CtlRun &run)
{
    return QStringLiteral("exit %1\nstdout: %2\nstderr: %3").arg(run.code).arg(run.out, run.err);
}
