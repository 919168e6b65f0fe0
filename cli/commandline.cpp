#include "commandline.h"

#include "ctltext.h"
#include "modbusrequest.h"
#include "stationlist.h"
#include "panels/modulesettings.h"

#include "codec/hextext.h"
#include "codec/number.h"
#include "codec/toolsettings.h"
#include "serial/global.h"

#include <QHash>

namespace {

struct KnownOption
{
    const char *name;
    bool takesValue;
};

constexpr KnownOption Options[] = {
    {"port", true},   {"baud", true},    {"parity", true},  {"stop", true},
    {"station", true}, {"timeout", true}, {"retries", true}, {"trace", false},
    {"json", false},  {"help", false},   {"unit", true},    {"input", false},
    {"rates", true},  {"restart-guard", true}, {"reset-guard", true},
    {"allow-over-range", false}, {"version", false},
    {"with-outputs", false}, {"with-calibration", false}, {"with-station", false},
    {"station-to", true}, {"all", false}, {"dry-run", false}, {"restart", false},
    {"profile", true}, {"first-station", true}, {"report", true}, {"count", true},
    {"interval", true}, {"no-open", false},
    {"exclude", true},
    {"collision-ms", true}, {"allow-unreachable", false},
    // loopcheck, calibrate, line --loop-check
    {"channels", true}, {"points", true}, {"tolerance", true}, {"settle", true}, {"meter", true},
    {"meter-timeout", true}, {"csv", true}, {"operator", true}, {"leave-at-last-point", false},
    {"loop-check", false}, {"report-dir", true},
    // several stations on one bus
    {"stations", true}, {"probe-timeout", true},
};

// Options that only some commands take, and the commands that take them.
struct CommandOption
{
    const char *option;
    QList<Invocation::Action> actions;
};

const KnownOption *findOption(const QString &name)
{
    for (const KnownOption &known : Options) {
        if (name == QLatin1String(known.name))
            return &known;
    }
    return nullptr;
}

// "-5", "-0.5", "-.5": a negative value, not an option.
bool looksLikeNegativeNumber(const QString &word)
{
    return word.size() > 1 && word[0] == QLatin1Char('-')
           && (word[1].isDigit() || word[1] == QLatin1Char('.'));
}

const QString HelpHint = QStringLiteral("'kt22ctl --help' lists the commands and options");

QString helpHintFor(const QString &command)
{
    return QStringLiteral("'kt22ctl %1 --help' shows how it is used").arg(command);
}

// The module's rates that the PC side can use too: "1200, 2400, …".
QString usableModuleRates()
{
    QStringList rates;
    for (int rate : CommandLine::defaultScanRates())
        rates.append(QString::number(rate));
    return rates.join(QStringLiteral(", "));
}

QString pcRateList()
{
    QStringList rates;
    for (int code = 0; code < BaudCodeCount; ++code)
        rates.append(QString::number(CodeToBaud(code)));
    return rates.join(QStringLiteral(", "));
}

struct Parser
{
    CommandLine::Result result;
    Invocation inv;

    CommandLine::Result failed(const QString &error, const QString &hint)
    {
        fail(error, hint);
        return result;
    }

    bool fail(const QString &error, const QString &hint)
    {
        if (result.error.isEmpty()) {
            result.error = error;
            result.hint = hint;
            result.command = inv.commandName;
        }
        return false;
    }

    bool channel(const QString &text)
    {
        // "2", "CH2" or "ch2".
        const QString t = text.trimmed();
        const QStringView digit = t.startsWith(QLatin1String("ch"), Qt::CaseInsensitive) ? QStringView(t).mid(2) : QStringView(t);
        if (digit.size() != 1 || digit[0] < u'1' || digit[0] > QChar(u'0' + ModuleSettings::ChannelCount))
            return fail(QStringLiteral("'%1' is not a channel").arg(text),
                        QStringLiteral("give the channel as 1, 2, 3 or 4 (or CH1 … CH4)"));
        inv.channel = digit[0].unicode() - u'0';
        return true;
    }

