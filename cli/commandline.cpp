#include "commandline.h"

#include "ctltext.h"
#include "modbusrequest.h"
#include "optionvalue.h"
#include "stationlist.h"
#include "module/modulesettings.h"
#include "module/registermap.h"

#include "codec/hextext.h"
#include "codec/number.h"
#include "settings/toolsettings.h"
#include "records/recordtarget.h"
#include "serial/global.h"

#include <QHash>
#include <QRegularExpression>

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
    {"collision-ms", true}, {"echo", false}, {"allow-unreachable", false},
    // loopcheck, calibrate, line --loop-check
    {"channels", true}, {"points", true}, {"tolerance", true}, {"settle", true}, {"meter", true},
    {"meter-timeout", true}, {"csv", true}, {"operator", true}, {"leave-at-last-point", false},
    {"loop-check", false}, {"report-dir", true},
    {"tag", true}, {"customer", true}, {"site", true}, {"reference", true}, {"reference-due", true},
    {"allow-expired-reference", false},
    // several stations on one bus
    {"stations", true}, {"probe-timeout", true},
    // run records
    {"records", true}, {"module", true}, {"since", true}, {"result", true}, {"force", false},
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

// Edit distance with adjacent transpositions ("gte" is one step from "get").
int editDistance(const QString &a, const QString &b)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    QList<QList<int>> d(n + 1, QList<int>(m + 1, 0));
    for (qsizetype i = 0; i <= n; ++i)
        d[i][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][j] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = qMin(qMin(d[i - 1][j] + 1, d[i][j - 1] + 1), d[i - 1][j - 1] + cost);
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = qMin(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

// The known names closest to a mistyped word, when they are close: one edit for a word of up to
// four letters, two for a longer one. Empty when nothing is that close.
QStringList closeNames(const QString &typed, const QStringList &names)
{
    const QString word = typed.toLower();
    const int limit = word.size() <= 4 ? 1 : 2;
    int best = limit + 1;
    QStringList found;
    for (const QString &name : names) {
        const int d = editDistance(word, name);
        if (d < best) {
            best = d;
            found = {name};
        } else if (d == best && !found.contains(name)) {
            found.append(name);
        }
    }
    return best <= limit ? found : QStringList();
}

// "did you mean 'get'? " (or "'get' or 'set'"), in front of a hint; empty when no name is close.
QString didYouMean(const QString &typed, const QStringList &names, const QString &prefix = QString())
{
    QStringList quoted;
    for (const QString &name : closeNames(typed, names))
        quoted.append(QStringLiteral("'%1%2'").arg(prefix, name));
    if (quoted.isEmpty())
        return QString();
    return QStringLiteral("did you mean %1? ").arg(quoted.join(QStringLiteral(" or ")));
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

using A = Invocation::Action;
using OptionValue::Refusal;

// One run's words and options as they are read: the invocation being filled, the refusal (the
// first problem found), and a helper per kind of value.
struct Parser
{
    CommandLine::Result result;
    Invocation inv;
    QStringList words;                // the command, its target and arguments, in order
    QHash<QString, QString> values;   // option name (without "--") to value; flags hold ""
    bool help = false;
    QString target;                   // the second word, in lower case: what get, set and watch act on
    QStringList args;                 // the command's arguments (after the target for get, set, watch)
    bool unitGiven = false;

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

    bool fail(const Refusal &refusal) { return fail(refusal.error, refusal.hint); }

    bool has(const char *name) const { return values.contains(QLatin1String(name)); }
    QString value(const char *name) const { return values.value(QLatin1String(name)); }
    static QString label(const char *name) { return QStringLiteral("--") + QLatin1String(name); }

    // Splits the arguments into words and options; false on an unknown option or a missing value.
    bool split(const QStringList &arguments);

    // ---- Option kinds. Each reads option `name` when the line has it, stores the value in `into`
    // and returns false with the refusal when the value is not of its kind.

    // `read` is one of OptionValue's readers, bound to its range.
    template<typename T, typename Read>
    bool option(const char *name, T &into, Read read)
    {
        if (!has(name))
            return true;
        Refusal refusal;
        const auto v = read(label(name), value(name), refusal);
        if (!v)
            return fail(refusal);
        into = *v;
        return true;
    }

    template<typename T>
    bool whole(const char *name, qint64 minimum, qint64 maximum, T &into)
    {
        return option(name, into, [&](const QString &l, const QString &t, Refusal &r) {
            const auto v = OptionValue::whole(l, t, minimum, maximum, r);
            return v ? std::optional<T>(T(*v)) : std::nullopt;
        });
    }

    bool milliseconds(const char *name, int minimum, int maximum, int &into)
    {
        return option(name, into, [&](const QString &l, const QString &t, Refusal &r) { return OptionValue::milliseconds(l, t, minimum, maximum, r); });
    }

    template<typename T>
    bool station(const char *name, int minimum, int maximum, T &into)
    {
        return option(name, into, [&](const QString &l, const QString &t, Refusal &r) { return OptionValue::station(l, t, minimum, maximum, r); });
    }

    bool word(const char *name, std::optional<quint16> &into)
    {
        return option(name, into, [](const QString &l, const QString &t, Refusal &r) { return OptionValue::word(l, t, r); });
    }

    // Options that name a file: given, they name one.
    bool fileNames(std::initializer_list<const char *> names)
    {
        for (const char *name : names) {
            Refusal refusal;
            if (has(name) && !OptionValue::fileName(label(name), value(name), helpHintFor(inv.commandName), refusal))
                return fail(refusal);
        }
        return true;
    }

    // --port: COMn, a device path or a network address.
    bool port()
    {
        if (!has("port"))
            return true;
        QString refusal;
        inv.port = PortChoice::parse(value("port"), &refusal);
        if (!inv.port && !refusal.isEmpty())
            return fail(QStringLiteral("--port: %1").arg(refusal), QStringLiteral("'kt22ctl ports' lists the ports"));
        if (!inv.port)
            return fail(QStringLiteral("--port '%1' is neither a port number (COM1 … COM100), a device path nor a "
                                       "network address (tcp://HOST[:PORT], rtu+tcp://HOST:PORT)")
                            .arg(value("port")),
                        QStringLiteral("'kt22ctl ports' lists the ports"));
        return true;
    }

    // --baud: a rate the PC side can use.
    bool pcRate()
    {
        return option("baud", inv.line.baud, [](const QString &, const QString &text, Refusal &refusal) -> std::optional<int> {
            const auto rate = parseWholeNumber(text, 1, 10000000);
            if (rate && BaudToCode(int(*rate)) >= 0)
                return int(*rate);
            refusal = {QStringLiteral("the PC side cannot use --baud %1").arg(text), QStringLiteral("use one of %1").arg(pcRateList())};
            return std::nullopt;
        });
    }

    // --rates: a list of rates the PC side can use.
    bool pcRates()
    {
        inv.scanRates = CommandLine::defaultScanRates();
        if (!has("rates"))
            return true;
        const QString text = value("rates");
        const auto list = initArr_Long(text);
        bool ok = list.has_value() && !list->isEmpty();
        if (ok) {
            for (qint32 rate : *list)
                ok = ok && BaudToCode(rate) >= 0;
        }
        if (!ok)
            return fail(QStringLiteral("--rates '%1' is not a list of rates the PC side can use").arg(text),
                        QStringLiteral("give rates separated by commas, like 9600,19200, from %1").arg(pcRateList()));
        inv.scanRates = QList<int>(list->begin(), list->end());
        inv.ratesGiven = true;
        return true;
    }

    // --parity: a parity by the register map's names.
    bool parity()
    {
        return option("parity", inv.line.parity, [](const QString &, const QString &text, Refusal &refusal) -> std::optional<SerialPortLink::Parity> {
            if (const auto code = RegisterMap::parityCode(text))
                return SerialPortLink::Parity(*code);
            refusal = {QStringLiteral("--parity '%1' is not a parity").arg(text), QStringLiteral("use --parity none, odd or even")};
            return std::nullopt;
        });
    }

    // --unit: raw, V or mA.
    bool unit()
    {
        unitGiven = has("unit");
        return option("unit", inv.unit, [](const QString &, const QString &text, Refusal &refusal) {
            const auto unit = outputUnitFromName(text);
            if (!unit)
                refusal = {QStringLiteral("--unit '%1' is not a unit").arg(text), QStringLiteral("use --unit raw, V or mA")};
            return unit;
        });
    }

    // --exclude: ports separated by commas.
    bool portList()
    {
        if (!has("exclude"))
            return true;
        const QString text = value("exclude");
        for (const QString &piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!piece.trimmed().isEmpty())
                inv.exclude.append(piece.trimmed());
        }
        if (inv.exclude.isEmpty())
            return fail(QStringLiteral("--exclude '%1' names no port").arg(text),
                        QStringLiteral("give ports separated by commas: COMn, device paths or patterns like /dev/ttyS*"));
        return true;
    }

    // --stations: addresses and ranges.
    bool stationList()
    {
        return option("stations", inv.stations, [](const QString &, const QString &text, Refusal &refusal) {
            const StationList::Result list = StationList::parse(text);
            if (!list.stations)
                refusal = {QStringLiteral("--stations '%1': %2").arg(text, list.error),
                           QStringLiteral("give addresses and ranges separated by commas, like 3,7,9 or 1-247")};
            return list.stations;
        });
    }

    // ---- Arguments.

    bool expectArgs(qsizetype minimum, qsizetype maximum, const QString &what)
    {
        if (args.size() < minimum)
            return fail(QStringLiteral("'%1' needs %2").arg(inv.commandName, what), helpHintFor(inv.commandName));
        if (maximum >= 0 && args.size() > maximum)
            return fail(QStringLiteral("too many arguments for '%1': %2").arg(inv.commandName, args.mid(maximum).join(QLatin1Char(' '))),
                        helpHintFor(inv.commandName));
        return true;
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

    // A register number, in decimal or 0x hexadecimal.
    bool registerNumber(const QString &text)
    {
        const auto reg = parseWord(text);
        if (!reg)
            return fail(QStringLiteral("'%1' is not a register number").arg(text),
                        QStringLiteral("give it in decimal (0 … 65535) or hexadecimal (0x01A4)"));
        inv.reg = *reg;
        return true;
    }

    // read REG [COUNT], also watched: the first register and the count (the arguments are counted).
    bool registerRange()
    {
        if (!registerNumber(args[0]))
            return false;
        if (args.size() > 1) {
            Refusal refusal;
            const auto n = OptionValue::whole(QStringLiteral("COUNT"), args[1], 1, ModbusRequest::MaxReadCount, refusal);
            if (!n)
                return fail(refusal);
            inv.count = int(*n);
        }
        if (int(inv.reg) + inv.count - 1 > 0xFFFF)
            return fail(QStringLiteral("%1 registers from %2 run past register 65535").arg(inv.count).arg(inv.reg),
                        QStringLiteral("read fewer registers"));
        return true;
    }

    // An output or power-on value: a number with an optional unit behind it ("5V", "12 mA", "2000").
    bool outputValue(const QString &text)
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
        if (inv.entry.value() > OutputFullScaleRaw && !has("allow-over-range"))
            return fail(QStringLiteral("%1 is above full scale (raw %2 > %3)").arg(text).arg(inv.entry.value()).arg(OutputFullScaleRaw),
                        QStringLiteral("give a value from %1, or add --allow-over-range to send it anyway").arg(range));
        return true;
    }
};

bool Parser::split(const QStringList &arguments)
{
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
            std::optional<QString> given;
            if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
                given = name.mid(eq + 1);
                name.truncate(eq);
            }
            const KnownOption *known = findOption(name);
            if (!known) {
                QStringList names;
                for (const KnownOption &o : Options)
                    names.append(QLatin1String(o.name));
                return fail(QStringLiteral("unknown option --%1").arg(name),
                            didYouMean(name, names, QStringLiteral("--")) + HelpHint);
            }
            if (!known->takesValue) {
                if (given)
                    return fail(QStringLiteral("option --%1 takes no value").arg(name), HelpHint);
                if (name == QLatin1String("help"))
                    help = true;
                values.insert(name, QString());
                continue;
            }
            if (!given) {
                if (i + 1 >= arguments.size())
                    return fail(QStringLiteral("option --%1 needs a value").arg(name), HelpHint);
                given = arguments[++i];
            }
            values.insert(name, *given);
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1 && !looksLikeNegativeNumber(a)) {
            return fail(QStringLiteral("unknown option %1").arg(a), HelpHint);
        } else {
            words.append(a);
        }
    }
    return true;
}

