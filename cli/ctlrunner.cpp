/*
 * Carries out one kt22ctl run. The argument list is parsed by CommandLine, and the Invocation it
 * yields seeds a Session of working values. execute dispatches on the action either to a method of
 * its own (help, version, ports, scan, records, dry-run apply) or, after checks made before the
 * port is touched, to moduleCommand. moduleCommand opens a SerialPortLink, wraps it in a
 * MasterLink and leaves pointers to both in the session only while that call lasts, so helpers
 * such as lineStayedQuiet and reportTransactionFailure can reach them. Refusals go through fail,
 * which writes a line to the error stream and, in JSON mode, one compact object to the output
 * stream; run is the entry point that sets that mode and turns a caught signal into an exit code.
 */
#include "ctlrunner.h"

#include "commandline.h"
#include "ctltext.h"
#include "helptext.h"
#include "interruptguard.h"
#include "serialportlink.h"

#include "kt22version.h"

#include "settings/filewrite.h"
#include "codec/hextext.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTextStream>

using namespace CtlText;

namespace {

using A = Invocation::Action;

// Each open error gets a hint for the user; None gives an empty string, so fail adds no "; hint"
// to the error line and no "hint" key to the JSON.
QString openHint(SerialPortLink::OpenError error)
{
    switch (error) {
    case SerialPortLink::OpenError::NoSuchPort:
        return QStringLiteral("'kt22ctl ports' lists the ports; plug in the adapter or give its device path");
    case SerialPortLink::OpenError::NotASerialDevice:
        return QStringLiteral("give the path of a serial device, such as /dev/ttyUSB0; 'kt22ctl ports' lists the ports");
    case SerialPortLink::OpenError::Refused:
        return QStringLiteral("close the program that holds the port (the window, another kt22ctl) or check your "
                              "permission to use it (group dialout)");
    case SerialPortLink::OpenError::RateNotSupported:
        return QStringLiteral("choose another --baud");
    case SerialPortLink::OpenError::SettingsRefused:
        return QStringLiteral("the device refused the line settings; try other --baud, --parity or --stop");
    case SerialPortLink::OpenError::Busy:
        return QStringLiteral("another program has the port open; close it there first (this tool never takes "
                              "over a port that another program holds)");
    case SerialPortLink::OpenError::NotConnected:
        return QStringLiteral("check the address, that the serial device server is on and reachable, and its TCP port");
    case SerialPortLink::OpenError::None:
        break;
    }
    return QString();
}

} // namespace

// When no timestamp function is given, trace lines are stamped with the wall clock to the
// millisecond, e.g. "14:03:07.125".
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
    if (!parsed.invocation) {
        // Keeps the command as far as it was read ("get output", "info"), or empty, for the usage
        // error that follows.
        m_parsed.commandName = parsed.command;
        return exitValue(fail(ExitCode::Usage, parsed.error, parsed.hint));
    }
    m_parsed = *parsed.invocation;
    // The session takes working copies of the station, line settings and paths, so a command can
    // change them without touching the parsed invocation.
    m_session = Session(m_inv);
    // From here on the parsed flag replaces the guess made from the raw words.
    m_jsonErrors = m_inv.json;
    ExitCode code = ExitCode::Success;
    {
        // Ctrl-C, SIGTERM and SIGHUP never find their default action while a command runs: each
        // command stops between two steps, puts back what it changed and closes the port. This is
        // the one guard of the run; a command needs none of its own (only one that waits on the
        // wake pipe).
        const InterruptGuard stopGuard;
        // afterSignal runs inside the guard's scope, so the signal it inspects is the one caught
        // while execute ran.
        code = execute();
        code = afterSignal(code);
    }
    // Both streams are flushed before the exit code is handed back, so no buffered report is lost
    // when the process ends.
    m_out.flush();
    m_err.flush();
    return exitValue(code);
}

// Turns a signal caught during the run into the shell's 128 + signal exit code (a signal numbered
// 15 gives 143), except where Ctrl-C is the normal end or a file was not written.
ExitCode CtlRunner::afterSignal(ExitCode code)
{
    if (!interrupted())
        return code;
    // Ctrl-C is how a watch ends, and a production line while it waits for a module.
    if (m_ctrlCEnds && interruptSignal() == Platform::InterruptSignal)
        return code;
    // A file that could not be written is the graver news; the message said so already.
    if (code == ExitCode::NotWritten)
        return code;
    const ExitCode byTheSignal = ExitCode(128 + interruptSignal());
    // A command that said what the signal did has given its exit code already.
    if (code != byTheSignal)
        fail(byTheSignal, QStringLiteral("%1 came while '%2' ran; it ended there").arg(interruptName(), m_inv.commandName),
             QStringLiteral("the port is closed; what was done and what was put back is reported above"));
    return byTheSignal;
}

