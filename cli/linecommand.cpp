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

// One run of the production line: its report, the station address the next module gets, and what
// the run has done so far.
struct CtlRunner::LineRun
{
    explicit LineRun(QTextStream &err) : statusLine(err) {}

    // The report's heading as the run writes its rows; a report begun before the run's columns goes
    // on without them.
    QString header;
    QString withoutRunColumns;
    QFile report;
    // The report's rows: the station addresses it already names.
    LineReport known;
    int next = 0;
    // The line settings of the command line, and the rates a module at factory settings is looked for at.
    SerialPortLink::Line given;
    QList<int> rates;
    StatusLine statusLine;
    int done = 0;
    int failures = 0;
};

// The module on the line now: who it is, the station address it gets, and its verdict.
struct CtlRunner::LineModule
{
    int identifier = 0;
    int station = 0;
    bool pass = false;
    QStringList failed;
    // The loop check's worst error per channel; empty without --loop-check.
    QStringList worstErrors;
};

ExitCode CtlRunner::productionLine(MasterLink &master)
{
    LineRun run(m_err);
    if (const ExitCode code = openLineReport(run); code != ExitCode::Success)
        return code;
    run.given = m_session.line;
    run.rates = m_inv.ratesGiven ? m_inv.scanRates : QList<int>{run.given.baud};
    while (!interrupted() && (m_inv.lineCount == 0 || run.done < m_inv.lineCount)) {
        if (run.next > ModuleSettings::MaxStation) {
            run.statusLine.clear();
            return fail(ExitCode::Usage, QStringLiteral("no station address is left after %1").arg(ModuleSettings::MaxStation),
                        QStringLiteral("start a new report with a lower --first-station"));
        }
        const std::optional<int> identifier = waitForModule(master, run);
        if (!identifier)
            break;
        LineModule module;
        module.identifier = *identifier;
        module.station = run.next;
        if (!commissionModule(master, run, module))
            continue;
        if (const ExitCode code = recordModuleVerdict(run, module); code != ExitCode::Success)
            return code;

        // 4. The operator hears and reads the verdict, then takes the module off the line.
        m_out << (module.pass ? QStringLiteral("PASS: module %1 is station %2").arg(module.identifier).arg(module.station)
                              : QStringLiteral("FAIL: module %1 (station %2): %3")
                                    .arg(module.identifier)
                                    .arg(module.station)
                                    .arg(module.failed.join(QStringLiteral(", "))))
              << '\a' << '\n';
        m_out.flush();
        run.failures += module.pass ? 0 : 1;
        ++run.done;
        run.next = run.known.nextStation(m_inv.firstStation, ModuleSettings::MaxStation);
        if (m_inv.lineCount != 0 && run.done >= m_inv.lineCount)
            break;
        waitUntilTakenOff(master, run);
        m_session.line = run.given;
    }
    run.statusLine.clear();
    m_out << QStringLiteral("%1 module%2, %3 failed; report %4")
                 .arg(run.done)
                 .arg(run.done == 1 ? QString() : QStringLiteral("s"))
                 .arg(run.failures)
                 .arg(m_inv.reportPath)
          << '\n';
    m_out.flush();
    return run.failures == 0 ? ExitCode::Success : ExitCode::Differs;
}