// ---- Options that every command reads, one per line, in the order they are checked.
bool readSharedOptions(Parser &p)
{
    Invocation &inv = p.inv;
    inv.timeoutGiven = p.has("timeout");
    inv.trace = p.has("trace");
    inv.json = p.has("json");
    inv.noOpen = p.has("no-open");
    inv.inputRegisters = p.has("input");
    inv.echo = p.has("echo");
    return p.port()
           && p.pcRate()
           && p.parity()
           && p.whole("stop", 1, 2, inv.line.stopBits)
           && p.station("station", 0, 255, inv.station)
           && p.milliseconds("timeout", 1, 60000, inv.timeoutMs)
           && p.whole("retries", 0, 10, inv.retries)
           && p.milliseconds("collision-ms", 0, MasterLink::MaxCollisionMs, inv.collisionMs)
           && p.unit()
           && p.word("restart-guard", inv.restartGuard)
           && p.word("reset-guard", inv.resetGuard)
           && p.pcRates()
           && p.portList();
}

// ---- get and set: what they act on, and how set reads its value (args: the target's arguments).

bool setOutput(Parser &p)
{
    return p.outputValue(p.args[1]);
}

bool setCalibration(Parser &p)
{
    Invocation &inv = p.inv;
    // A trim is a whole number of steps: 1.5 is no trim (rounded, it would write a value that was
    // not given).
    static const QRegularExpression whole(QStringLiteral("^[-+]?[0-9]+$"));
    if (!whole.match(p.args[1].trimmed()).hasMatch() && parseNumber(p.args[1]))
        return p.fail(QStringLiteral("calibration %1 is not a whole number").arg(p.args[1]),
                      QStringLiteral("a trim is a whole number of steps from -128 to 127; nothing was sent"));
    inv.entry = calibrationEntryBytes(p.args[1]);
    if (!inv.entry.ok())
        return p.fail(inv.entry.error() == EntryError::NotANumber ? QStringLiteral("'%1' is not a number").arg(p.args[1])
                                                                  : QStringLiteral("calibration %1 is out of range").arg(p.args[1]),
                      QStringLiteral("give the trim as a number from -128 to 127"));
    return true;
}

