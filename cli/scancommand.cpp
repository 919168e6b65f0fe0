// kt22ctl scan: the window's auto-detect probe on every port at every rate, ports in parallel. A
// network port has no rate of its own (the gateway sets the line): it is probed once.

#include "ctlrunner.h"
#include "ctltext.h"
#include "serialportlink.h"

#include "module/modulesettings.h"
#include "serial/portmap.h"

#include <QJsonValue>
#include <QMutex>
#include <QThread>
#include <QTextStream>

#include <memory>
#include <vector>

using namespace CtlText;

// What the scan met on one port.
struct PortScan
{
    struct Found
    {
        int rate; // 0: a network port
        int station;
        std::optional<quint16> identifier; // read from the station that answered
    };
    QString name;
    PortChoice choice;
    QString device;
    SerialPortLink::OpenError openError = SerialPortLink::OpenError::None;
    QString openProblem; // why a busy port was not opened
    QList<Found> found;
    // Rates at which something answered that was not a good reply, and what was wrong with it.
    QList<QPair<int, QString>> garbled;
    // Rates at which an answer came only after the time-out.
    QList<int> late;
    // Rates at which more than one module answered the probe.
    QList<int> crowded;
};

// What the scan met on every port, counted as the ports are reported.
struct ScanRun
{
    int replyTimeout = 0;
    int opened = 0;
    int found = 0;
    int garbled = 0;
    int late = 0;
    int crowded = 0;
    // Said after the modules found, or not at all when none was.
    QStringList lateLines;
    // What to do about the first place where more than one module answered.
    QString firstCrowded;
};

namespace {

// An exception reply is an answer too: a module is there.
bool probeAnswered(const TransactionResult &t)
{
    return t.outcome == TransactionResult::Ok || t.outcome == TransactionResult::Exception;
}

// The probes of one port, on its own thread, and what they met.
class PortProber
{
public:
    PortProber(PortScan &scan, MasterLink &master, const ModbusRequest &probe, int replyTimeout)
        : m_scan(scan), m_master(master), m_probe(probe), m_replyTimeout(replyTimeout)
    {
    }

    // A network port: one probe, at the gateway's line settings.
    void probeOnce()
    {
        const TransactionResult r = m_master.transactOnce(m_probe, m_replyTimeout, Listen);
        if (probeAnswered(r))
            foundAt(0, r.check.station);
        else if (r.outcome == TransactionResult::Collision)
            m_scan.crowded.append(0);
        else if (r.outcome == TransactionResult::NoReply && r.lateReply)
            m_scan.late.append(0);
        else if (r.outcome == TransactionResult::BadReply)
            m_scan.garbled.append({0, r.problem});
    }

    // One probe at `rate`, the line set to it; false when the port failed.
    bool probeAt(int rate)
    {
        const TransactionResult r = m_master.transactOnce(m_probe, m_replyTimeout, Listen);
        if (r.outcome == TransactionResult::PortFailed)
            return false;
        if (r.outcome == TransactionResult::Collision) {
            m_scan.crowded.append(rate);
            return true;
        }
        if (probeAnswered(r))
            return confirm(rate, r);
        m_unanswered = true;
        if (r.outcome == TransactionResult::NoReply && r.lateReply)
            m_scan.late.append(rate);
        if (r.outcome == TransactionResult::BadReply)
            m_scan.garbled.append({rate, r.problem});
        return true;
    }

private:
    // A module found is proven: the probe's whole reply window is listened to (every module
    // answers station 0; two may share an address).
    static constexpr MasterLink::Listen Listen = MasterLink::Listen::WholeWindow;

    // An answer at `rate`, after a probe at an earlier rate went unanswered, may be the late answer
    // to that probe: a module at this rate answers a second probe too. False when the port failed.
    bool confirm(int rate, const TransactionResult &r)
    {
        bool confirmed = true;
        if (m_unanswered) {
            const TransactionResult again = m_master.transactOnce(m_probe, m_replyTimeout, Listen);
            if (again.outcome == TransactionResult::PortFailed)
                return false;
            if (again.outcome == TransactionResult::Collision) {
                m_scan.crowded.append(rate);
                return true;
            }
            confirmed = probeAnswered(again) && again.check.station == r.check.station;
        }
        if (confirmed)
            foundAt(rate, r.check.station);
        else
            m_scan.late.append(rate);
        return true;
    }