// Any check that can refuse without the module (profile, loop-check preflight, target file) runs
// before moduleCommand, so a refusal leaves the line untouched.
ExitCode CtlRunner::execute()
{
    switch (m_inv.action) {
    case A::Help:
        return help();
    case A::Version:
        return version();
    case A::Ports:
        return ports();
    case A::Scan:
        // Without --station values a scan searches the line; with them, only the listed stations
        // are asked.
        return m_inv.stations.isEmpty() ? scan() : scanStations();
    case A::Records:
        return listRecords();
    case A::Diff:
    case A::Apply:
    case A::Line:
        // The profile is checked before the port is touched: a refused file sends nothing.
        if (const ExitCode code = loadProfile(); code != ExitCode::Success)
            return code;
        // A dry-run apply returns here after the profile loads and never reaches moduleCommand.
        if (m_inv.action == A::Apply && m_inv.dryRun)
            return applyDryRun();
        if (m_inv.action == A::Line && m_inv.loop.lineLoopCheck) {
            if (const ExitCode code = loopCheckPreflight(); code != ExitCode::Success)
                return code;
        }
        return moduleCommand();
    case A::Save:
        // The profile's file is checked before the port is touched: a path that is no file of
        // the user's sends nothing.
        if (m_inv.stations.isEmpty()) {
            // Only a save to the profile file is checked here; a save over listed stations skips
            // this test.
            if (const QString refusal = FileTarget::resolve(m_session.profilePath).refusal; !refusal.isEmpty())
                return fail(ExitCode::Usage, QStringLiteral("refused the profile %1: %2").arg(m_session.profilePath, refusal),
                            QStringLiteral("give the path of a regular file of yours; nothing was sent"));
        }
        return moduleCommand();
    case A::LoopCheck:
    case A::Calibrate:
        if (const ExitCode code = loopCheckPreflight(); code != ExitCode::Success)
            return code;
        return moduleCommand();
    default:
        return moduleCommand();
    }
}

// An unknown help topic is a usage error, not an empty page.
ExitCode CtlRunner::help()
{
    const auto text = HelpText::forTopic(m_inv.helpTopic);
    if (!text)
        return fail(ExitCode::Usage, QStringLiteral("there is no command '%1'").arg(m_inv.helpTopic),
                    QStringLiteral("'kt22ctl --help' lists the commands"));
    m_out << *text;
    return ExitCode::Success;
}

ExitCode CtlRunner::version()
{
    m_out << "kt22ctl " << KT22_VERSION << '\n';
    return ExitCode::Success;
}

// The first fault the line shows is kept in lineFault as an exit code; later calls return false at
// once and do not ask the line again. With no master (no port open) the line counts as quiet.
bool CtlRunner::lineStayedQuiet()
{
    if (m_session.lineFault)
        return false;
    if (m_session.master) {
        const TransactionResult quiet = m_session.master->confirmQuiet();
        if (!quiet.ok()) {
            m_session.lineFault = reportTransactionFailure(quiet, m_inv.commandName);
            return false;
        }
    }
    return true;
}

// In JSON mode "ok" and "command" are inserted into the caller's object, replacing any keys of
// those names; otherwise only the text is printed.
void CtlRunner::emitResult(QJsonObject json, const QString &text)
{
    // A result is shown only when nothing but its answers came on the line.
    if (!lineStayedQuiet())
        return;
    if (m_inv.json) {
        json.insert(QStringLiteral("ok"), true);
        json.insert(QStringLiteral("command"), m_inv.commandName);
        m_out << QJsonDocument(json).toJson(QJsonDocument::Compact) << '\n';
    } else {
        m_out << text << '\n';
    }
    m_out.flush();
}