bool setStation(Parser &p)
{
    Refusal refusal;
    const auto station = OptionValue::station(QString(), p.args[0], ModuleSettings::MinStation, ModuleSettings::MaxStation, refusal);
    if (!station)
        return p.fail(refusal);
    p.inv.settingValue = quint16(*station);
    return true;
}

bool setBaud(Parser &p)
{
    const QString &text = p.args[0];
    const auto rate = parseWholeNumber(text, 1, 10000000);
    const auto code = rate ? ModuleSettings::codeForBaudRate(int(*rate)) : std::nullopt;
    // A rate the module knows but the PC side cannot use would leave the module out of reach.
    if (code && !CtlText::unreachableBaud(*code).isEmpty() && !p.has("allow-unreachable"))
        return p.fail(QStringLiteral("the PC side cannot use %1, so the module would be out of reach").arg(CtlText::unreachableBaud(*code)),
                      QStringLiteral("choose one of %1, or add --allow-unreachable to send it anyway").arg(usableModuleRates()));
    if (!code)
        return p.fail(QStringLiteral("the module has no rate '%1'").arg(text), QStringLiteral("choose one of %1").arg(usableModuleRates()));
    p.inv.settingValue = quint16(*code);
    return true;
}

bool setParity(Parser &p)
{
    const auto code = RegisterMap::parityCode(p.args[0]);
    if (!code)
        return p.fail(QStringLiteral("'%1' is not a parity").arg(p.args[0]), QStringLiteral("use none, odd or even"));
    p.inv.settingValue = quint16(*code);
    return true;
}