    // What was found, with its identifier: one read from the station that answered the probe.
    void foundAt(int rate, int station)
    {
        PortScan::Found module{rate, station, std::nullopt};
        const TransactionResult id =
            m_master.transactOnce(ModbusRequest::readHolding(quint8(station), ModuleSettings::IdentifierRegister, 1), m_replyTimeout);
        if (id.ok() && !id.check.registers.isEmpty())
            module.identifier = id.check.registers.first();
        m_scan.found.append(module);
    }

    PortScan &m_scan;
    MasterLink &m_master;
    const ModbusRequest &m_probe;
    const int m_replyTimeout;
    // A probe went unanswered: it may still be answered late, while a later rate is probed.
    bool m_unanswered = false;
};

// Probes one port at every rate, one probe per rate, in its own thread.
void scanPort(PortScan &scan, const Invocation &inv, const ModbusRequest &probe, int replyTimeout,
              const std::function<void(const QString &)> &trace, const std::function<void(const QString &)> &warnConsole)
{
    SerialPortLink link;
    if (warnConsole)
        link.setConsoleWarning(warnConsole);
    SerialPortLink::Line line = inv.line;
    line.baud = inv.scanRates.first();
    scan.openError = link.open(scan.choice, line);
    scan.device = link.device();
    if (scan.openError == SerialPortLink::OpenError::Busy)
        scan.openProblem = link.problem();
    if (scan.openError != SerialPortLink::OpenError::None) {
        if (trace)
            trace(QStringLiteral("(%1 %2: %3)").arg(scan.name, scan.device, SerialPortLink::describe(scan.openError)));
        return;
    }
    MasterLink::TraceFn frameTrace;
    if (trace)
        frameTrace = [&](const QString &l) { trace(scan.name + QLatin1Char(' ') + l); };
    MasterLink master(link, {replyTimeout, 0, inv.collisionMs, inv.echo}, frameTrace);
    PortProber prober(scan, master, probe, replyTimeout);
    if (link.isNetwork()) {
        if (trace)
            trace(QStringLiteral("(%1 %2)").arg(scan.name, scan.device));
        prober.probeOnce();
        return;
    }
    for (int rate : inv.scanRates) {
        line.baud = rate;
        if (link.setLine(line) != SerialPortLink::OpenError::None)
            continue;
        if (trace)
            trace(QStringLiteral("(%1 %2 at %3 bit/s)").arg(scan.name, scan.device).arg(rate));
        if (!prober.probeAt(rate))
            break;
    }
}

// "identifier 6699", or that it could not be read (null in JSON).
QString identifierText(const PortScan::Found &module)
{
    return module.identifier ? QStringLiteral("identifier %1").arg(*module.identifier) : QStringLiteral("identifier unread");
}

QJsonValue identifierJson(const PortScan::Found &module)
{
    return module.identifier ? QJsonValue(*module.identifier) : QJsonValue();
}

// Ports probed at the same time; each one mostly waits for its replies.
constexpr int ParallelPorts = 16;

} // namespace

ExitCode CtlRunner::scan()
{
    QList<PortScan> scans = portsToScan();
    if (scans.isEmpty() && !m_inv.port && !PortMap::entries().isEmpty())
        return fail(ExitCode::PortNotOpened, QStringLiteral("every port was left out (--exclude, or a console)"),
                    QStringLiteral("'kt22ctl ports' lists the ports; name fewer with --exclude, or give --port"));
    if (scans.isEmpty())
        return fail(ExitCode::PortNotOpened, QStringLiteral("no serial ports found"),
                    QStringLiteral("plug in an adapter, or give --port with a device path"));
    ScanRun run;
    run.replyTimeout = m_inv.timeoutGiven ? m_inv.timeoutMs : Invocation::DefaultScanTimeoutMs;
    probePorts(scans, run.replyTimeout);
    for (const PortScan &scan : std::as_const(scans)) {
        if (scan.openError == SerialPortLink::OpenError::Busy)
            errorLine(QStringLiteral("%1 (%2): %3; not probed").arg(scan.name, scan.device, scan.openProblem));
        if (scan.openError != SerialPortLink::OpenError::None)
            continue;
        ++run.opened;
        reportScanTrouble(scan, run);
        reportScanFound(scan, run);
    }
    return scanEnd(run, scans.size());
}