    // An output or power-on value: a number with an optional unit behind it ("5V", "12 mA", "2000").
    bool outputValue(const QString &text, bool unitGiven, bool allowOverRange)
    {
        QString number = text.trimmed();
        QString suffix;
        for (const char *unitName : {"mA", "V", "raw"}) {
            const QLatin1String name(unitName);
            if (number.endsWith(name, Qt::CaseInsensitive)) {
                suffix = number.right(name.size());
                number = number.chopped(name.size()).trimmed();
                break;
            }
        }
        if (!suffix.isEmpty()) {
            const OutputUnit written = *outputUnitFromName(suffix);
            if (unitGiven && written != inv.unit)
                return fail(QStringLiteral("the value '%1' is in %2 but --unit says %3")
                                .arg(text, outputUnitName(written), outputUnitName(inv.unit)),
                            QStringLiteral("write the value with the unit of --unit, or leave one of them out"));
            inv.unit = written;
        }
        inv.entry = outputEntryBytes(number, inv.unit);
        const QString range = inv.unit == OutputUnit::Raw       ? QStringLiteral("0 … 4000 (raw)")
                              : inv.unit == OutputUnit::Volts ? QStringLiteral("0 … 10 V")
                                                              : QStringLiteral("0 … 20 mA");
        if (inv.entry.error() == EntryError::NotANumber)
            return fail(QStringLiteral("'%1' is not a number").arg(text),
                        QStringLiteral("write the value like 2000raw, 5V, 5.25V or 12mA; full scale is %1").arg(range));
        // A bare number could be meant in any unit: 5 V and raw 5 (1.25 mV) are far apart.
        if (suffix.isEmpty() && !unitGiven)
            return fail(QStringLiteral("%1 has no unit: write %1V, %1mA or %1raw, or give --unit").arg(number),
                        QStringLiteral("--unit raw takes a bare number as the register value"));
        // Below zero the register would receive the bytes of a large positive value.
        if (inv.entry.error() == EntryError::OutOfRange || inv.entry.value() < 0)
            return fail(QStringLiteral("%1 is outside what the output can take").arg(text),
                        QStringLiteral("give a value from %1").arg(range));
        // Above full scale the converter cannot follow; only asked for on purpose.
        if (inv.entry.value() > OutputFullScaleRaw && !allowOverRange)
            return fail(QStringLiteral("%1 is above full scale (raw %2 > %3)").arg(text).arg(inv.entry.value()).arg(OutputFullScaleRaw),
                        QStringLiteral("give a value from %1, or add --allow-over-range to send it anyway").arg(range));
        return true;
    }

    std::optional<qint64> whole(const QString &option, const QString &text, qint64 minimum, qint64 maximum)
    {
        const auto value = parseWholeNumber(text, minimum, maximum);
        if (!value)
            fail(QStringLiteral("%1 '%2' is not a whole number from %3 to %4").arg(option, text).arg(minimum).arg(maximum),
                 QStringLiteral("give %1 as a whole number from %2 to %3").arg(option).arg(minimum).arg(maximum));
        return value;
    }
};

// --stations LIST (scan, save, diff, apply, watch) and --probe-timeout (scan --stations).
bool parseStations(Parser &p, const QHash<QString, QString> &values)
{
    Invocation &inv = p.inv;
    using A = Invocation::Action;
    if (values.contains(QStringLiteral("probe-timeout"))) {
        if (!values.contains(QStringLiteral("stations")))
            return p.fail(QStringLiteral("--probe-timeout belongs to 'scan --stations'"), helpHintFor(QStringLiteral("scan")));
        const auto ms = p.whole(QStringLiteral("--probe-timeout"), values.value(QStringLiteral("probe-timeout")), 1, 60000);
        if (!ms)
            return false;
        inv.probeTimeoutMs = int(*ms);
    }
    if (!values.contains(QStringLiteral("stations")))
        return true;
    const QString text = values.value(QStringLiteral("stations"));
    const StationList::Result list = StationList::parse(text);
    if (!list.stations)
        return p.fail(QStringLiteral("--stations '%1': %2").arg(text, list.error),
                      QStringLiteral("give addresses and ranges separated by commas, like 3,7,9 or 1-247"));
    inv.stations = *list.stations;
    if (values.contains(QStringLiteral("station")))
        return p.fail(QStringLiteral("give either --station N or --stations LIST, not both"), helpHintFor(inv.commandName));
    // One address for a whole bus would put every module at it.
    if (values.contains(QStringLiteral("station-to")) || values.contains(QStringLiteral("with-station")))
        return p.fail(QStringLiteral("--stations cannot go with --station-to or --with-station: every module would "
                                     "get the same address"),
                      QStringLiteral("set each module's address on its own with --station N --station-to M"));
    if (inv.action == A::Apply && inv.dryRun)
        return p.fail(QStringLiteral("--dry-run shows the frames for one station"),
                      QStringLiteral("give --station N with --dry-run"));
    if (!inv.port)
        return p.fail(QStringLiteral("'%1 --stations' needs a port").arg(inv.commandName),
                      QStringLiteral("add --port COMn or --port /dev/ttyUSB0; 'kt22ctl scan' finds the ports with a module"));
    return true;
}

} // namespace