bool setStop(Parser &p)
{
    const auto bits = parseNumber(p.args[0]);
    const auto code = bits ? RegisterMap::stopBitsCode(*bits) : std::nullopt;
    if (!code)
        return p.fail(QStringLiteral("'%1' is not a number of stop bits").arg(p.args[0]), QStringLiteral("use 1, 1.5 or 2"));
    if (!CtlText::unreachableStopBits(*code).isEmpty() && !p.has("allow-unreachable"))
        return p.fail(QStringLiteral("the PC side cannot use %1, so the module would be out of reach after its restart")
                          .arg(CtlText::unreachableStopBits(*code)),
                      QStringLiteral("use 1 or 2, or add --allow-unreachable to send it anyway"));
    p.inv.settingValue = quint16(*code);
    return true;
}

struct Target
{
    const char *name;
    A get;
    std::optional<A> set;  // none: only read
    bool channel;          // the target takes a channel (before the value of set)
    bool (*readValue)(Parser &);
};

const Target GetSetTargets[] = {
    {"output", A::GetOutput, A::SetOutput, true, setOutput},
    {"power-on", A::GetPowerOn, A::SetPowerOn, true, setOutput},
    {"calibration", A::GetCalibration, A::SetCalibration, true, setCalibration},
    {"station", A::GetStation, A::SetStation, false, setStation},
    {"baud", A::GetBaud, A::SetBaud, false, setBaud},
    {"parity", A::GetParity, A::SetParity, false, setParity},
    {"stop", A::GetStop, A::SetStop, false, setStop},
    {"id", A::GetId, std::nullopt, false, nullptr},
};