// The error line is always written; the JSON object is written only in JSON mode. The keys set
// here replace same-named keys from details. m_lastError keeps the unescaped text, while the JSON
// carries the escaped one.
ExitCode CtlRunner::fail(ExitCode code, const QString &what, const QString &hint, const QJsonObject &details)
{
    errorLine(hint.isEmpty() ? what : what + QStringLiteral("; ") + hint);
    m_lastError = what;
    const QString safeWhat = escapeControls(what);
    const QString safeHint = escapeControls(hint);
    if (m_jsonErrors) {
        QJsonObject json = details;
        json.insert(QStringLiteral("ok"), false);
        json.insert(QStringLiteral("exitCode"), exitValue(code));
        json.insert(QStringLiteral("error"), safeWhat);
        if (!safeHint.isEmpty())
            json.insert(QStringLiteral("hint"), safeHint);
        // Every error names its command; null when the line named none.
        json.insert(QStringLiteral("command"), m_inv.commandName.isEmpty() ? QJsonValue() : QJsonValue(m_inv.commandName));
        m_out << QJsonDocument(json).toJson(QJsonDocument::Compact) << '\n';
        m_out.flush();
    }
    return code;
}

// Control characters are escaped so that text from the line or the user cannot break the one-line
// error format.
void CtlRunner::errorLine(const QString &line)
{
    m_err << "kt22ctl: " << escapeControls(line) << '\n';
    m_err.flush();
}

// Trace lines go to the error stream, so the output stream stays valid JSON or plain results.
void CtlRunner::traceLine(const QString &line)
{
    m_err << m_timestamp() << ' ' << escapeControls(traceInUsersLanguage(line)) << '\n';
    m_err.flush();
}

// Rebuilds a command line that repeats only what this run changed from the defaults: the port, a
// station other than AnyStation, line settings that differ from SerialPortLink::Line's defaults,
// and --timeout only when it was given. Each word is shell-quoted before the words are joined with
// spaces.
QString CtlRunner::suggestedCommand(const QStringList &command) const
{
    QStringList words{QStringLiteral("kt22ctl")};
    if (m_inv.port)
        words << QStringLiteral("--port") << m_inv.port->name();
    if (m_session.station != ModbusRequest::AnyStation)
        words << QStringLiteral("--station") << QString::number(m_session.station);
    const SerialPortLink::Line defaults;
    if (m_session.line.baud != defaults.baud)
        words << QStringLiteral("--baud") << QString::number(m_session.line.baud);
    if (m_session.line.parity != defaults.parity)
        words << QStringLiteral("--parity") << parityName(m_session.line.parity);
    if (m_session.line.stopBits != defaults.stopBits)
        words << QStringLiteral("--stop") << QString::number(m_session.line.stopBits);
    if (m_inv.timeoutGiven)
        words << QStringLiteral("--timeout") << QString::number(m_inv.timeoutMs);
    words << command;
    QStringList quoted;
    for (const QString &word : std::as_const(words))
        quoted.append(shellWord(word));
    return quoted.join(QLatin1Char(' '));
}

// Shows the resolved device after the given name when the two differ; an unresolved or identical
// device gives the name alone.
QString CtlRunner::portDescription() const
{
    if (!m_inv.port)
        return QString();
    const QString name = m_inv.port->name();
    if (m_session.device.isEmpty() || m_session.device == name)
        return name;
    return QStringLiteral("%1 (%2)").arg(name, m_session.device);
}

QString CtlRunner::stationDescription() const
{
    // AnyStation is worded as the module at station 0, any other value as "station N".
    return m_session.station == ModbusRequest::AnyStation ? QStringLiteral("the module (station 0)")
                                                          : QStringLiteral("station %1").arg(m_session.station);
}

QString CtlRunner::lineDescription() const
{
    // Data bits are always written as 8, e.g. 9600 baud and 1 stop bit read "9600 8" followed by
    // the parity letter and "1".
    return QStringLiteral("%1 8%2%3").arg(m_session.line.baud).arg(parityLetter(m_session.line.parity)).arg(m_session.line.stopBits);
}

void CtlRunner::warnConsole(const QString &device)
{
    errorLine(QStringLiteral("warning: %1 is a system console, not a Modbus line; it is opened because you named it")
                  .arg(device));
}