QList<PortScan> CtlRunner::portsToScan()
{
    QList<PortScan> scans;
    if (m_inv.port) {
        scans.append({m_inv.port->name(), *m_inv.port, {}, {}, {}, {}, {}, {}, {}});
        return scans;
    }
    for (const PortMap::Entry &entry : PortMap::entries()) {
        const QString name = PortName::of(entry.number);
        if (PortMap::matchesAny(entry.device, entry.number, m_inv.exclude))
            continue;
        // A console is never probed unless --port names it.
        if (entry.console) {
            if (m_inv.trace)
                traceLine(QStringLiteral("(%1 %2: a system console, not probed)").arg(name, entry.device));
            continue;
        }
        scans.append({name, PortChoice::ofDevice(entry.device), {}, {}, {}, {}, {}, {}, {}});
    }
    return scans;
}

void CtlRunner::probePorts(QList<PortScan> &scans, int replyTimeout)
{
    const ModbusRequest probe = ModbusRequest::readHolding(station(), 0, 5);
    QMutex traceMutex;
    std::function<void(const QString &)> trace;
    if (m_inv.trace)
        trace = [&](const QString &line) {
            const QMutexLocker lock(&traceMutex);
            traceLine(line);
        };

    // Only a port that --port names may be a console (the list leaves consoles out).
    std::function<void(const QString &)> warn;
    if (m_inv.port)
        warn = [&](const QString &device) {
            const QMutexLocker lock(&traceMutex);
            warnConsole(device);
        };

    // Every port on a thread of its own, so that the scan takes about as long as one port.
    for (qsizetype first = 0; first < scans.size(); first += ParallelPorts) {
        std::vector<std::unique_ptr<QThread>> threads;
        for (qsizetype i = first; i < qMin(scans.size(), first + ParallelPorts); ++i) {
            PortScan *scan = &scans[i];
            threads.emplace_back(QThread::create([=, this, &trace] { scanPort(*scan, m_inv, probe, replyTimeout, trace, warn); }));
            threads.back()->start();
        }
        for (const auto &thread : threads)
            thread->wait();
    }
}

QString CtlRunner::crowdedHint(const QString &port, int rate) const
{
    // Modules that all answer station 0 are told apart by their own addresses, asked one by one at
    // the rate where they answered; two that share the address asked answer every request alike.
    if (m_session.station != ModbusRequest::AnyStation)
        return QStringLiteral("two modules share this address: take all but one off the line");
    QStringList words{QStringLiteral("kt22ctl"), QStringLiteral("--port"), port};
    if (rate != 0 && rate != SerialPortLink::Line().baud)
        words << QStringLiteral("--baud") << QString::number(rate);
    if (m_session.line.parity != SerialPortLink::Line().parity)
        words << QStringLiteral("--parity") << parityName(m_session.line.parity);
    if (m_session.line.stopBits != SerialPortLink::Line().stopBits)
        words << QStringLiteral("--stop") << QString::number(m_session.line.stopBits);
    words << QStringLiteral("scan") << QStringLiteral("--stations") << QStringLiteral("1-247");
    for (QString &word : words)
        word = shellWord(word);
    return QStringLiteral("'%1' asks each address in turn and lists every module (or take all but one off the line)")
        .arg(words.join(QLatin1Char(' ')));
}

void CtlRunner::reportScanTrouble(const PortScan &scan, ScanRun &run)
{
    for (const auto &[rate, problem] : scan.garbled) {
        ++run.garbled;
        if (rate == 0) {
            errorLine(QStringLiteral("%1 (%2): an answer came but was not good (%3)").arg(scan.name, scan.device, problem));
            continue;
        }
        errorLine(QStringLiteral("%1 (%2) at %3 bit/s: an answer came but was not good (%4); "
                                 "a module with other line settings may be there")
                      .arg(scan.name, scan.device)
                      .arg(rate)
                      .arg(problem));
    }
    for (int rate : scan.crowded) {
        ++run.crowded;
        errorLine(QStringLiteral("%1 (%2)%3: more than one module answered station %4; %5")
                      .arg(scan.name, scan.device,
                           rate == 0 ? QString() : QStringLiteral(" at %1 bit/s").arg(rate))
                      .arg(m_session.station)
                      .arg(crowdedHint(scan.name, rate)));
        if (run.firstCrowded.isEmpty())
            run.firstCrowded = crowdedHint(scan.name, rate);
    }
    for (int rate : scan.late) {
        ++run.late;
        if (rate == 0) {
            run.lateLines.append(QStringLiteral("%1 (%2): an answer came after the time-out of %3 ms; a slower module "
                                                "needs a longer --timeout")
                                     .arg(scan.name, scan.device)
                                     .arg(run.replyTimeout));
            continue;
        }
        run.lateLines.append(QStringLiteral("%1 (%2) near %3 bit/s: an answer came after the time-out of %4 ms; a "
                                            "slower module needs a longer --timeout")
                                 .arg(scan.name, scan.device)
                                 .arg(rate)
                                 .arg(run.replyTimeout));
    }
}