ExitCode CtlRunner::openLineReport(LineRun &run)
{
    run.header = LineReport::Header;
    if (m_inv.loop.lineLoopCheck)
        run.header += QStringLiteral(",ch1_worst_error_percent,ch2_worst_error_percent,ch3_worst_error_percent,ch4_worst_error_percent");
    run.withoutRunColumns = run.header;
    run.header += LineReport::RunColumns;
    // The report is read whole first: a run goes on only from a record it can trust, and never gives
    // a station address that the report already names.
    // Only a regular file of the user's (or a new one), by the rule of every file kt22ctl writes;
    // it is then opened where its links lead, as checked.
    const FileTarget::Resolved target = FileTarget::resolve(m_inv.reportPath);
    if (!target.refusal.isEmpty())
        return fail(ExitCode::Usage, QStringLiteral("refused the report %1: %2").arg(m_inv.reportPath, target.refusal),
                    QStringLiteral("give the path of a CSV file of yours; nothing was sent"));
    run.report.setFileName(target.path);
    if (target.exists) {
        if (const ExitCode code = readLineReport(run); code != ExitCode::Success)
            return code;
    }
    run.next = run.known.nextStation(m_inv.firstStation, ModuleSettings::MaxStation);
    if (!run.report.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return fail(ExitCode::Usage, QStringLiteral("cannot write the report %1: %2").arg(m_inv.reportPath, run.report.errorString()),
                    QStringLiteral("choose a file in a folder you may write to"));
    if (run.report.size() == 0) {
        if (const QString error = LineReport::append(run.report, LineReport::row(run.header.split(QLatin1Char(','))));
            !error.isEmpty())
            return fail(ExitCode::NotWritten, QStringLiteral("could not write the report %1: %2").arg(m_inv.reportPath, error),
                        QStringLiteral("free space on the disk or choose another file; nothing was sent"));
    }
    return ExitCode::Success;
}

ExitCode CtlRunner::readLineReport(LineRun &run)
{
    QFile &report = run.report;
    if (!report.open(QIODevice::ReadOnly))
        return fail(ExitCode::Usage, QStringLiteral("cannot read the report %1: %2").arg(m_inv.reportPath, report.errorString()),
                    QStringLiteral("check the file's permissions"));
    const QByteArray bytes = report.read(MaxReportBytes + 1);
    if (LineReport::heading(bytes) == run.withoutRunColumns)
        run.header = run.withoutRunColumns; // a report begun before the run's columns: it goes on as it is
    const LineReport::ReadResult r = LineReport::parse(bytes, run.header);
    const bool tooLarge = report.size() > MaxReportBytes;
    report.close();
    if (tooLarge)
        return fail(ExitCode::Usage, QStringLiteral("the report %1 is larger than %2 bytes").arg(m_inv.reportPath).arg(MaxReportBytes),
                    QStringLiteral("start a new report file; nothing was sent"));
    if (!r.report)
        return fail(ExitCode::Usage, QStringLiteral("refused the report %1: %2").arg(m_inv.reportPath, r.error),
                    QStringLiteral("repair the file (a row may have been cut off when the disk was full) or give a new "
                                   "one; nothing was sent"));
    run.known = *r.report;
    return ExitCode::Success;
}

// 1. A module at factory settings: it answers station 0 at one of the rates. Every module at
// factory settings answers station 0, so the whole reply window is listened to: while more
// than one answers, nothing is written and the operator is told to take one off.
std::optional<int> CtlRunner::waitForModule(MasterLink &master, LineRun &run)
{
    // Ctrl-C while the line waits for a module is how a run ends; once a module is being
    // commissioned it is an interruption (what was written is put back).
    m_ctrlCEnds = true;
    std::optional<int> identifier;
    bool crowded = false;
    while (!identifier && !interrupted()) {
        bool crowdedNow = false;
        for (int rate : std::as_const(run.rates)) {
            SerialPortLink::Line line = run.given;
            line.baud = rate;
            if (m_session.link->setLine(line) != SerialPortLink::OpenError::None)
                continue;
            m_session.line = line;
            m_session.station = ModbusRequest::AnyStation;
            if (!crowded)
                run.statusLine.show(QStringLiteral("waiting for a module at factory settings (%1) … station %2 is next").arg(lineDescription()).arg(run.next));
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
                    run.statusLine.clear();
                    m_out << QStringLiteral("two modules on the line: take one off (more than one answered station 0 at %1)")
                                 .arg(lineDescription())
                          << '\n';
                    m_out.flush();
                }
                crowded = true;
                run.statusLine.show(QStringLiteral("two modules on the line: take one off (%1) … station %2 is next").arg(lineDescription()).arg(run.next));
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
        return std::nullopt;
    return identifier;
}

// 2. The profile, the next station address, a restart when the line settings change; with
// --loop-check the loop check after it. False when a second module came on the line before anything
// was written: there is nothing to record, and the line waits again.
bool CtlRunner::commissionModule(MasterLink &master, LineRun &run, LineModule &module)
{
    m_ctrlCEnds = false;
    run.statusLine.show(QStringLiteral("module %1: applying the profile, station %2").arg(module.identifier).arg(module.station));
    run.statusLine.clear();
    beginRecord();
    m_session.lineFault.reset(); // each module is judged on its own exchanges
    m_session.stationTo = module.station;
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
        m_session.line = run.given;
        return false;
    }
    module.pass = code == ExitCode::Success;
    module.failed = m_failedFields;
    if (!module.pass && module.failed.isEmpty())
        module.failed.append(QStringLiteral("exit code %1").arg(exitValue(code)));
    // The outputs proven at the far end of the loop, not only in the registers.
    if (m_inv.loop.lineLoopCheck) {
        std::optional<LineLoopResult> loop;
        if (module.pass)
            loop = lineLoopCheck(master);
        module.worstErrors = loop ? loop->worstErrors : QStringList(ModuleSettings::ChannelCount, QString());
        if (loop && !loop->pass) {
            module.pass = false;
            module.failed.append(loop->failed);
        }
    }
    return true;
}

// 3. One row per module, on the disk before the verdict is shown; a line never goes on
// without its record.
ExitCode CtlRunner::recordModuleVerdict(LineRun &run, const LineModule &module)
{
    const QString identifier = QString::number(module.identifier);
    const QString station = QString::number(module.station);
    const QString failed = module.failed.join(QStringLiteral("; "));
    QStringList cells{QDateTime::currentDateTimeUtc().toString(Qt::ISODate), m_inv.port->name(), identifier, station,
                      module.pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"), failed};
    cells += module.worstErrors;
    if (run.header != run.withoutRunColumns)
        cells += runColumns();
    const QByteArray row = LineReport::row(cells);
    if (const QString error = LineReport::append(run.report, row); !error.isEmpty()) {
        m_out << QStringLiteral("FAIL: module %1 (station %2): could not write the report: %3").arg(identifier, station, error)
              << '\a' << '\n';
        m_out.flush();
        return fail(ExitCode::NotWritten,
                    QStringLiteral("could not write the report %1: %2; module %3 was %4 as station %5 and has no row")
                        .arg(m_inv.reportPath, error, identifier,
                             module.pass ? QStringLiteral("configured") : QStringLiteral("tried"), station),
                    QStringLiteral("the run stopped: free space on the disk, repair the report (its last row may be cut "
                                   "off) and add the module's row by hand before the next run"));
    }
    if (recordLineModule(module.identifier, module.station, module.pass, failed) != ExitCode::Success) {
        m_out << QStringLiteral("FAIL: module %1 (station %2): could not write its record").arg(module.identifier).arg(module.station)
              << '\a' << '\n';
        m_out.flush();
        return fail(ExitCode::NotWritten,
                    QStringLiteral("module %1 was %2 as station %3 and has no record")
                        .arg(identifier, module.pass ? QStringLiteral("configured") : QStringLiteral("tried"), station),
                    QStringLiteral("the run stopped: bring the record store back (room on the disk, the server) before the "
                                   "next run; the report has the module's row"));
    }
    run.known.stations.insert(module.station);
    run.known.lastStation = module.station;
    return ExitCode::Success;
}

void CtlRunner::waitUntilTakenOff(MasterLink &master, LineRun &run)
{
    m_ctrlCEnds = !interrupted();
    m_out << "take the module off the line" << '\n';
    m_out.flush();
    while (!interrupted()) {
        run.statusLine.show(QStringLiteral("waiting until the module is taken off the line (%1, station %2)").arg(lineDescription()).arg(m_session.station));
        const TransactionResult r = master.transactOnce(
            ModbusRequest::readHolding(station(), ModuleSettings::IdentifierRegister, 1), m_inv.timeoutMs);
        if (r.outcome == TransactionResult::NoReply) {
            run.statusLine.clear();
            m_out << "the module is off the line; waiting for the next" << '\n';
            m_out.flush();
            break;
        }
        QThread::msleep(PollPauseMs);
    }
}
