// The production line: wait for a module at factory settings, apply the profile with the next
// station address, record PASS or FAIL in the report, and wait until the module is taken off the
// line before waiting for the next one.

#include "ctlrunner.h"
#include "ctltext.h"
#include "interruptguard.h"
#include "statusline.h"
#include "linereport.h"

#include "module/modulesettings.h"

#include "settings/filewrite.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>

#include <cstdio>

using namespace CtlText;

namespace {

constexpr int PollPauseMs = 200;
// A report of a few hundred thousand modules; anything larger is not one.
constexpr qint64 MaxReportBytes = 64 * 1024 * 1024;

} // namespace

ExitCode CtlRunner::productionLine(MasterLink &master)
{
    QString header = LineReport::Header;
    if (m_inv.loop.lineLoopCheck)
        header += QStringLiteral(",ch1_worst_error_percent,ch2_worst_error_percent,ch3_worst_error_percent,ch4_worst_error_percent");
    const QString withoutRunColumns = header;
    header += LineReport::RunColumns;
    // The report is read whole first: a run goes on only from a record it can trust, and never gives
    // a station address that the report already names.
    // Only a regular file of the user's (or a new one), by the rule of every file kt22ctl writes;
    // it is then opened where its links lead, as checked.
    const FileTarget::Resolved target = FileTarget::resolve(m_inv.reportPath);
    if (!target.refusal.isEmpty())
        return fail(ExitCode::Usage, QStringLiteral("refused the report %1: %2").arg(m_inv.reportPath, target.refusal),
                    QStringLiteral("give the path of a CSV file of yours; nothing was sent"));
    QFile report(target.path);
    LineReport known;
    if (target.exists) {
        if (!report.open(QIODevice::ReadOnly))
            return fail(ExitCode::Usage, QStringLiteral("cannot read the report %1: %2").arg(m_inv.reportPath, report.errorString()),
                        QStringLiteral("check the file's permissions"));
        const QByteArray bytes = report.read(MaxReportBytes + 1);
        if (LineReport::heading(bytes) == withoutRunColumns)
            header = withoutRunColumns; // a report begun before the run's columns: it goes on as it is
        const LineReport::ReadResult r = LineReport::parse(bytes, header);
        const bool tooLarge = report.size() > MaxReportBytes;
        report.close();
        if (tooLarge)
            return fail(ExitCode::Usage, QStringLiteral("the report %1 is larger than %2 bytes").arg(m_inv.reportPath).arg(MaxReportBytes),
                        QStringLiteral("start a new report file; nothing was sent"));
        if (!r.report)
            return fail(ExitCode::Usage, QStringLiteral("refused the report %1: %2").arg(m_inv.reportPath, r.error),
                        QStringLiteral("repair the file (a row may have been cut off when the disk was full) or give a new "
                                       "one; nothing was sent"));
        known = *r.report;
    }
    int next = known.nextStation(m_inv.firstStation, ModuleSettings::MaxStation);
    if (!report.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return fail(ExitCode::Usage, QStringLiteral("cannot write the report %1: %2").arg(m_inv.reportPath, report.errorString()),
                    QStringLiteral("choose a file in a folder you may write to"));
    if (report.size() == 0) {
        if (const QString error = LineReport::append(report, LineReport::row(header.split(QLatin1Char(','))));
            !error.isEmpty())
            return fail(ExitCode::NotWritten, QStringLiteral("could not write the report %1: %2").arg(m_inv.reportPath, error),
                        QStringLiteral("free space on the disk or choose another file; nothing was sent"));
    }

    StatusLine statusLine(m_err);

    const SerialPortLink::Line given = m_session.line;
    const QList<int> rates = m_inv.ratesGiven ? m_inv.scanRates : QList<int>{given.baud};
    int done = 0;
    int failures = 0;
    while (!interrupted() && (m_inv.lineCount == 0 || done < m_inv.lineCount)) {
        if (next > ModuleSettings::MaxStation) {
            statusLine.clear();
            return fail(ExitCode::Usage, QStringLiteral("no station address is left after %1").arg(ModuleSettings::MaxStation),
                        QStringLiteral("start a new report with a lower --first-station"));
        }
        // 1. A module at factory settings: it answers station 0 at one of the rates. Every module at
        // factory settings answers station 0, so the whole reply window is listened to: while more
        // than one answers, nothing is written and the operator is told to take one off.
        // Ctrl-C while the line waits for a module is how a run ends; once a module is being
        // commissioned it is an interruption (what was written is put back).
        m_ctrlCEnds = true;
        std::optional<int> identifier;
        bool crowded = false;
        while (!identifier && !interrupted()) {
            bool crowdedNow = false;
            for (int rate : rates) {
                SerialPortLink::Line line = given;
                line.baud = rate;
                if (m_session.link->setLine(line) != SerialPortLink::OpenError::None)
                    continue;
                m_session.line = line;
                m_session.station = ModbusRequest::AnyStation;
                if (!crowded)
                    statusLine.show(QStringLiteral("waiting for a module at factory settings (%1) … station %2 is next").arg(lineDescription()).arg(next));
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
                        statusLine.clear();
                        m_out << QStringLiteral("two modules on the line: take one off (more than one answered station 0 at %1)")
                                     .arg(lineDescription())
                              << '\n';
                        m_out.flush();
                    }
                    crowded = true;
                    statusLine.show(QStringLiteral("two modules on the line: take one off (%1) … station %2 is next").arg(lineDescription()).arg(next));
                    break;
                }
                if (interrupted())
                    break;
            }
            if (crowdedNow && !interrupted())
                QThread::msleep(PollPauseMs);
            else if (!identifier)
                crowded = false;
        }
        if (interrupted())
            break;

        // 2. The profile, the next station address, a restart when the line settings change.
        m_ctrlCEnds = false;
        statusLine.show(QStringLiteral("module %1: applying the profile, station %2").arg(*identifier).arg(next));
        statusLine.clear();
        beginRecord();
        m_session.lineFault.reset(); // each module is judged on its own exchanges
        m_session.stationTo = next;
        m_session.restartAfter = m_session.line != lineOf(*m_profile);
        ExitCode code = applyProfile(master);
        // A second answerer in this module's proof window fails the module, whatever apply found.
        if (code == ExitCode::Success && !lineStayedQuiet())
            code = *m_session.lineFault;
        if (code != ExitCode::Success && m_session.collided && m_writesSent == 0) {
            // A second module came on the line before anything was written: nothing to record.
            m_out << QStringLiteral("two modules on the line: take one off (more than one answered station 0 at %1)")
                         .arg(lineDescription())
                  << '\n';
            m_out.flush();
            m_session.line = given;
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

        // 3. One row per module, on the disk before the verdict is shown; a line never goes on
        // without its record.
        QStringList cells{QDateTime::currentDateTimeUtc().toString(Qt::ISODate), m_inv.port->name(), QString::number(*identifier),
                          QString::number(next), pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"),
                          failed.join(QStringLiteral("; "))};
        cells += worstErrors;
        if (header != withoutRunColumns)
            cells += runColumns();
        const QByteArray row = LineReport::row(cells);
        if (const QString error = LineReport::append(report, row); !error.isEmpty()) {
            m_out << QStringLiteral("FAIL: module %1 (station %2): could not write the report: %3")
                         .arg(QString::number(*identifier), QString::number(next), error)
                  << '\a' << '\n';
            m_out.flush();
            return fail(ExitCode::NotWritten,
                        QStringLiteral("could not write the report %1: %2; module %3 was %4 as station %5 and has no row")
                            .arg(m_inv.reportPath, error, QString::number(*identifier),
                                 pass ? QStringLiteral("configured") : QStringLiteral("tried"), QString::number(next)),
                        QStringLiteral("the run stopped: free space on the disk, repair the report (its last row may be cut "
                                       "off) and add the module's row by hand before the next run"));
        }
        if (recordLineModule(*identifier, next, pass, failed.join(QStringLiteral("; "))) != ExitCode::Success) {
            m_out << QStringLiteral("FAIL: module %1 (station %2): could not write its record").arg(*identifier).arg(next) << '\a' << '\n';
            m_out.flush();
            return fail(ExitCode::NotWritten,
                        QStringLiteral("module %1 was %2 as station %3 and has no record")
                            .arg(QString::number(*identifier), pass ? QStringLiteral("configured") : QStringLiteral("tried"), QString::number(next)),
                        QStringLiteral("the run stopped: bring the record store back (room on the disk, the server) before the "
                                       "next run; the report has the module's row"));
        }
        known.stations.insert(next);
        known.lastStation = next;

        // 4. The operator hears and reads the verdict, then takes the module off the line.
        m_out << (pass ? QStringLiteral("PASS: module %1 is station %2").arg(*identifier).arg(next)
                       : QStringLiteral("FAIL: module %1 (station %2): %3").arg(*identifier).arg(next).arg(failed.join(QStringLiteral(", "))))
              << '\a' << '\n';
        m_out.flush();
        failures += pass ? 0 : 1;
        ++done;
        next = known.nextStation(m_inv.firstStation, ModuleSettings::MaxStation);
        if (m_inv.lineCount != 0 && done >= m_inv.lineCount)
            break;
        m_ctrlCEnds = !interrupted();
        m_out << "take the module off the line" << '\n';
        m_out.flush();
        while (!interrupted()) {
            statusLine.show(QStringLiteral("waiting until the module is taken off the line (%1, station %2)").arg(lineDescription()).arg(m_session.station));
            const TransactionResult r = master.transactOnce(
                ModbusRequest::readHolding(station(), ModuleSettings::IdentifierRegister, 1), m_inv.timeoutMs);
            if (r.outcome == TransactionResult::NoReply) {
                statusLine.clear();
                m_out << "the module is off the line; waiting for the next" << '\n';
                m_out.flush();
                break;
            }
            QThread::msleep(PollPauseMs);
        }
        m_session.line = given;
    }
    statusLine.clear();
    m_out << QStringLiteral("%1 module%2, %3 failed; report %4").arg(done).arg(done == 1 ? QString() : QStringLiteral("s")).arg(failures).arg(m_inv.reportPath)
          << '\n';
    m_out.flush();
    return failures == 0 ? ExitCode::Success : ExitCode::Differs;
}
