// The production line: wait for a module at factory settings, apply the profile with the next
// station address, record PASS or FAIL in the report, and wait until the module is taken off the
// line before waiting for the next one.

#include "ctlrunner.h"
#include "ctltext.h"

#include "panels/modulesettings.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace CtlText;

namespace {

volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int)
{
    interrupted = 1;
}

// Ctrl-C ends the run between two transactions, with the report intact; the handler is undone at
// the end of the run.
class InterruptGuard
{
public:
    InterruptGuard()
    {
        interrupted = 0;
        struct sigaction action = {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &m_old);
    }
    ~InterruptGuard() { ::sigaction(SIGINT, &m_old, nullptr); }

private:
    struct sigaction m_old = {};
};

constexpr int PollPauseMs = 200;

QString csvField(const QString &text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool sameLine(const SerialPortLink::Line &a, const SerialPortLink::Line &b)
{
    return a.baud == b.baud && a.parity == b.parity && a.stopBits == b.stopBits;
}

} // namespace

ExitCode CtlRunner::productionLine(MasterLink &master)
{
    QString header = QStringLiteral("time,port,identifier,station,result,failed");
    if (m_inv.loop.lineLoopCheck)
        header += QStringLiteral(",ch1_worst_error_percent,ch2_worst_error_percent,ch3_worst_error_percent,ch4_worst_error_percent");
    // Numbering goes on from the report's last row.
    int next = m_inv.firstStation;
    const QFileInfo info(m_inv.reportPath);
    if (info.exists() && !info.isFile())
        return fail(ExitCode::Usage, QStringLiteral("the report %1 is not a regular file").arg(m_inv.reportPath),
                    QStringLiteral("give the path of a CSV file"));
    QFile report(m_inv.reportPath);
    if (info.exists()) {
        if (!report.open(QIODevice::ReadOnly))
            return fail(ExitCode::Usage, QStringLiteral("cannot read the report %1: %2").arg(m_inv.reportPath, report.errorString()),
                        QStringLiteral("check the file's permissions"));
        QString last;
        while (!report.atEnd()) {
            const QString line = QString::fromUtf8(report.readLine()).trimmed();
            if (!line.isEmpty() && line != header)
                last = line;
        }
        report.close();
        if (!last.isEmpty()) {
            bool ok = false;
            const int station = last.section(QLatin1Char(','), 3, 3).toInt(&ok);
            if (!ok)
                return fail(ExitCode::Usage, QStringLiteral("the last row of the report %1 names no station").arg(m_inv.reportPath),
                            QStringLiteral("give a report written by 'kt22ctl line', or a new file"));
            next = station + 1;
        }
    }
    if (!report.open(QIODevice::WriteOnly | QIODevice::Append))
        return fail(ExitCode::Usage, QStringLiteral("cannot write the report %1: %2").arg(m_inv.reportPath, report.errorString()),
                    QStringLiteral("choose a file in a folder you may write to"));
    if (report.size() == 0) {
        report.write((header + QLatin1Char('\n')).toUtf8());
        report.flush();
    }

    const InterruptGuard interruptGuard;
    const bool terminal = ::isatty(::fileno(stderr));
    const auto status = [&](const QString &text) {
        if (terminal) {
            m_err << "\r\x1b[K" << text;
            m_err.flush();
        }
    };
    const auto clearStatus = [&] {
        if (terminal) {
            m_err << "\r\x1b[K";
            m_err.flush();
        }
    };

    const SerialPortLink::Line given = m_inv.line;
    const QList<int> rates = m_inv.ratesGiven ? m_inv.scanRates : QList<int>{given.baud};
    int done = 0;
    int failures = 0;
    while (!interrupted && (m_inv.lineCount == 0 || done < m_inv.lineCount)) {
        if (next > ModuleSettings::MaxStation) {
            clearStatus();
            return fail(ExitCode::Usage, QStringLiteral("no station address is left after %1").arg(ModuleSettings::MaxStation),
                        QStringLiteral("start a new report with a lower --first-station"));
        }
        // 1. A module at factory settings: it answers station 0 at one of the rates. Every module at
        // factory settings answers station 0, so the whole reply window is listened to: while more
        // than one answers, nothing is written and the operator is told to take one off.
        std::optional<int> identifier;
        bool crowded = false;
        while (!identifier && !interrupted) {
            bool crowdedNow = false;
            for (int rate : rates) {
                SerialPortLink::Line line = given;
                line.baud = rate;
                if (m_link->setLine(line) != SerialPortLink::OpenError::None)
                    continue;
                m_inv.line = line;
                m_inv.station = ModbusRequest::AnyStation;
                if (!crowded)
                    status(QStringLiteral("waiting for a module at factory settings (%1) … station %2 is next").arg(lineDescription()).arg(next));
                const TransactionResult r = master.transactOnce(
                    ModbusRequest::readHolding(ModbusRequest::AnyStation, ModuleSettings::IdentifierRegister, 1), m_inv.timeoutMs,
                    MasterLink::Listen::WholeWindow);
                if (r.ok()) {
                    identifier = r.check.registers.value(0);
                    break;
                }
                if (r.outcome == TransactionResult::Collision) {
                    crowdedNow = true;
                    if (!crowded) {
                        clearStatus();
                        m_out << QStringLiteral("two modules on the line: take one off (more than one answered station 0 at %1)")
                                     .arg(lineDescription())
                              << '\n';
                        m_out.flush();
                    }
                    crowded = true;
                    status(QStringLiteral("two modules on the line: take one off (%1) … station %2 is next").arg(lineDescription()).arg(next));
                    break;
                }
                if (interrupted)
                    break;
            }
            if (crowdedNow && !interrupted)
                QThread::msleep(PollPauseMs);
            else if (!identifier)
                crowded = false;
        }
        if (interrupted)
            break;

        // 2. The profile, the next station address, a restart when the line settings change.
        status(QStringLiteral("module %1: applying the profile, station %2").arg(*identifier).arg(next));
        clearStatus();
        m_inv.stationTo = next;
        m_inv.restartAfter = !sameLine(m_inv.line, SerialPortLink::Line{ModuleSettings::baudRateForCode(m_profile->baudCode),
                                                                        SerialPortLink::Parity(m_profile->parityCode),
                                                                        m_profile->stopCode == 2 ? 2 : 1});
        const ExitCode code = applyProfile(master);
        if (code != ExitCode::Success && m_collided && m_writesSent == 0) {
            // A second module came on the line before anything was written: nothing to record.
            m_out << QStringLiteral("two modules on the line: take one off (more than one answered station 0 at %1)")
                         .arg(lineDescription())
                  << '\n';
            m_out.flush();
            m_inv.line = given;
            continue;
        }
        bool pass = code == ExitCode::Success;
        QStringList failed = m_failedFields;
        if (!pass && failed.isEmpty())
            failed.append(QStringLiteral("exit code %1").arg(exitValue(code)));
        // The outputs proven at the far end of the loop, not only in the registers.
        QStringList worstErrors;
        if (m_inv.loop.lineLoopCheck) {
            std::optional<LineLoopResult> loop;
            if (pass)
                loop = lineLoopCheck(master);
            worstErrors = loop ? loop->worstErrors : QStringList(ModuleSettings::ChannelCount, QString());
            if (loop && !loop->pass) {
                pass = false;
                failed.append(loop->failed);
            }
        }

        // 3. One row per module, on disk at once.
        QStringList row{QDateTime::currentDateTimeUtc().toString(Qt::ISODate), csvField(m_inv.port->name()),
                              QString::number(*identifier), QString::number(next),
                              pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"), csvField(failed.join(QStringLiteral("; ")))};
        for (const QString &worst : std::as_const(worstErrors))
            row.append(worst);
        report.write((row.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8());
        report.flush();
        ::fsync(report.handle());

        // 4. The operator hears and reads the verdict, then takes the module off the line.
        m_out << (pass ? QStringLiteral("PASS: module %1 is station %2").arg(*identifier).arg(next)
                       : QStringLiteral("FAIL: module %1 (station %2): %3").arg(*identifier).arg(next).arg(failed.join(QStringLiteral(", "))))
              << '\a' << '\n';
        m_out.flush();
        failures += pass ? 0 : 1;
        ++done;
        ++next;
        if (m_inv.lineCount != 0 && done >= m_inv.lineCount)
            break;
        m_out << "take the module off the line" << '\n';
        m_out.flush();
        while (!interrupted) {
            status(QStringLiteral("waiting until the module is taken off the line (%1, station %2)").arg(lineDescription()).arg(m_inv.station));
            const TransactionResult r = master.transactOnce(
                ModbusRequest::readHolding(station(), ModuleSettings::IdentifierRegister, 1), m_inv.timeoutMs);
            if (r.outcome == TransactionResult::NoReply) {
                clearStatus();
                m_out << "the module is off the line; waiting for the next" << '\n';
                m_out.flush();
                break;
            }
            QThread::msleep(PollPauseMs);
        }
        m_inv.line = given;
    }
    clearStatus();
    m_out << QStringLiteral("%1 module%2, %3 failed; report %4").arg(done).arg(done == 1 ? QString() : QStringLiteral("s")).arg(failures).arg(m_inv.reportPath)
          << '\n';
    m_out.flush();
    return failures == 0 ? ExitCode::Success : ExitCode::Differs;
}