bool parseGetSet(Parser &p)
{
    Invocation &inv = p.inv;
    const QString command = inv.commandName;
    const bool set = command == QLatin1String("set");
    const Target *found = nullptr;
    QStringList names;
    for (const Target &t : GetSetTargets) {
        if (set && !t.set)
            continue;
        names.append(QLatin1String(t.name));
        if (p.target == QLatin1String(t.name))
            found = &t;
    }
    if (!found)
        return p.fail(p.target.isEmpty() ? QStringLiteral("'%1' needs what to %1").arg(command)
                                         : QStringLiteral("'%1 %2' is not a command").arg(command, p.words.value(1)),
                      didYouMean(p.target, names, command + QLatin1Char(' '))
                          + QStringLiteral("%1 takes one of: %2").arg(command, names.join(QStringLiteral(", "))));
    inv.commandName = command + QLatin1Char(' ') + p.target;
    p.args = p.words.mid(2);
    const int count = (found->channel ? 1 : 0) + (set ? 1 : 0);
    const QString what = found->channel ? (set ? QStringLiteral("a channel and a value") : QStringLiteral("a channel"))
                                        : QStringLiteral("a value");
    if (!p.expectArgs(count, count, what))
        return false;
    if (found->channel && !p.channel(p.args[0]))
        return false;
    inv.action = set ? *found->set : found->get;
    return !set || found->readValue(p);
}

// ---- The other commands that read more than their arguments.

// save, diff, apply PROFILE.
bool parseProfileCommand(Parser &p)
{
    Invocation &inv = p.inv;
    inv.profilePath = p.args[0];
    if (inv.profilePath.isEmpty())
        return p.fail(QStringLiteral("'%1' needs a profile file, not an empty name").arg(inv.commandName), helpHintFor(inv.commandName));
    inv.withOutputs = p.has("with-outputs");
    inv.withCalibration = p.has("with-calibration");
    inv.withStation = p.has("with-station");
    inv.allFields = p.has("all");
    inv.dryRun = p.has("dry-run");
    inv.restartAfter = p.has("restart");
    inv.allowOverRange = p.has("allow-over-range");
    inv.allowUnreachable = p.has("allow-unreachable");
    return p.station("station-to", ModuleSettings::MinStation, ModuleSettings::MaxStation, inv.stationTo);
}

bool parseLine(Parser &p)
{
    Invocation &inv = p.inv;
    if (!p.has("profile") || !p.has("report"))
        return p.fail(QStringLiteral("'line' needs --profile FILE and --report FILE.csv"), helpHintFor(inv.commandName));
    inv.profilePath = p.value("profile");
    inv.reportPath = p.value("report");
    if (!p.station("first-station", ModuleSettings::MinStation, ModuleSettings::MaxStation, inv.firstStation)
        || !p.whole("count", 1, 100000, inv.lineCount))
        return false;
    inv.withCalibration = p.has("with-calibration");
    inv.withOutputs = p.has("with-outputs");
    inv.allowOverRange = p.has("allow-over-range");
    inv.allowUnreachable = p.has("allow-unreachable");
    QString hint;
    if (const QString error = inv.loop.read(inv.commandName, p.values, hint); !error.isEmpty())
        return p.fail(error, hint);
    if (inv.loop.lineLoopCheck && (!p.unitGiven || inv.unit == OutputUnit::Raw))
        return p.fail(QStringLiteral("'line --loop-check' needs --unit mA or --unit V"), QStringLiteral("give the unit the meter measures in"));
    return true;
}

// loopcheck, calibrate CHANNEL.
bool parseLoopCheck(Parser &p)
{
    Invocation &inv = p.inv;
    const bool calibrate = inv.action == A::Calibrate;
    if (calibrate && !p.channel(p.args[0]))
        return false;
    // A loop check compares physical values: the unit is the one the meter reads.
    if (!p.unitGiven || inv.unit == OutputUnit::Raw)
        return p.fail(QStringLiteral("'%1' needs --unit mA or --unit V").arg(inv.commandName), QStringLiteral("give the unit the meter measures in"));
    QString hint;
    if (const QString error = inv.loop.read(inv.commandName, p.values, hint); !error.isEmpty())
        return p.fail(error, hint);
    if (calibrate)
        inv.loop.channels = {inv.channel};
    return true;
}