// The found device is stored even when opening fails, so the error message can show it. Later
// assignments to what override earlier ones, so each error kind keeps its own wording:
// NotConnected and Busy show the link's own problem text, and rate or settings errors show the
// line that was asked for.
ExitCode CtlRunner::openPort(SerialPortLink &link, const SerialPortLink::Line &line)
{
    link.setConsoleWarning([this](const QString &device) { warnConsole(device); });
    // COMn is looked up once, here; every frame of the run goes to the device found now.
    const auto error = link.open(*m_inv.port, line);
    m_session.device = link.device();
    if (error == SerialPortLink::OpenError::None)
        return ExitCode::Success;
    QString what = QStringLiteral("cannot open %1: %2").arg(portDescription(), SerialPortLink::describe(error));
    if (error == SerialPortLink::OpenError::NotConnected)
        what = QStringLiteral("cannot connect %1: %2").arg(portDescription(), link.problem());
    if (error == SerialPortLink::OpenError::Busy)
        what = QStringLiteral("cannot open %1: %2").arg(portDescription(), link.problem());
    if (error == SerialPortLink::OpenError::RateNotSupported || error == SerialPortLink::OpenError::SettingsRefused)
        what = QStringLiteral("cannot set %1 to %2 8%3%4: %5")
                   .arg(portDescription())
                   .arg(line.baud)
                   .arg(parityLetter(line.parity))
                   .arg(line.stopBits)
                   .arg(SerialPortLink::describe(error));
    return fail(ExitCode::PortNotOpened, what, openHint(error));
}

// prepareRun comes before the port is opened, so a refused preparation sends nothing. The link and
// master are locals of this call; the scope guards clear the session's pointers to them on every
// return, including early ones.
ExitCode CtlRunner::moduleCommand()
{
    if (const ExitCode code = prepareRun(); code != ExitCode::Success)
        return code;
    SerialPortLink link;
    const ExitCode opened = openPort(link, m_session.line);
    // The pointer is stored before the open result is checked, so reportTransactionFailure can see
    // the link as soon as it exists; forgetLink clears it on the early return.
    m_session.link = &link;
    const auto forgetLink = qScopeGuard([this] { m_session.link = nullptr; }); // `link` ends with this call
    if (opened != ExitCode::Success)
        return opened;
    if (m_inv.trace)
        traceLine(link.isNetwork() ? QStringLiteral("(connected %1; line settings are the gateway's)").arg(portDescription())
                                   : QStringLiteral("(opened %1 at %2)").arg(portDescription(), lineDescription()));
    // A command that names a module or writes a record proves each station once: its first reply is
    // followed by the whole reply window. get, set, read and write show the first answer.
    const bool prove = m_inv.action == A::Info || m_inv.action == A::Save || m_inv.action == A::Diff || m_inv.action == A::Apply
                       || m_inv.action == A::Line || m_inv.action == A::LoopCheck || m_inv.action == A::Calibrate
                       || m_inv.action == A::Watch;
    // prove is true only for the actions listed above; for the others the first answer is taken
    // without waiting out the reply window.
    MasterLink master(link, {m_inv.timeoutMs, m_inv.retries, m_inv.collisionMs, m_inv.echo, prove},
                      m_inv.trace ? MasterLink::TraceFn([this](const QString &l) { traceLine(l); }) : MasterLink::TraceFn());
    m_session.master = &master;
    m_session.lineFault.reset();
    const auto forgetMaster = qScopeGuard([this] { m_session.master = nullptr; });
    // watch takes its stations in turn itself, one line per event.
    ExitCode code = m_inv.stations.isEmpty() || m_inv.action == A::Watch ? runAction(master) : busCommand(master);
    // What came after the last reply of the run: another answerer, never silence.
    if (code == ExitCode::Success)
        lineStayedQuiet();
    // A line fault replaces only Success or Differs; an earlier failure keeps its own code.
    if (m_session.lineFault && (code == ExitCode::Success || code == ExitCode::Differs))
        code = *m_session.lineFault;
    // A command that has not kept its record yet keeps it now, with the run's end as it is.
    if (m_inv.stations.isEmpty() || m_inv.action == A::Watch)
        code = recordRun(code);
    link.close();
    return code;
}

// Hints for the standard Modbus exception codes 1 to 4 (illegal function, illegal data address,
// illegal data value, server device failure); any other code only points to --trace.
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
        // Only the command's first word is used for its help: "get output" gives 'kt22ctl get
        // --help'.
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