void CtlRunner::reportScanFound(const PortScan &scan, ScanRun &run)
{
    for (const PortScan::Found &module : scan.found) {
        ++run.found;
        if (module.rate == 0) {
            // The line settings are the gateway's: none to report.
            emitResult(QJsonObject{{QStringLiteral("port"), scan.name},
                                   {QStringLiteral("device"), scan.device},
                                   {QStringLiteral("network"), true},
                                   {QStringLiteral("station"), module.station},
                                   {QStringLiteral("identifier"), identifierJson(module)}},
                       QStringLiteral("%1\t%2\tnetwork\tstation %3\t%4").arg(scan.name, scan.device).arg(module.station)
                           .arg(identifierText(module)));
            continue;
        }
        QJsonObject json{{QStringLiteral("port"), scan.name},
                         {QStringLiteral("device"), scan.device},
                         {QStringLiteral("baudRate"), module.rate},
                         {QStringLiteral("parity"), parityName(m_session.line.parity)},
                         {QStringLiteral("stopBits"), m_session.line.stopBits},
                         {QStringLiteral("station"), module.station},
                         {QStringLiteral("identifier"), identifierJson(module)}};
        emitResult(json, QStringLiteral("%1\t%2\t%3 8%4%5\tstation %6\t%7")
                             .arg(scan.name, scan.device)
                             .arg(module.rate)
                             .arg(parityLetter(m_session.line.parity))
                             .arg(m_session.line.stopBits)
                             .arg(module.station)
                             .arg(identifierText(module)));
    }
}

ExitCode CtlRunner::scanEnd(const ScanRun &run, qsizetype ports)
{
    if (run.found > 0) {
        for (const QString &line : std::as_const(run.lateLines))
            errorLine(line);
        if (run.crowded > 0)
            return fail(ExitCode::BadReply, QStringLiteral("more than one module answered at %1 place(s); they are not listed").arg(run.crowded),
                        run.firstCrowded);
        return ExitCode::Success;
    }
    if (run.opened == 0)
        return fail(ExitCode::PortNotOpened, QStringLiteral("none of the %1 port(s) opened").arg(ports),
                    QStringLiteral("close the program that holds them or check your permission to use them; "
                                   "'kt22ctl ports' shows which ports open"));
    QStringList rates;
    for (int rate : std::as_const(m_inv.scanRates))
        rates.append(QString::number(rate));
    const QString what = QStringLiteral("no module answered on %1 port(s) at %2 bit/s, 8%3%4")
                             .arg(run.opened)
                             .arg(rates.join(QLatin1Char(',')))
                             .arg(parityLetter(m_session.line.parity))
                             .arg(m_session.line.stopBits);
    if (run.crowded > 0)
        return fail(ExitCode::BadReply, what + QStringLiteral(" on its own: more than one module answered at once"), run.firstCrowded);
    if (run.garbled > 0)
        return fail(ExitCode::BadReply, what, QStringLiteral("answers came but were garbled; try other --parity or --stop"));
    if (run.late > 0)
        return fail(ExitCode::NoReply, what + QStringLiteral("; answers came after the time-out"),
                    QStringLiteral("raise --timeout (e.g. --timeout %1)").arg(qMin(60000, qMax(1000, run.replyTimeout * 4))));
    return fail(ExitCode::NoReply, what,
                QStringLiteral("check power and wiring; a module set to other parity or stop bits needs --parity/--stop"));
}
