#include "ctlrunner.h"

#include "commandline.h"
#include "helptext.h"
#include "panels/modulesettings.h"
#include "serialportlink.h"

#include "codec/toolsettings.h"
#include "panels/outputconversions.h"
#include "serial/portmap.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QThread>
#include <QTextStream>

#include <memory>
#include <vector>

namespace {

using A = Invocation::Action;

QString hexWord(quint16 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString parityLetter(SerialPortLink::Parity parity)
{
    switch (parity) {
    case SerialPortLink::Parity::None: return QStringLiteral("N");
    case SerialPortLink::Parity::Odd: return QStringLiteral("O");
    case SerialPortLink::Parity::Even: return QStringLiteral("E");
    }
    return QString();
}

QString openHint(SerialPortLink::OpenError error)
{
    switch (error) {
    case SerialPortLink::OpenError::NoSuchPort:
        return QStringLiteral("'kt22ctl ports' lists the ports; plug in the adapter or give its device path");
    case SerialPortLink::OpenError::NotASerialDevice:
        return QStringLiteral("give the path of a serial device, such as /dev/ttyUSB0");
    case SerialPortLink::OpenError::Refused:
        return QStringLiteral("close the program that holds the port (the window, another kt22ctl) or check your "
                              "permission to use it (group dialout)");
    case SerialPortLink::OpenError::RateNotSupported:
        return QStringLiteral("choose another --baud");
    case SerialPortLink::OpenError::SettingsRefused:
        return QStringLiteral("the device refused the line settings; try other --baud, --parity or --stop");
    case SerialPortLink::OpenError::None:
        break;
    }
    return QString();
}

// What a channel command talks about: "CH2 output".
QString channelWhat(int channel, const char *what)
{
    return QStringLiteral("CH%1 %2").arg(channel).arg(QLatin1String(what));
}

} // namespace

CtlRunner::CtlRunner(QTextStream &out, QTextStream &err, TimestampFn timestamp)
    : m_out(out), m_err(err), m_timestamp(std::move(timestamp))
{
    if (!m_timestamp)
        m_timestamp = [] { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")); };
}

int CtlRunner::run(const QStringList &arguments)
{
    // A refused command line is still answered in JSON when JSON was asked for.
    const qsizetype optionsEnd = arguments.indexOf(QStringLiteral("--"));
    m_jsonErrors = arguments.mid(0, optionsEnd < 0 ? arguments.size() : optionsEnd).contains(QStringLiteral("--json"));

    const CommandLine::Result parsed = CommandLine::parse(arguments);
    if (!parsed.invocation)
        return exitValue(fail(ExitCode::Usage, parsed.error, parsed.hint));
    m_inv = *parsed.invocation;
    m_jsonErrors = m_inv.json;
    const ExitCode code = execute();
    m_out.flush();
    m_err.flush();
    return exitValue(code);
}

ExitCode CtlRunner::execute()
{
    switch (m_inv.action) {
    case A::Help:
        return help();
    case A::Ports:
        return ports();
    case A::Scan:
        return scan();
    default:
        return moduleCommand();
    }
}

ExitCode CtlRunner::help()
{
    const auto text = HelpText::forTopic(m_inv.helpTopic);
    if (!text)
        return fail(ExitCode::Usage, QStringLiteral("there is no command '%1'").arg(m_inv.helpTopic),
                    QStringLiteral("'kt22ctl --help' lists the commands"));
    m_out << *text;
    return ExitCode::Success;
}

void CtlRunner::emitResult(QJsonObject json, const QString &text)
{
    if (m_inv.json) {
        json.insert(QStringLiteral("ok"), true);
        json.insert(QStringLiteral("command"), m_inv.commandName);
        m_out << QJsonDocument(json).toJson(QJsonDocument::Compact) << '\n';
    } else {
        m_out << text << '\n';
    }
    m_out.flush();
}

ExitCode CtlRunner::fail(ExitCode code, const QString &what, const QString &hint)
{
    const QString line = hint.isEmpty() ? what : what + QStringLiteral("; ") + hint;
    m_err << "kt22ctl: " << line << '\n';
    m_err.flush();
    if (m_jsonErrors) {
        QJsonObject json{{QStringLiteral("ok"), false},
                         {QStringLiteral("exitCode"), exitValue(code)},
                         {QStringLiteral("error"), what}};
        if (!hint.isEmpty())
            json.insert(QStringLiteral("hint"), hint);
        if (!m_inv.commandName.isEmpty())
            json.insert(QStringLiteral("command"), m_inv.commandName);
        m_out << QJsonDocument(json).toJson(QJsonDocument::Compact) << '\n';
        m_out.flush();
    }
    return code;
}

void CtlRunner::traceLine(const QString &line)
{
    m_err << m_timestamp() << ' ' << line << '\n';
    m_err.flush();
}

QString CtlRunner::portDescription() const
{
    if (!m_inv.port)
        return QString();
    const QString name = m_inv.port->name();
    if (m_device.isEmpty() || m_device == name)
        return name;
    return QStringLiteral("%1 (%2)").arg(name, m_device);
}

QString CtlRunner::stationDescription() const
{
    return m_inv.station == ModbusRequest::AnyStation ? QStringLiteral("the module (station 0)")
                                                      : QStringLiteral("station %1").arg(m_inv.station);
}

QString CtlRunner::lineDescription() const
{
    return QStringLiteral("%1 8%2%3").arg(m_inv.line.baud).arg(parityLetter(m_inv.line.parity)).arg(m_inv.line.stopBits);
}

ExitCode CtlRunner::ports()
{
    const auto entries = PortMap::entries();
    if (entries.isEmpty()) {
        m_err << "kt22ctl: no serial ports found; plug in an adapter, or link a device as "
              << PortMap::portsDirectory() << "/COMn\n";
        m_err.flush();
        return ExitCode::Success;
    }
    for (const PortMap::Entry &entry : entries) {
        SerialPortLink link;
        const auto error = link.open(PortChoice::ofDevice(entry.device), SerialPortLink::Line());
        link.close();
        const bool opens = error == SerialPortLink::OpenError::None;
        QJsonObject json{{QStringLiteral("port"), QStringLiteral("COM%1").arg(entry.number)},
                         {QStringLiteral("number"), entry.number},
                         {QStringLiteral("device"), entry.device},
                         {QStringLiteral("opens"), opens}};
        if (!opens)
            json.insert(QStringLiteral("problem"), SerialPortLink::describe(error));
        const QString text = QStringLiteral("COM%1\t%2\t%3")
                                 .arg(entry.number)
                                 .arg(entry.device, opens ? QStringLiteral("opens")
                                                          : QStringLiteral("does not open: ") + SerialPortLink::describe(error));
        emitResult(json, text);
    }
    return ExitCode::Success;
}

namespace {

// What the scan met on one port.
struct PortScan
{
    struct Found
    {
        int rate;
        int station;
    };
    QString name;
    PortChoice choice;
    QString device;
    SerialPortLink::OpenError openError = SerialPortLink::OpenError::None;
    QList<Found> found;
    // Rates at which something answered that was not a good reply, and what was wrong with it.
    QList<QPair<int, QString>> garbled;
};

// Probes one port at every rate, one probe per rate, in its own thread.
void scanPort(PortScan &scan, const Invocation &inv, const ModbusRequest &probe, int replyTimeout,
              const std::function<void(const QString &)> &trace)
{
    SerialPortLink link;
    SerialPortLink::Line line = inv.line;
    line.baud = inv.scanRates.first();
    scan.openError = link.open(scan.choice, line);
    scan.device = link.device();
    if (scan.openError != SerialPortLink::OpenError::None) {
        if (trace)
            trace(QStringLiteral("(%1 %2: %3)").arg(scan.name, scan.device, SerialPortLink::describe(scan.openError)));
        return;
    }
    MasterLink::TraceFn frameTrace;
    if (trace)
        frameTrace = [&](const QString &l) { trace(scan.name + QLatin1Char(' ') + l); };
    MasterLink master(link, {replyTimeout, 0}, frameTrace);
    for (int rate : inv.scanRates) {
        line.baud = rate;
        if (link.setLine(line) != SerialPortLink::OpenError::None)
            continue;
        if (trace)
            trace(QStringLiteral("(%1 %2 at %3 bit/s)").arg(scan.name, scan.device).arg(rate));
        const TransactionResult r = master.transactOnce(probe, replyTimeout);
        if (r.outcome == TransactionResult::PortFailed)
            break;
        if (r.outcome == TransactionResult::BadReply)
            scan.garbled.append({rate, r.problem});
        // An exception reply is an answer too: a module is there.
        else if (r.outcome == TransactionResult::Ok || r.outcome == TransactionResult::Exception)
            scan.found.append({rate, r.check.station});
    }
}

// Ports probed at the same time; each one mostly waits for its replies.
constexpr int ParallelPorts = 16;

} // namespace

ExitCode CtlRunner::scan()
{
    QList<PortScan> scans;
    if (m_inv.port) {
        scans.append({m_inv.port->name(), *m_inv.port, {}, {}, {}, {}});
    } else {
        for (const PortMap::Entry &entry : PortMap::entries())
            scans.append({QStringLiteral("COM%1").arg(entry.number), PortChoice::ofDevice(entry.device), {}, {}, {}, {}});
    }
    if (scans.isEmpty())
        return fail(ExitCode::PortNotOpened, QStringLiteral("no serial ports found"),
                    QStringLiteral("plug in an adapter, or give --port with a device path"));

    const int replyTimeout = m_inv.timeoutGiven ? m_inv.timeoutMs : Invocation::DefaultScanTimeoutMs;
    const ModbusRequest probe = ModbusRequest::readHolding(station(), 0, 5);
    QMutex traceMutex;
    std::function<void(const QString &)> trace;
    if (m_inv.trace)
        trace = [&](const QString &line) {
            const QMutexLocker lock(&traceMutex);
            traceLine(line);
        };

    // Every port on a thread of its own, so that the scan takes about as long as one port.
    for (qsizetype first = 0; first < scans.size(); first += ParallelPorts) {
        std::vector<std::unique_ptr<QThread>> threads;
        for (qsizetype i = first; i < qMin(scans.size(), first + ParallelPorts); ++i) {
            PortScan *scan = &scans[i];
            threads.emplace_back(QThread::create([=, this, &trace] { scanPort(*scan, m_inv, probe, replyTimeout, trace); }));
            threads.back()->start();
        }
        for (const auto &thread : threads)
            thread->wait();
    }

    int opened = 0;
    int found = 0;
    int garbled = 0;
    const QString parity = m_inv.line.parity == SerialPortLink::Parity::None  ? QStringLiteral("none")
                           : m_inv.line.parity == SerialPortLink::Parity::Odd ? QStringLiteral("odd")
                                                                              : QStringLiteral("even");
    for (const PortScan &scan : std::as_const(scans)) {
        if (scan.openError != SerialPortLink::OpenError::None)
            continue;
        ++opened;
        for (const auto &[rate, problem] : scan.garbled) {
            ++garbled;
            m_err << QStringLiteral("kt22ctl: %1 (%2) at %3 bit/s: an answer came but was not good (%4); "
                                    "a module with other line settings may be there")
                         .arg(scan.name, scan.device)
                         .arg(rate)
                         .arg(problem)
                  << '\n';
            m_err.flush();
        }
        for (const PortScan::Found &module : scan.found) {
            ++found;
            QJsonObject json{{QStringLiteral("port"), scan.name},
                             {QStringLiteral("device"), scan.device},
                             {QStringLiteral("baudRate"), module.rate},
                             {QStringLiteral("parity"), parity},
                             {QStringLiteral("stopBits"), m_inv.line.stopBits},
                             {QStringLiteral("station"), module.station}};
            emitResult(json, QStringLiteral("%1\t%2\t%3 8%4%5\tstation %6")
                                 .arg(scan.name, scan.device)
                                 .arg(module.rate)
                                 .arg(parityLetter(m_inv.line.parity))
                                 .arg(m_inv.line.stopBits)
                                 .arg(module.station));
        }
    }

    if (found > 0)
        return ExitCode::Success;
    if (opened == 0)
        return fail(ExitCode::PortNotOpened, QStringLiteral("none of the %1 port(s) opened").arg(scans.size()),
                    QStringLiteral("close the program that holds them or check your permission to use them; "
                                   "'kt22ctl ports' shows which ports open"));
    QStringList rates;
    for (int rate : std::as_const(m_inv.scanRates))
        rates.append(QString::number(rate));
    const QString what = QStringLiteral("no module answered on %1 port(s) at %2 bit/s, 8%3%4")
                             .arg(opened)
                             .arg(rates.join(QLatin1Char(',')))
                             .arg(parityLetter(m_inv.line.parity))
                             .arg(m_inv.line.stopBits);
    if (garbled > 0)
        return fail(ExitCode::BadReply, what, QStringLiteral("answers came but were garbled; try other --parity or --stop"));
    return fail(ExitCode::NoReply, what,
                QStringLiteral("check power and wiring; a module set to other parity or stop bits needs --parity/--stop"));
}

ExitCode CtlRunner::moduleCommand()
{
    SerialPortLink link;
    const auto error = link.open(*m_inv.port, m_inv.line);
    m_device = link.device();
    if (error != SerialPortLink::OpenError::None) {
        const QString where = m_device.isEmpty() || m_device == m_inv.port->name()
                                  ? m_inv.port->name()
                                  : QStringLiteral("%1 (%2)").arg(m_inv.port->name(), m_device);
        QString what = QStringLiteral("cannot open %1: %2").arg(where, SerialPortLink::describe(error));
        if (error == SerialPortLink::OpenError::RateNotSupported || error == SerialPortLink::OpenError::SettingsRefused)
            what = QStringLiteral("cannot set %1 to %2: %3").arg(where, lineDescription(), SerialPortLink::describe(error));
        return fail(ExitCode::PortNotOpened, what, openHint(error));
    }
    MasterLink master(link, {m_inv.timeoutMs, m_inv.retries},
                      m_inv.trace ? MasterLink::TraceFn([this](const QString &l) { traceLine(l); }) : MasterLink::TraceFn());
    const ExitCode code = runAction(master);
    link.close();
    return code;
}

QString CtlRunner::exceptionHint(quint8 code) const
{
    switch (code) {
    case 0x01:
        return QStringLiteral("the module does not offer this function");
    case 0x02:
        return QStringLiteral("the module has no such register, or it cannot be used this way; check the register number");
    case 0x03:
        if (m_inv.action == A::Restart)
            return QStringLiteral("the module did not take the restart guard value; check --restart-guard or the setting Module/RestartGuard");
        if (m_inv.action == A::Reset)
            return QStringLiteral("the module did not take the reset guard value; check --reset-guard or the setting Module/ResetGuard");
        return QStringLiteral("the module refused the value; check its range with 'kt22ctl %1 --help'")
            .arg(m_inv.commandName.section(QLatin1Char(' '), 0, 0));
    case 0x04:
        if (m_inv.action == A::Reset)
            return QStringLiteral("the module takes the reset only within 2 s of power-up: power it up and run 'kt22ctl reset' at once");
        return QStringLiteral("the module could not carry it out; try again, or restart the module");
    default:
        return QStringLiteral("--trace shows the frames");
    }
}

ExitCode CtlRunner::reportTransactionFailure(const TransactionResult &r, const QString &what)
{
    const QString tries = r.attempts == 1 ? QStringLiteral("1 try") : QStringLiteral("%1 tries").arg(r.attempts);
    switch (r.outcome) {
    case TransactionResult::Ok:
        return ExitCode::Success;
    case TransactionResult::Exception:
        return fail(ExitCode::ExceptionReply,
                    QStringLiteral("%1 refused %2: exception %3 (%4)")
                        .arg(m_inv.station == ModbusRequest::AnyStation ? QStringLiteral("the module")
                                                                        : QStringLiteral("station %1").arg(m_inv.station),
                             what,
                             QString::number(r.check.exceptionCode, 16).toUpper().rightJustified(2, QLatin1Char('0')),
                             modbusExceptionName(r.check.exceptionCode)),
                    exceptionHint(r.check.exceptionCode));
    case TransactionResult::NoReply:
        return fail(ExitCode::NoReply,
                    QStringLiteral("no reply from %1 on %2 at %3 to %4 (%5, %6 ms each)")
                        .arg(stationDescription(), portDescription(), lineDescription(), what, tries)
                        .arg(m_inv.timeoutMs),
                    QStringLiteral("check power and wiring, --station, --baud, --parity and --stop; "
                                   "'kt22ctl scan' finds the module"));
    case TransactionResult::BadReply:
        return fail(ExitCode::BadReply,
                    QStringLiteral("bad reply from %1 on %2 to %3: %4 (%5)")
                        .arg(stationDescription(), portDescription(), what, r.problem, tries),
                    QStringLiteral("check the wiring, the line settings and that only one module answers at this "
                                   "station; --trace shows the frames"));
    case TransactionResult::PortFailed:
        return fail(ExitCode::PortNotOpened, QStringLiteral("%1: %2").arg(portDescription(), r.problem),
                    QStringLiteral("check the cable or adapter and try again"));
    }
    return ExitCode::BadReply;
}

ExitCode CtlRunner::runAction(MasterLink &master)
{
    // A failed call has reported itself; its exit code is the one remembered here.
    ExitCode failure = ExitCode::Success;
    auto transact = [&](const ModbusRequest &request, const QString &what) -> std::optional<ReplyCheck> {
        const TransactionResult r = master.transact(request);
        if (!r.ok()) {
            failure = reportTransactionFailure(r, what);
            return std::nullopt;
        }
        return r.check;
    };
    auto read = [&](quint16 reg, const QString &what) -> std::optional<quint16> {
        const auto check = transact(ModbusRequest::readHolding(station(), reg, 1), what);
        if (!check)
            return std::nullopt;
        return check->registers.value(0);
    };
    auto write = [&](quint16 reg, quint16 value, const QString &what) {
        return transact(ModbusRequest::writeSingle(station(), reg, value), what).has_value();
    };

    const int ch = m_inv.channel;
    const quint16 offset = quint16(qMax(0, ch - 1));
    switch (m_inv.action) {
    case A::Info: {
        const auto id = read(ModuleSettings::IdentifierRegister, QStringLiteral("the identifier read"));
        if (!id) return failure;
        const auto st = read(ModuleSettings::StationRegister, QStringLiteral("the station address read"));
        if (!st) return failure;
        const auto baud = read(ModuleSettings::BaudRegister, QStringLiteral("the baud rate read"));
        if (!baud) return failure;
        const auto parity = read(ModuleSettings::ParityRegister, QStringLiteral("the parity read"));
        if (!parity) return failure;
        const auto stop = read(ModuleSettings::StopBitsRegister, QStringLiteral("the stop bits read"));
        if (!stop) return failure;
        const auto orCode = [](const QString &text, int code) {
            return text.isEmpty() ? QStringLiteral("unknown (code %1)").arg(code) : text;
        };
        const QString baudText = *baud <= 1 ? QStringLiteral("不支持 (code %1)").arg(*baud)
                                            : orCode(ModuleSettings::baudText(*baud), *baud);
        QJsonObject json{{QStringLiteral("identifier"), *id},
                         {QStringLiteral("station"), *st},
                         {QStringLiteral("baudCode"), *baud},
                         {QStringLiteral("parity"), orCode(ModuleSettings::parityText(*parity), *parity)},
                         {QStringLiteral("parityCode"), *parity},
                         {QStringLiteral("stopBits"), orCode(ModuleSettings::stopBitsText(*stop), *stop)},
                         {QStringLiteral("stopCode"), *stop}};
        const int rate = ModuleSettings::baudRateForCode(*baud);
        json.insert(QStringLiteral("baudRate"), rate > 0 ? QJsonValue(rate) : QJsonValue());
        emitResult(json, QStringLiteral("identifier: %1\nstation: %2\nbaud rate: %3\nparity: %4\nstop bits: %5")
                             .arg(*id)
                             .arg(*st)
                             .arg(baudText, orCode(ModuleSettings::parityText(*parity), *parity),
                                  orCode(ModuleSettings::stopBitsText(*stop), *stop)));
        return ExitCode::Success;
    }
    case A::GetOutput:
    case A::GetPowerOn: {
        const bool output = m_inv.action == A::GetOutput;
        const QString what = channelWhat(ch, output ? "output" : "power-on value");
        const auto raw = read(quint16((output ? ModuleSettings::OutputRegister : ModuleSettings::PowerOnRegister) + offset),
                              QStringLiteral("the %1 read").arg(what));
        if (!raw) return failure;
        const QString text = outputValueText(*raw, m_inv.unit);
        emitResult({{QStringLiteral("channel"), ch},
                    {QStringLiteral("unit"), outputUnitName(m_inv.unit)},
                    {QStringLiteral("value"), outputPhysicalValue(*raw, m_inv.unit)},
                    {QStringLiteral("text"), text},
                    {QStringLiteral("raw"), *raw}},
                   text);
        return ExitCode::Success;
    }
    case A::SetOutput:
    case A::SetPowerOn: {
        const bool output = m_inv.action == A::SetOutput;
        const QString what = channelWhat(ch, output ? "output" : "power-on value");
        const quint16 word = m_inv.entry.word();
        if (!write(quint16((output ? ModuleSettings::OutputRegister : ModuleSettings::PowerOnRegister) + offset), word,
                   QStringLiteral("the %1 write").arg(what)))
            return failure;
        const QString text = outputValueText(word, m_inv.unit);
        const QString unitText = m_inv.unit == OutputUnit::Raw ? QString() : QLatin1Char(' ') + outputUnitName(m_inv.unit);
        emitResult({{QStringLiteral("channel"), ch},
                    {QStringLiteral("unit"), outputUnitName(m_inv.unit)},
                    {QStringLiteral("value"), outputPhysicalValue(word, m_inv.unit)},
                    {QStringLiteral("text"), text},
                    {QStringLiteral("raw"), word}},
                   QStringLiteral("%1 set to %2%3 (raw %4)").arg(what, text, unitText).arg(word));
        return ExitCode::Success;
    }
    case A::GetCalibration: {
        const auto word = read(quint16(ModuleSettings::CalibrationRegister + offset),
                               QStringLiteral("the %1 read").arg(channelWhat(ch, "calibration")));
        if (!word) return failure;
        const QString text = calibrationText(quint8(*word >> 8), quint8(*word & 0xFF));
        emitResult({{QStringLiteral("channel"), ch}, {QStringLiteral("value"), byte_to_Integer(quint8(*word >> 8), quint8(*word))},
                    {QStringLiteral("text"), text}},
                   text);
        return ExitCode::Success;
    }
    case A::SetCalibration: {
        const QString what = channelWhat(ch, "calibration");
        if (!write(quint16(ModuleSettings::CalibrationRegister + offset), m_inv.entry.word(), QStringLiteral("the %1 write").arg(what)))
            return failure;
        const QString text = calibrationText(m_inv.entry.high(), m_inv.entry.low());
        emitResult({{QStringLiteral("channel"), ch}, {QStringLiteral("value"), int(m_inv.entry.value())}, {QStringLiteral("text"), text}},
                   QStringLiteral("%1 set to %2").arg(what, text));
        return ExitCode::Success;
    }
    case A::GetStation:
    case A::GetId: {
        const bool stationRead = m_inv.action == A::GetStation;
        const auto value = read(stationRead ? ModuleSettings::StationRegister : ModuleSettings::IdentifierRegister,
                                stationRead ? QStringLiteral("the station address read") : QStringLiteral("the identifier read"));
        if (!value) return failure;
        emitResult({{stationRead ? QStringLiteral("station") : QStringLiteral("identifier"), *value}}, QString::number(*value));
        return ExitCode::Success;
    }
    case A::GetBaud:
    case A::GetParity:
    case A::GetStop: {
        const quint16 reg = m_inv.action == A::GetBaud     ? ModuleSettings::BaudRegister
                            : m_inv.action == A::GetParity ? ModuleSettings::ParityRegister
                                                           : ModuleSettings::StopBitsRegister;
        const QString name = m_inv.action == A::GetBaud ? QStringLiteral("baud rate")
                             : m_inv.action == A::GetParity ? QStringLiteral("parity")
                                                            : QStringLiteral("stop bits");
        const auto code = read(reg, QStringLiteral("the %1 read").arg(name));
        if (!code) return failure;
        QString text = m_inv.action == A::GetBaud     ? ModuleSettings::baudText(*code)
                       : m_inv.action == A::GetParity ? ModuleSettings::parityText(*code)
                                                      : ModuleSettings::stopBitsText(*code);
        if (text.isEmpty())
            text = QStringLiteral("unknown (code %1)").arg(*code);
        QJsonObject json{{QStringLiteral("code"), *code}, {QStringLiteral("text"), text}};
        if (m_inv.action == A::GetBaud) {
            const int rate = ModuleSettings::baudRateForCode(*code);
            json.insert(QStringLiteral("baudRate"), rate > 0 ? QJsonValue(rate) : QJsonValue());
        }
        emitResult(json, text);
        return ExitCode::Success;
    }
    case A::SetStation:
    case A::SetBaud:
    case A::SetParity:
    case A::SetStop: {
        const quint16 v = m_inv.settingValue;
        quint16 reg = ModuleSettings::StationRegister;
        QString name = QStringLiteral("station address");
        QString text = QString::number(v);
        if (m_inv.action == A::SetBaud) {
            reg = ModuleSettings::BaudRegister;
            name = QStringLiteral("baud rate");
            text = ModuleSettings::baudText(v);
        } else if (m_inv.action == A::SetParity) {
            reg = ModuleSettings::ParityRegister;
            name = QStringLiteral("parity");
            text = ModuleSettings::parityText(v);
        } else if (m_inv.action == A::SetStop) {
            reg = ModuleSettings::StopBitsRegister;
            name = QStringLiteral("stop bits");
            text = ModuleSettings::stopBitsText(v);
        }
        if (!write(reg, v, QStringLiteral("the %1 write").arg(name)))
            return failure;
        QJsonObject json{{QStringLiteral("code"), v}, {QStringLiteral("text"), text}};
        if (m_inv.action == A::SetBaud)
            json.insert(QStringLiteral("baudRate"), ModuleSettings::baudRateForCode(v));
        emitResult(json, QStringLiteral("%1 set to %2").arg(name, text));
        return ExitCode::Success;
    }
    case A::Restart: {
        const quint16 guard = m_inv.restartGuard.value_or(ToolSettings::restartGuard());
        // Sent once: a module that restarted before its answer got through must not be restarted again
        // by a retry.
        const TransactionResult r = master.transactOnce(ModbusRequest::writeSingle(station(), ModuleSettings::RestartRegister, guard),
                                                        master.options().timeoutMs);
        if (r.outcome == TransactionResult::NoReply)
            return fail(ExitCode::NoReply,
                        QStringLiteral("no reply from %1 on %2 at %3 to the restart").arg(stationDescription(), portDescription(), lineDescription()),
                        QStringLiteral("the module may have restarted before it answered; 'kt22ctl info' shows whether it is back "
                                       "(it was not asked again, so that it restarts only once)"));
        if (!r.ok())
            return reportTransactionFailure(r, QStringLiteral("the restart"));
        emitResult({}, QStringLiteral("module restarted"));
        return ExitCode::Success;
    }
    case A::Reset: {
        const quint16 guard = m_inv.resetGuard.value_or(ToolSettings::resetGuard());
        // A good reply echoes the guard value; anything else is not a confirmed reset.
        if (!write(ModuleSettings::ResetRegister, guard, QStringLiteral("the reset")))
            return failure;
        emitResult({{QStringLiteral("text"), QStringLiteral("复位成功")}},
                   QStringLiteral("复位成功: line settings back to 9600 8N1, station 1"));
        return ExitCode::Success;
    }
    case A::Read: {
        const ModbusRequest request = m_inv.inputRegisters ? ModbusRequest::readInput(station(), m_inv.reg, quint16(m_inv.count))
                                                           : ModbusRequest::readHolding(station(), m_inv.reg, quint16(m_inv.count));
        const auto check = transact(request, QStringLiteral("the read of %1").arg(hexWord(m_inv.reg)));
        if (!check) return failure;
        QJsonArray values;
        QStringList lines;
        for (int i = 0; i < check->registers.size(); ++i) {
            const quint16 v = check->registers[i];
            values.append(v);
            lines.append(QStringLiteral("%1 = %2 (%3)").arg(hexWord(quint16(m_inv.reg + i))).arg(v).arg(hexWord(v)));
        }
        emitResult({{QStringLiteral("function"), request.function()},
                    {QStringLiteral("register"), m_inv.reg},
                    {QStringLiteral("count"), m_inv.count},
                    {QStringLiteral("values"), values}},
                   lines.join(QLatin1Char('\n')));
        return ExitCode::Success;
    }
    case A::Write: {
        const ModbusRequest request = m_inv.values.size() == 1
                                          ? ModbusRequest::writeSingle(station(), m_inv.reg, m_inv.values.first())
                                          : ModbusRequest::writeMultiple(station(), m_inv.reg, m_inv.values);
        if (!transact(request, QStringLiteral("the write to %1").arg(hexWord(m_inv.reg))))
            return failure;
        QJsonArray values;
        for (quint16 v : std::as_const(m_inv.values))
            values.append(v);
        emitResult({{QStringLiteral("function"), request.function()},
                    {QStringLiteral("register"), m_inv.reg},
                    {QStringLiteral("count"), m_inv.count},
                    {QStringLiteral("values"), values}},
                   m_inv.count == 1 ? QStringLiteral("wrote %1 to %2").arg(m_inv.values.first()).arg(hexWord(m_inv.reg))
                                    : QStringLiteral("wrote %1 registers from %2").arg(m_inv.count).arg(hexWord(m_inv.reg)));
        return ExitCode::Success;
    }
    default:
        break;
    }
    return ExitCode::Usage;
}