bool parseWatch(Parser &p)
{
    Invocation &inv = p.inv;
    using W = Invocation::WatchTarget;
    struct WatchTarget
    {
        const char *name;
        W target;
    };
    static constexpr WatchTarget Targets[] = {
        {"outputs", W::Outputs}, {"power-on", W::PowerOn}, {"line", W::LineSettings}, {"read", W::Registers}};
    const WatchTarget *found = nullptr;
    for (const WatchTarget &t : Targets) {
        if (p.target == QLatin1String(t.name))
            found = &t;
    }
    if (!found) {
        QStringList names;
        for (const WatchTarget &t : Targets)
            names.append(QLatin1String(t.name));
        return p.fail(p.target.isEmpty() ? QStringLiteral("'watch' needs what to watch")
                                         : QStringLiteral("'watch %1' is not a command").arg(p.words.value(1)),
                      didYouMean(p.target, names, QStringLiteral("watch "))
                          + QStringLiteral("watch takes one of: outputs, power-on, line, read REG [COUNT]"));
    }
    inv.watchTarget = found->target;
    inv.commandName += QLatin1Char(' ') + p.target;
    p.args = p.words.mid(2);
    const bool registers = inv.watchTarget == W::Registers;
    if (!registers && !p.expectArgs(0, 0, QString()))
        return false;
    if (!p.milliseconds("interval", 10, 3600000, inv.intervalMs))
        return false;
    if (registers && !(p.expectArgs(1, 2, QStringLiteral("a register")) && p.registerRange()))
        return false;
    if (p.unitGiven && inv.watchTarget != W::Outputs && inv.watchTarget != W::PowerOn)
        return p.fail(QStringLiteral("option --unit does not apply to 'watch %1'").arg(p.target), helpHintFor(QStringLiteral("watch")));
    if (inv.inputRegisters && !registers)
        return p.fail(QStringLiteral("option --input does not apply to 'watch %1'").arg(p.target), helpHintFor(QStringLiteral("watch")));
    return true;
}

bool parseRead(Parser &p)
{
    return p.registerRange();
}

bool parseWrite(Parser &p)
{
    Invocation &inv = p.inv;
    if (!p.registerNumber(p.args[0]))
        return false;
    for (const QString &text : p.args.mid(1)) {
        std::optional<quint16> word = parseWord(text);
        if (!word) {
            // A signed value goes out in two's complement.
            if (const auto negative = parseWholeNumber(text, -32768, -1))
                word = quint16(qint16(*negative));
        }
        if (!word)
            return p.fail(QStringLiteral("'%1' is not a 16-bit value").arg(text),
                          QStringLiteral("give values from -32768 to 65535, or 0x0000 … 0xFFFF"));
        inv.values.append(*word);
    }
    inv.count = int(inv.values.size());
    if (int(inv.reg) + inv.count - 1 > 0xFFFF)
        return p.fail(QStringLiteral("%1 values from register %2 run past register 65535").arg(inv.count).arg(inv.reg),
                      QStringLiteral("write fewer values"));
    return true;
}

// records: the filters.
bool parseRecords(Parser &p)
{
    Invocation &inv = p.inv;
    inv.recordsModule = p.value("module").trimmed();
    if (p.has("module") && inv.recordsModule.isEmpty())
        return p.fail(QStringLiteral("--module needs a module identifier"), QStringLiteral("give the identifier as 'kt22ctl get id' shows it"));
    if (p.has("since")) {
        const QString text = p.value("since").trimmed();
        const bool date = QDate::fromString(text, Qt::ISODate).isValid();
        const bool time = QDateTime::fromString(text, Qt::ISODateWithMs).isValid();
        if (!date && !time)
            return p.fail(QStringLiteral("--since '%1' is not a date").arg(text),
                          QStringLiteral("give the date as 2026-12-14 or a time as 2026-12-14T08:00:00Z"));
        inv.recordsSince = text;
    }
    if (p.has("result")) {
        inv.recordsResult = p.value("result").trimmed().toUpper();
        if (!QStringList{QStringLiteral("PASS"), QStringLiteral("FAIL"), QStringLiteral("INCOMPLETE"), QStringLiteral("INTERRUPTED")}.contains(inv.recordsResult))
            return p.fail(QStringLiteral("--result '%1' is not a result").arg(p.value("result")), QStringLiteral("use --result PASS, FAIL, INCOMPLETE or INTERRUPTED"));
    }
    inv.recordsCsv = p.value("csv");
    if (!p.args.isEmpty()) {
        bool ok = false;
        const qint64 id = p.args.size() == 2 ? p.args[1].trimmed().toLongLong(&ok) : 0;
        if (p.args[0] != QLatin1String("certificate") || !ok || id <= 0)
            return p.fail(QStringLiteral("'records %1' is not a records command").arg(p.args.join(QLatin1Char(' '))),
                          QStringLiteral("give 'records certificate N' with the number of a record, as 'records' lists it (#N)"));
        if (p.has("module") || p.has("since") || p.has("result") || p.has("csv") || inv.json)
            return p.fail(QStringLiteral("'records certificate N' takes no filter, --csv or --json"),
                          QStringLiteral("give only the record's number"));
        inv.recordsCertificate = id;
    }
    if (p.has("csv") && inv.json)
        return p.fail(QStringLiteral("give either --json or --csv FILE, not both"), helpHintFor(inv.commandName));
    return true;
}

