#pragma once
// Runs one kt22ctl command line: parses it, talks to the module, prints the results (as text or as
// one JSON object per result) and gives the exit code. Errors are one line on stderr: what went
// wrong and what to try.

#include "exitcode.h"
#include "invocation.h"
#include "masterlink.h"

#include <QJsonObject>
#include <QStringList>
#include <functional>

class QTextStream;
class SerialPortLink;

class CtlRunner
{
public:
    // Timestamps of the trace lines; the wall clock unless a test hands in its own.
    using TimestampFn = std::function<QString()>;

    CtlRunner(QTextStream &out, QTextStream &err, TimestampFn timestamp = TimestampFn());

    // `arguments` without the program name.
    int run(const QStringList &arguments);

private:
    ExitCode execute();
    ExitCode help();
    ExitCode ports();
    ExitCode scan();
    ExitCode moduleCommand();
    ExitCode runAction(MasterLink &master);

    ExitCode reportTransactionFailure(const TransactionResult &result, const QString &what);
    QString exceptionHint(quint8 code) const;

    void emitResult(QJsonObject json, const QString &text);
    ExitCode fail(ExitCode code, const QString &what, const QString &hint);
    void traceLine(const QString &line);

    QString portDescription() const;
    QString stationDescription() const;
    QString lineDescription() const;
    quint8 station() const { return quint8(m_inv.station); }

    QTextStream &m_out;
    QTextStream &m_err;
    TimestampFn m_timestamp;
    Invocation m_inv;
    bool m_jsonErrors = false;
    QString m_device;
};