QStringList CommandLine::optionNames()
{
    QStringList names;
    for (const KnownOption &known : Options)
        names.append(QLatin1String(known.name));
    return names;
}

QList<int> CommandLine::defaultScanRates()
{
    QList<int> rates;
    for (int code = 0; code < 32; ++code) {
        const int rate = ModuleSettings::baudRateForCode(code);
        if (rate > 0 && BaudToCode(rate) >= 0)
            rates.append(rate);
    }
    return rates;
}

CommandLine::Result CommandLine::parse(const QStringList &arguments)
{
    Parser p;
    Invocation &inv = p.inv;
    QStringList words;
    QHash<QString, QString> values;
    bool help = false;
    bool optionsEnded = false;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        if (optionsEnded) {
            words.append(a);
        } else if (a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (a == QLatin1String("-h")) {
            help = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            QString name = a.mid(2);
            std::optional<QString> value;
            if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
                value = name.mid(eq + 1);
                name.truncate(eq);
            }
            const KnownOption *known = findOption(name);
            if (!known) {
                p.fail(QStringLiteral("unknown option --%1").arg(name), HelpHint);
                return p.result;
            }
            if (!known->takesValue) {
                if (value) {
                    p.fail(QStringLiteral("option --%1 takes no value").arg(name), HelpHint);
                    return p.result;
                }
                if (name == QLatin1String("help"))
                    help = true;
                values.insert(name, QString());
                continue;
            }
            if (!value) {
                if (i + 1 >= arguments.size()) {
                    p.fail(QStringLiteral("option --%1 needs a value").arg(name), HelpHint);
                    return p.result;
                }
                value = arguments[++i];
            }
            values.insert(name, *value);
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1 && !looksLikeNegativeNumber(a)) {
            p.fail(QStringLiteral("unknown option %1").arg(a), HelpHint);
            return p.result;
        } else {
            words.append(a);
        }
    }

    // --version answers alone, whatever else the line holds.
    if (values.contains(QStringLiteral("version")) && !help) {
        inv.action = Invocation::Action::Version;
        p.result.invocation = inv;
        return p.result;
    }

    // Help for the program or for one command; nothing else is checked.
    const QString command = words.value(0).toLower();
    if (words.isEmpty() && !help)
        return p.failed(QStringLiteral("no command given"), HelpHint);
    if (help || command == QLatin1String("help")) {
        inv.action = Invocation::Action::Help;
        QStringList topic = words;
        if (command == QLatin1String("help"))
            topic.removeFirst();
        inv.helpTopic = topic.mid(0, 2).join(QLatin1Char(' ')).toLower();
        p.result.invocation = inv;
        return p.result;
    }

    // The command as typed, known before its options are checked, so that every refusal names it.
    inv.commandName = command;
    if ((command == QLatin1String("get") || command == QLatin1String("set") || command == QLatin1String("watch")) && words.size() > 1)
        inv.commandName += QLatin1Char(' ') + words.value(1).toLower();

    // Options shared by every command.
    if (values.contains(QStringLiteral("port"))) {
        inv.port = PortChoice::parse(values.value(QStringLiteral("port")));
        if (!inv.port)
            return p.failed(QStringLiteral("--port '%1' is neither a port number (COM1 … COM100), a device path nor a "
                                            "network address (tcp://HOST[:PORT], rtu+tcp://HOST:PORT)")
                              .arg(values.value(QStringLiteral("port"))),
                          QStringLiteral("'kt22ctl ports' lists the ports"));
    }
    if (values.contains(QStringLiteral("baud"))) {
        const QString text = values.value(QStringLiteral("baud"));
        const auto rate = parseWholeNumber(text, 1, 10000000);
        if (!rate || BaudToCode(int(*rate)) < 0)
            return p.failed(QStringLiteral("the PC side cannot use --baud %1").arg(text),
                          QStringLiteral("use one of %1").arg(pcRateList()));
        inv.line.baud = int(*rate);
    }
    if (values.contains(QStringLiteral("parity"))) {
        const QString text = values.value(QStringLiteral("parity")).trimmed().toLower();
        if (text == QLatin1String("none"))
            inv.line.parity = SerialPortLink::Parity::None;
        else if (text == QLatin1String("odd"))
            inv.line.parity = SerialPortLink::Parity::Odd;
        else if (text == QLatin1String("even"))
            inv.line.parity = SerialPortLink::Parity::Even;
        else
            return p.failed(QStringLiteral("--parity '%1' is not a parity").arg(values.value(QStringLiteral("parity"))),
                          QStringLiteral("use --parity none, odd or even"));
    }
    if (values.contains(QStringLiteral("stop"))) {
        const auto stop = p.whole(QStringLiteral("--stop"), values.value(QStringLiteral("stop")), 1, 2);
        if (!stop)
            return p.result;
        inv.line.stopBits = int(*stop);
    }
    if (values.contains(QStringLiteral("station"))) {
        const auto station = p.whole(QStringLiteral("--station"), values.value(QStringLiteral("station")), 0, 255);
        if (!station)
            return p.result;
        inv.station = int(*station);
    }
    if (values.contains(QStringLiteral("timeout"))) {
        const auto ms = p.whole(QStringLiteral("--timeout"), values.value(QStringLiteral("timeout")), 1, 60000);
        if (!ms)
            return p.result;
        inv.timeoutMs = int(*ms);
        inv.timeoutGiven = true;
    }
    if (values.contains(QStringLiteral("retries"))) {
        const auto n = p.whole(QStringLiteral("--retries"), values.value(QStringLiteral("retries")), 0, 10);
        if (!n)
            return p.result;
        inv.retries = int(*n);
    }
    if (values.contains(QStringLiteral("collision-ms"))) {
        const auto ms = p.whole(QStringLiteral("--collision-ms"), values.value(QStringLiteral("collision-ms")), 0,
                                MasterLink::MaxCollisionMs);
        if (!ms)
            return p.result;
        inv.collisionMs = int(*ms);
    }
    inv.trace = values.contains(QStringLiteral("trace"));
    inv.json = values.contains(QStringLiteral("json"));
    inv.noOpen = values.contains(QStringLiteral("no-open"));
    inv.inputRegisters = values.contains(QStringLiteral("input"));
    const bool unitGiven = values.contains(QStringLiteral("unit"));
    if (unitGiven) {
        const auto unit = outputUnitFromName(values.value(QStringLiteral("unit")));
        if (!unit)
            return p.failed(QStringLiteral("--unit '%1' is not a unit").arg(values.value(QStringLiteral("unit"))),
                          QStringLiteral("use --unit raw, V or mA"));
        inv.unit = *unit;
    }
    for (const char *guardOption : {"restart-guard", "reset-guard"}) {
        const QString key = QLatin1String(guardOption);
        if (!values.contains(key))
            continue;
        const auto guard = parseWord(values.value(key));
        if (!guard)
            return p.failed(QStringLiteral("--%1 '%2' is not a 16-bit value").arg(key, values.value(key)),
                          QStringLiteral("give it in decimal (0 … 65535) or hexadecimal (0x0000 … 0xFFFF)"));
        (key == QLatin1String("restart-guard") ? inv.restartGuard : inv.resetGuard) = *guard;
    }
    inv.scanRates = defaultScanRates();
    if (values.contains(QStringLiteral("rates"))) {
        const QString text = values.value(QStringLiteral("rates"));
        const auto list = initArr_Long(text);
        bool ok = list.has_value() && !list->isEmpty();
        if (ok) {
            for (qint32 rate : *list)
                ok = ok && BaudToCode(rate) >= 0;
        }
        if (!ok)
            return p.failed(QStringLiteral("--rates '%1' is not a list of rates the PC side can use").arg(text),
                          QStringLiteral("give rates separated by commas, like 9600,19200, from %1").arg(pcRateList()));
        inv.scanRates = QList<int>(list->begin(), list->end());
        inv.ratesGiven = true;
    }

    if (values.contains(QStringLiteral("exclude"))) {
        const QString text = values.value(QStringLiteral("exclude"));
        for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!piece.trimmed().isEmpty())
                inv.exclude.append(piece.trimmed());
        }
        if (inv.exclude.isEmpty())
            return p.failed(QStringLiteral("--exclude '%1' names no port").arg(text),
                          QStringLiteral("give ports separated by commas: COMn, device paths or patterns like /dev/ttyS*"));
    }

    // The command and its arguments.
    using A = Invocation::Action;
    const QString target = words.value(1).toLower();
    QStringList args = words.mid(1);
    inv.commandName = command;
    auto expectArgs = [&](qsizetype minimum, qsizetype maximum, const QString &what) {
        if (args.size() < minimum)
            return p.fail(QStringLiteral("'%1' needs %2").arg(inv.commandName, what), helpHintFor(inv.commandName));
        if (maximum >= 0 && args.size() > maximum)
            return p.fail(QStringLiteral("too many arguments for '%1': %2").arg(inv.commandName, args.mid(maximum).join(QLatin1Char(' '))),
                          helpHintFor(inv.commandName));
        return true;
    };
    // read REG [COUNT], also watched: the first register and the count.
    auto registerRange = [&] {
        if (!expectArgs(1, 2, QStringLiteral("a register")))
            return false;
        const auto reg = parseWord(args[0]);
        if (!reg)
            return p.fail(QStringLiteral("'%1' is not a register number").arg(args[0]),
                          QStringLiteral("give it in decimal (0 … 65535) or hexadecimal (0x01A4)"));
        inv.reg = *reg;
        if (args.size() > 1) {
            const auto n = p.whole(QStringLiteral("COUNT"), args[1], 1, ModbusRequest::MaxReadCount);
            if (!n)
                return false;
            inv.count = int(*n);
        }
        if (int(inv.reg) + inv.count - 1 > 0xFFFF)
            return p.fail(QStringLiteral("%1 registers from %2 run past register 65535").arg(inv.count).arg(inv.reg),
                          QStringLiteral("read fewer registers"));
        return true;
    };

    if (command == QLatin1String("ports") || command == QLatin1String("info") || command == QLatin1String("restart")
        || command == QLatin1String("reset") || command == QLatin1String("scan")) {
        inv.action = command == QLatin1String("ports")     ? A::Ports
                     : command == QLatin1String("info")    ? A::Info
                     : command == QLatin1String("restart") ? A::Restart
                     : command == QLatin1String("reset")   ? A::Reset
                                                           : A::Scan;
        if (!expectArgs(0, 0, QString()))
            return p.result;
    } else if (command == QLatin1String("get") || command == QLatin1String("set")) {
        const bool set = command == QLatin1String("set");
        static const QStringList getTargets = {QStringLiteral("output"), QStringLiteral("power-on"), QStringLiteral("calibration"),
                                               QStringLiteral("station"), QStringLiteral("baud"), QStringLiteral("parity"),
                                               QStringLiteral("stop"), QStringLiteral("id")};
        const QStringList targets = set ? getTargets.mid(0, 7) : getTargets;
        if (target.isEmpty() || !targets.contains(target))
            return p.failed(target.isEmpty() ? QStringLiteral("'%1' needs what to %1").arg(command)
                                            : QStringLiteral("'%1 %2' is not a command").arg(command, words.value(1)),
                          QStringLiteral("%1 takes one of: %2").arg(command, targets.join(QStringLiteral(", "))));
        inv.commandName = command + QLatin1Char(' ') + target;
        args = words.mid(2);
        const bool channelTarget = target == QLatin1String("output") || target == QLatin1String("power-on")
                                   || target == QLatin1String("calibration");
        if (channelTarget) {
            if (!expectArgs(set ? 2 : 1, set ? 2 : 1, set ? QStringLiteral("a channel and a value") : QStringLiteral("a channel")))
                return p.result;
            if (!p.channel(args[0]))
                return p.result;
        } else if (!expectArgs(set ? 1 : 0, set ? 1 : 0, QStringLiteral("a value"))) {
            return p.result;
        }

        if (target == QLatin1String("output") || target == QLatin1String("power-on")) {
            const bool output = target == QLatin1String("output");
            inv.action = set ? (output ? A::SetOutput : A::SetPowerOn) : (output ? A::GetOutput : A::GetPowerOn);
            if (set && !p.outputValue(args[1], unitGiven, values.contains(QStringLiteral("allow-over-range"))))
                return p.result;
        } else if (target == QLatin1String("calibration")) {
            inv.action = set ? A::SetCalibration : A::GetCalibration;
            if (set) {
                inv.entry = calibrationEntryBytes(args[1]);
                if (!inv.entry.ok())
                    return p.failed(inv.entry.error() == EntryError::NotANumber
                                      ? QStringLiteral("'%1' is not a number").arg(args[1])
                                      : QStringLiteral("calibration %1 is out of range").arg(args[1]),
                                  QStringLiteral("give the trim as a number from -128 to 127"));
            }
        } else if (target == QLatin1String("station")) {
            inv.action = set ? A::SetStation : A::GetStation;
            if (set) {
                const auto station = parseWholeNumber(args[0], ModuleSettings::MinStation, ModuleSettings::MaxStation);
                if (!station)
                    return p.failed(QStringLiteral("'%1' is not a station address").arg(args[0]),
                                  QStringLiteral("give a whole number from %1 to %2")
                                      .arg(ModuleSettings::MinStation).arg(ModuleSettings::MaxStation));
                inv.settingValue = quint16(*station);
            }
        } else if (target == QLatin1String("baud")) {
            inv.action = set ? A::SetBaud : A::GetBaud;
            if (set) {
                const auto rate = parseWholeNumber(args[0], 1, 10000000);
                const auto code = rate ? ModuleSettings::codeForBaudRate(int(*rate)) : std::nullopt;
                // A rate the module knows but the PC side cannot use would leave the module out of reach.
                if (code && !CtlText::unreachableBaud(*code).isEmpty() && !values.contains(QStringLiteral("allow-unreachable")))
                    return p.failed(QStringLiteral("the PC side cannot use %1, so the module would be out of reach")
                                        .arg(CtlText::unreachableBaud(*code)),
                                    QStringLiteral("choose one of %1, or add --allow-unreachable to send it anyway")
                                        .arg(usableModuleRates()));
                if (!code)
                    return p.failed(QStringLiteral("the module has no rate '%1'").arg(args[0]),
                                  QStringLiteral("choose one of %1").arg(usableModuleRates()));
                inv.settingValue = quint16(*code);
            }
        } else if (target == QLatin1String("parity")) {
            inv.action = set ? A::SetParity : A::GetParity;
            if (set) {
                const QString v = args[0].trimmed().toLower();
                const int code = v == QLatin1String("none") ? 0 : v == QLatin1String("odd") ? 1 : v == QLatin1String("even") ? 2 : -1;
                if (code < 0)
                    return p.failed(QStringLiteral("'%1' is not a parity").arg(args[0]), QStringLiteral("use none, odd or even"));
                inv.settingValue = quint16(code);
            }
        } else if (target == QLatin1String("stop")) {
            inv.action = set ? A::SetStop : A::GetStop;
            if (set) {
                const auto v = parseNumber(args[0]);
                const int code = !v ? -1 : *v == 1.0 ? 0 : *v == 1.5 ? 1 : *v == 2.0 ? 2 : -1;
                if (code < 0)
                    return p.failed(QStringLiteral("'%1' is not a number of stop bits").arg(args[0]),
                                  QStringLiteral("use 1, 1.5 or 2"));
                if (!CtlText::unreachableStopBits(code).isEmpty() && !values.contains(QStringLiteral("allow-unreachable")))
                    return p.failed(QStringLiteral("the PC side cannot use %1, so the module would be out of reach after its "
                                                   "restart").arg(CtlText::unreachableStopBits(code)),
                                    QStringLiteral("use 1 or 2, or add --allow-unreachable to send it anyway"));
                inv.settingValue = quint16(code);
            }
        } else {
            inv.action = A::GetId;
        }
    } else if (command == QLatin1String("save") || command == QLatin1String("diff") || command == QLatin1String("apply")) {
        inv.action = command == QLatin1String("save") ? A::Save : command == QLatin1String("diff") ? A::Diff : A::Apply;
        if (!expectArgs(1, 1, QStringLiteral("a profile file")))
            return p.result;
        inv.profilePath = args[0];
        if (inv.profilePath.isEmpty())
            return p.failed(QStringLiteral("'%1' needs a profile file, not an empty name").arg(command), helpHintFor(command));
        inv.withOutputs = values.contains(QStringLiteral("with-outputs"));
        inv.withCalibration = values.contains(QStringLiteral("with-calibration"));
        inv.withStation = values.contains(QStringLiteral("with-station"));
        inv.allFields = values.contains(QStringLiteral("all"));
        inv.dryRun = values.contains(QStringLiteral("dry-run"));
        inv.restartAfter = values.contains(QStringLiteral("restart"));
        inv.allowOverRange = values.contains(QStringLiteral("allow-over-range"));
        inv.allowUnreachable = values.contains(QStringLiteral("allow-unreachable"));
        if (values.contains(QStringLiteral("station-to"))) {
            const auto station = parseWholeNumber(values.value(QStringLiteral("station-to")), ModuleSettings::MinStation,
                                                  ModuleSettings::MaxStation);
            if (!station)
                return p.failed(QStringLiteral("--station-to '%1' is not a station address").arg(values.value(QStringLiteral("station-to"))),
                                QStringLiteral("give a whole number from %1 to %2").arg(ModuleSettings::MinStation).arg(ModuleSettings::MaxStation));
            inv.stationTo = int(*station);
        }
    } else if (command == QLatin1String("line")) {
        inv.action = A::Line;
        if (!expectArgs(0, 0, QString()))
            return p.result;
        inv.profilePath = values.value(QStringLiteral("profile"));
        inv.reportPath = values.value(QStringLiteral("report"));
        if (inv.profilePath.isEmpty() || inv.reportPath.isEmpty())
            return p.failed(QStringLiteral("'line' needs --profile FILE and --report FILE.csv"), helpHintFor(command));
        if (values.contains(QStringLiteral("first-station"))) {
            const auto first = p.whole(QStringLiteral("--first-station"), values.value(QStringLiteral("first-station")),
                                       ModuleSettings::MinStation, ModuleSettings::MaxStation);
            if (!first)
                return p.result;
            inv.firstStation = int(*first);
        }
        if (values.contains(QStringLiteral("count"))) {
            const auto count = p.whole(QStringLiteral("--count"), values.value(QStringLiteral("count")), 1, 100000);
            if (!count)
                return p.result;
            inv.lineCount = int(*count);
        }
        inv.withCalibration = values.contains(QStringLiteral("with-calibration"));
        inv.withOutputs = values.contains(QStringLiteral("with-outputs"));
        inv.allowOverRange = values.contains(QStringLiteral("allow-over-range"));
        inv.allowUnreachable = values.contains(QStringLiteral("allow-unreachable"));
        QString hint;
        if (const QString error = inv.loop.read(command, values, hint); !error.isEmpty())
            return p.failed(error, hint);
        if (inv.loop.lineLoopCheck && (!unitGiven || inv.unit == OutputUnit::Raw))
            return p.failed(QStringLiteral("'line --loop-check' needs --unit mA or --unit V"),
                            QStringLiteral("give the unit the meter measures in"));
    } else if (command == QLatin1String("loopcheck") || command == QLatin1String("calibrate")) {
        const bool check = command == QLatin1String("loopcheck");
        inv.action = check ? A::LoopCheck : A::Calibrate;
        if (!expectArgs(check ? 0 : 1, check ? 0 : 1, QStringLiteral("a channel")))
            return p.result;
        if (!check && !p.channel(args[0]))
            return p.result;
        // A loop check compares physical values: the unit is the one the meter reads.
        if (!unitGiven || inv.unit == OutputUnit::Raw)
            return p.failed(QStringLiteral("'%1' needs --unit mA or --unit V").arg(command),
                            QStringLiteral("give the unit the meter measures in"));
        QString hint;
        if (const QString error = inv.loop.read(command, values, hint); !error.isEmpty())
            return p.failed(error, hint);
        if (!check)
            inv.loop.channels = {inv.channel};
    } else if (command == QLatin1String("watch")) {
        inv.action = A::Watch;
        using W = Invocation::WatchTarget;
        static const QStringList watchTargets = {QStringLiteral("outputs"), QStringLiteral("power-on"), QStringLiteral("line"),
                                                 QStringLiteral("read")};
        if (!watchTargets.contains(target))
            return p.failed(target.isEmpty() ? QStringLiteral("'watch' needs what to watch")
                                             : QStringLiteral("'watch %1' is not a command").arg(words.value(1)),
                            QStringLiteral("watch takes one of: outputs, power-on, line, read REG [COUNT]"));
        inv.watchTarget = target == QLatin1String("outputs")    ? W::Outputs
                          : target == QLatin1String("power-on") ? W::PowerOn
                          : target == QLatin1String("line")     ? W::LineSettings
                                                                : W::Registers;
        inv.commandName = command + QLatin1Char(' ') + target;
        args = words.mid(2);
        if (inv.watchTarget != W::Registers && !expectArgs(0, 0, QString()))
            return p.result;
        if (values.contains(QStringLiteral("interval"))) {
            const auto ms = p.whole(QStringLiteral("--interval"), values.value(QStringLiteral("interval")), 10, 3600000);
            if (!ms)
                return p.result;
            inv.intervalMs = int(*ms);
        }
        if (inv.watchTarget == W::Registers && !registerRange())
            return p.result;
        if (unitGiven && inv.watchTarget != W::Outputs && inv.watchTarget != W::PowerOn)
            return p.failed(QStringLiteral("option --unit does not apply to 'watch %1'").arg(target), helpHintFor(command));
        if (inv.inputRegisters && inv.watchTarget != W::Registers)
            return p.failed(QStringLiteral("option --input does not apply to 'watch %1'").arg(target), helpHintFor(command));
    } else if (command == QLatin1String("read")) {
        inv.action = A::Read;
        if (!registerRange())
            return p.result;
    } else if (command == QLatin1String("write")) {
        inv.action = A::Write;
        if (!expectArgs(2, 1 + ModbusRequest::MaxWriteCount, QStringLiteral("a register and at least one value")))
            return p.result;
        const auto reg = parseWord(args[0]);
        if (!reg)
            return p.failed(QStringLiteral("'%1' is not a register number").arg(args[0]),
                          QStringLiteral("give it in decimal (0 … 65535) or hexadecimal (0x01A4)"));
        inv.reg = *reg;
        for (const QString &text : args.mid(1)) {
            std::optional<quint16> word = parseWord(text);
            if (!word) {
                // A signed value goes out in two's complement.
                if (const auto negative = parseWholeNumber(text, -32768, -1))
                    word = quint16(qint16(*negative));
            }
            if (!word)
                return p.failed(QStringLiteral("'%1' is not a 16-bit value").arg(text),
                              QStringLiteral("give values from -32768 to 65535, or 0x0000 … 0xFFFF"));
            inv.values.append(*word);
        }
        inv.count = int(inv.values.size());
        if (int(inv.reg) + inv.count - 1 > 0xFFFF)
            return p.failed(QStringLiteral("%1 values from register %2 run past register 65535").arg(inv.count).arg(inv.reg),
                          QStringLiteral("write fewer values"));
    } else {
        return p.failed(QStringLiteral("'%1' is not a command").arg(words.value(0)), HelpHint);
    }

    // Options that belong to some commands only.
    const QList<CommandOption> commandOptions = {
        {"unit", {A::GetOutput, A::GetPowerOn, A::SetOutput, A::SetPowerOn, A::LoopCheck, A::Calibrate, A::Line, A::Watch}},
        {"allow-over-range", {A::SetOutput, A::SetPowerOn, A::Apply, A::Line}},
        {"allow-unreachable", {A::SetBaud, A::SetStop, A::Apply, A::Line}},
        {"input", {A::Read, A::Watch}},
        {"interval", {A::Watch}},
        {"no-open", {A::Ports}},
        {"rates", {A::Scan, A::Line}},
        {"exclude", {A::Ports, A::Scan}},
        {"profile", {A::Line}},
        {"first-station", {A::Line}},
        {"report", {A::Line, A::LoopCheck}},
        {"channels", {A::LoopCheck, A::Line}},
        {"points", {A::LoopCheck, A::Line}},
        {"tolerance", {A::LoopCheck, A::Calibrate, A::Line}},
        {"settle", {A::LoopCheck, A::Calibrate, A::Line}},
        {"meter", {A::LoopCheck, A::Calibrate, A::Line}},
        {"meter-timeout", {A::LoopCheck, A::Calibrate, A::Line}},
        {"csv", {A::LoopCheck}},
        {"operator", {A::LoopCheck, A::Line}},
        {"leave-at-last-point", {A::LoopCheck}},
        {"loop-check", {A::Line}},
        {"report-dir", {A::Line}},
        {"count", {A::Line}},
        {"restart-guard", {A::Restart, A::Apply, A::Line}},
        {"with-outputs", {A::Save, A::Diff, A::Apply, A::Line}},
        {"with-calibration", {A::Diff, A::Apply, A::Line}},
        {"with-station", {A::Diff, A::Apply}},
        {"station-to", {A::Diff, A::Apply}},
        {"all", {A::Apply}},
        {"dry-run", {A::Apply}},
        {"restart", {A::Apply}},
        {"reset-guard", {A::Reset}},
        {"stations", {A::Scan, A::Save, A::Diff, A::Apply, A::Watch}},
        {"probe-timeout", {A::Scan}},
    };
    for (const CommandOption &o : commandOptions) {
        if (values.contains(QLatin1String(o.option)) && !o.actions.contains(inv.action))
            return p.failed(QStringLiteral("option --%1 does not apply to '%2'").arg(QLatin1String(o.option), inv.commandName),
                          helpHintFor(inv.commandName));
    }
    if (!parseStations(p, values))
        return p.result;
    if (inv.needsPort() && !inv.port)
        return p.failed(QStringLiteral("'%1' needs a port").arg(inv.commandName),
                      QStringLiteral("add --port COMn or --port /dev/ttyUSB0; 'kt22ctl ports' lists the ports, 'kt22ctl scan' finds the module"));

    p.result.invocation = inv;
    return p.result;
}