// --records and --operator, for the commands that keep a record of their run.
bool parseRecordOptions(Parser &p)
{
    Invocation &inv = p.inv;
    inv.recordsGiven = p.has("records");
    inv.records = p.value("records");
    if (inv.recordsGiven) {
        const RecordTarget::Parsed target = RecordTarget::parse(inv.records, QStringLiteral("--records"));
        if (!target.target)
            return p.fail(target.error, target.hint);
        if (inv.records.trimmed().isEmpty())
            return p.fail(QStringLiteral("--records needs a file, postgresql://… or none"), helpHintFor(inv.commandName));
    }
    inv.operatorName = p.value("operator").trimmed();
    if (p.has("operator") && inv.operatorName.isEmpty())
        return p.fail(QStringLiteral("--operator needs a name"), helpHintFor(inv.commandName));
    inv.force = p.has("force");
    return true;
}

// ---- The commands.

// get, set and watch: the arguments follow a target ("get output 2"), counted by the parse function.
constexpr int ByTarget = -1;

struct Command
{
    const char *name;
    A action;                 // get, set, watch: the target decides
    int minArgs;              // the arguments after the command, or ByTarget
    int maxArgs;
    const char *arguments;    // what "'save' needs …" names
    bool (*parse)(Parser &);  // the arguments and the command's own options; nullptr: none
};

const Command Commands[] = {
    {"ports", A::Ports, 0, 0, "", nullptr},
    {"info", A::Info, 0, 0, "", nullptr},
    {"restart", A::Restart, 0, 0, "", nullptr},
    {"reset", A::Reset, 0, 0, "", nullptr},
    {"scan", A::Scan, 0, 0, "", nullptr},
    {"get", A::GetId, ByTarget, ByTarget, "", parseGetSet},
    {"set", A::SetStation, ByTarget, ByTarget, "", parseGetSet},
    {"save", A::Save, 1, 1, "a profile file", parseProfileCommand},
    {"diff", A::Diff, 1, 1, "a profile file", parseProfileCommand},
    {"apply", A::Apply, 1, 1, "a profile file", parseProfileCommand},
    {"line", A::Line, 0, 0, "", parseLine},
    {"loopcheck", A::LoopCheck, 0, 0, "", parseLoopCheck},
    {"calibrate", A::Calibrate, 1, 1, "a channel", parseLoopCheck},
    {"watch", A::Watch, ByTarget, ByTarget, "", parseWatch},
    {"read", A::Read, 1, 2, "a register", parseRead},
    {"write", A::Write, 2, 1 + ModbusRequest::MaxWriteCount, "a register and at least one value", parseWrite},
    {"records", A::Records, 0, 2, "", parseRecords},
};