// An echoed reply is reported before the outcome is looked at, whatever that outcome is. Ok
// returns Success without writing anything.
ExitCode CtlRunner::reportTransactionFailure(const TransactionResult &r, const QString &what)
{
    // The count is worded for the user: 1 gives "1 try", 3 gives "3 tries".
    const QString tries = r.attempts == 1 ? QStringLiteral("1 try") : QStringLiteral("%1 tries").arg(r.attempts);
    if (r.echoed)
        return fail(ExitCode::BadReply,
                    QStringLiteral("%1 on %2 (%3): %4; nothing was taken from it")
                        .arg(what, portDescription(), stationDescription(), MasterLink::EchoProblem),
                    QStringLiteral("switch the adapter's echo off, or give --echo to read past it; --trace shows the frames"));
    switch (r.outcome) {
    case TransactionResult::Ok:
        return ExitCode::Success;
    case TransactionResult::Exception:
        return fail(ExitCode::ExceptionReply,
                    QStringLiteral("%1 refused %2: exception %3 (%4)")
                        .arg(m_session.station == ModbusRequest::AnyStation ? QStringLiteral("the module")
                                                                            : QStringLiteral("station %1").arg(m_session.station),
                             what, HexByte(r.check.exceptionCode), modbusExceptionName(r.check.exceptionCode)),
                    exceptionHint(r.check.exceptionCode));
    case TransactionResult::NoReply: {
        const QString message = QStringLiteral("no reply from %1 on %2 at %3 to %4 (%5, %6 ms each)")
                                    .arg(stationDescription(), portDescription(), lineDescription(), what, tries)
                                    .arg(m_inv.timeoutMs);
        // The suggested time-out is twice the current one, held between 1000 and 60000 ms: 300
        // gives 1000, 1000 gives 2000, 40000 gives 60000.
        const int longer = qMin(60000, qMax(1000, m_inv.timeoutMs * 2));
        if (r.lateReply)
            return fail(ExitCode::NoReply, message + QStringLiteral("; an answer came after the time-out"),
                        QStringLiteral("the module answers more slowly than --timeout %1 allows: raise --timeout "
                                       "(e.g. --timeout %2)")
                            .arg(m_inv.timeoutMs)
                            .arg(longer));
        return fail(ExitCode::NoReply, message,
                    QStringLiteral("check power and wiring, --station, --baud, --parity and --stop; a module that "
                                   "answers slowly needs a longer --timeout; 'kt22ctl scan' finds the module"));
    }
    case TransactionResult::BadReply:
        return fail(ExitCode::BadReply,
                    QStringLiteral("bad reply from %1 on %2 to %3: %4 (%5)")
                        .arg(stationDescription(), portDescription(), what, r.problem, tries),
                    QStringLiteral("check the wiring, the line settings and that only one module answers at this "
                                   "station; --trace shows the frames"));
    case TransactionResult::Collision:
        // The collision is kept in the session as well as being reported, so it is known after
        // this call returns.
        m_session.collided = true;
        return fail(ExitCode::BadReply,
                    QStringLiteral("%1 (%2 on %3, %4); nothing was taken from either reply")
                        .arg(r.problem, what, portDescription(), m_session.station == ModbusRequest::AnyStation
                                                                      ? QStringLiteral("station 0")
                                                                      : QStringLiteral("station %1").arg(m_session.station)),
                    m_session.station == ModbusRequest::AnyStation
                        ? QStringLiteral("station 0 is answered by every module on the line: take all but one off, "
                                         "or give --station N")
                        : QStringLiteral("two modules share this station address, or the line echoes replies: take one "
                                         "off the line; --trace shows the frames"));
    case TransactionResult::PortFailed:
        // For a network link with a problem text of its own, that text is added and the hint
        // points to the device server instead of the cable.
        if (m_session.link && m_session.link->isNetwork() && !m_session.link->problem().isEmpty())
            return fail(ExitCode::PortNotOpened, QStringLiteral("%1: %2 (%3)").arg(portDescription(), r.problem, m_session.link->problem()),
                        QStringLiteral("check the serial device server and the network, and try again"));
        return fail(ExitCode::PortNotOpened, QStringLiteral("%1: %2").arg(portDescription(), r.problem),
                    QStringLiteral("check the cable or adapter and try again"));
    }
    // Reached only by an outcome that none of the cases above returns for; it is reported as a bad
    // reply with no message.
    return ExitCode::BadReply;
}

// Only these six values come from the invocation.
Session::Session(const Invocation &invocation)
    : station(invocation.station), line(invocation.line), profilePath(invocation.profilePath),
      stationTo(invocation.stationTo), restartAfter(invocation.restartAfter), operatorName(invocation.operatorName)
{
}