// Options that only some commands take, and the commands that take them.
const QList<CommandOption> &commandOptions()
{
    static const QList<CommandOption> list = {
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
        {"report", {A::Line, A::LoopCheck, A::Calibrate}},
        {"channels", {A::LoopCheck, A::Line}},
        {"points", {A::LoopCheck, A::Line}},
        {"tolerance", {A::LoopCheck, A::Calibrate, A::Line}},
        {"settle", {A::LoopCheck, A::Calibrate, A::Line}},
        {"meter", {A::LoopCheck, A::Calibrate, A::Line}},
        {"meter-timeout", {A::LoopCheck, A::Calibrate, A::Line}},
        {"csv", {A::LoopCheck, A::Calibrate, A::Records}},
        {"tag", {A::LoopCheck, A::Calibrate}},
        {"customer", {A::LoopCheck, A::Calibrate}},
        {"site", {A::LoopCheck, A::Calibrate}},
        {"reference", {A::LoopCheck, A::Calibrate}},
        {"reference-due", {A::LoopCheck, A::Calibrate}},
        {"allow-expired-reference", {A::LoopCheck, A::Calibrate}},
        {"operator", {A::LoopCheck, A::Line, A::Apply, A::Calibrate, A::SetOutput, A::SetPowerOn, A::SetCalibration,
                      A::SetStation, A::SetBaud, A::SetParity, A::SetStop, A::Write}},
        {"records", {A::LoopCheck, A::Line, A::Apply, A::Calibrate, A::SetOutput, A::SetPowerOn, A::SetCalibration,
                     A::SetStation, A::SetBaud, A::SetParity, A::SetStop, A::Write, A::Records}},
        {"module", {A::Records}},
        {"since", {A::Records}},
        {"result", {A::Records}},
        {"force", {A::Save}},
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
    return list;
}

// --stations LIST (scan, save, diff, apply, watch) and --probe-timeout (scan --stations).
bool parseStations(Parser &p)
{
    Invocation &inv = p.inv;
    if (p.has("probe-timeout") && !p.has("stations"))
        return p.fail(QStringLiteral("--probe-timeout belongs to 'scan --stations'"), helpHintFor(QStringLiteral("scan")));
    if (!p.milliseconds("probe-timeout", 1, 60000, inv.probeTimeoutMs))
        return false;
    if (!p.has("stations"))
        return true;
    if (!p.stationList())
        return false;
    if (p.has("station"))
        return p.fail(QStringLiteral("give either --station N or --stations LIST, not both"), helpHintFor(inv.commandName));
    // One address for a whole bus would put every module at it.
    if (p.has("station-to") || p.has("with-station"))
        return p.fail(QStringLiteral("--stations cannot go with --station-to or --with-station: every module would "
                                     "get the same address"),
                      QStringLiteral("set each module's address on its own with --station N --station-to M"));
    if (inv.action == A::Apply && inv.dryRun)
        return p.fail(QStringLiteral("--dry-run shows the frames for one station"), QStringLiteral("give --station N with --dry-run"));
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
    if (!p.split(arguments))
        return p.result;

    // --version answers alone, whatever else the line holds.
    if (p.has("version") && !p.help) {
        inv.action = A::Version;
        p.result.invocation = inv;
        return p.result;
    }

    // Help for the program or for one command; nothing else is checked.
    const QString command = p.words.value(0).toLower();
    if (p.words.isEmpty() && !p.help)
        return p.failed(QStringLiteral("no command given"), HelpHint);
    if (p.help || command == QLatin1String("help")) {
        inv.action = A::Help;
        QStringList topic = p.words;
        if (command == QLatin1String("help"))
            topic.removeFirst();
        inv.helpTopic = topic.mid(0, 2).join(QLatin1Char(' ')).toLower();
        p.result.invocation = inv;
        return p.result;
    }

    // The command as typed, known before its options are checked, so that every refusal names it.
    const Command *found = nullptr;
    for (const Command &c : Commands) {
        if (command == QLatin1String(c.name))
            found = &c;
    }
    inv.commandName = command;
    if (found && found->minArgs == ByTarget && p.words.size() > 1)
        inv.commandName += QLatin1Char(' ') + p.words.value(1).toLower();
    if (!readSharedOptions(p))
        return p.result;

    // The command and its arguments.
    if (!found) {
        QStringList names{QStringLiteral("help")};
        for (const Command &c : Commands)
            names.append(QLatin1String(c.name));
        return p.failed(QStringLiteral("'%1' is not a command").arg(p.words.value(0)), didYouMean(command, names) + HelpHint);
    }
    inv.commandName = command;
    inv.action = found->action;
    p.target = p.words.value(1).toLower();
    p.args = p.words.mid(1);
    if (found->minArgs != ByTarget && !p.expectArgs(found->minArgs, found->maxArgs, QLatin1String(found->arguments)))
        return p.result;
    if (found->parse && !found->parse(p))
        return p.result;

    for (const CommandOption &o : commandOptions()) {
        if (p.has(o.option) && !o.actions.contains(inv.action))
            return p.failed(QStringLiteral("option --%1 does not apply to '%2'").arg(QLatin1String(o.option), inv.commandName),
                            helpHintFor(inv.commandName));
    }
    if (!p.fileNames({"profile", "report", "csv", "report-dir"}) || !parseStations(p) || !parseRecordOptions(p))
        return p.result;
    if (inv.needsPort() && !inv.port)
        return p.failed(QStringLiteral("'%1' needs a port").arg(inv.commandName),
                        QStringLiteral("add --port COMn or --port /dev/ttyUSB0; 'kt22ctl ports' lists the ports, 'kt22ctl scan' finds the module"));

    p.result.invocation = inv;
    return p.result;
}
