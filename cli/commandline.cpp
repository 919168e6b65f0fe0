#include "commandline.h"

#include "ctltext.h"
#include "modbusrequest.h"
#include "optiontable.h"
#include "optionvalue.h"
#include "module/modulesettings.h"
#include "module/registermap.h"

#include "codec/number.h"
#include "serial/global.h"

#include <QRegularExpression>

namespace {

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

using A = Invocation::Action;
using OptionValue::Refusal;

// One run's words and options as they are read: the invocation being filled, the refusal (the
// first problem found), and a helper per kind of value.
struct Parser
{
    CommandLine::Result result;
    Invocation inv;
    QStringList words;                // the command, its target and arguments, in order
    OptionTable::Given given;         // the options as given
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

    bool fail(const Refusal &refusal) { return fail(refusal.error, refusal.hint.isEmpty() ? helpHintFor(inv.commandName) : refusal.hint); }

    bool has(const char *name) const { return given.has(name); }
    QString value(const char *name) const { return given.text(name); }

    // Splits the arguments into words and options; false on an unknown option or a missing value.
    bool split(const QStringList &arguments);

    // Reads option `name`, when the line has it, by the reader of its kind into `into`.
    template<typename T>
    bool take(const char *name, T &into)
    {
        Refusal refusal;
        return given.take(name, into, refusal) || fail(refusal);
    }

    // An option whose value is an enumeration, read as its number.
    template<typename E>
    bool takeEnum(const char *name, E &into)
    {
        int code = int(into);
        if (!take(name, code))
            return false;
        into = E(code);
        return true;
    }

    // --port: COMn, a device path or a network address.
    bool port()
    {
        QString text;
        if (!take("port", text))
            return false;
        if (has("port"))
            inv.port = PortChoice::parse(text);
        return true;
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

    // A channel argument.
    bool channel(const QString &text)
    {
        Refusal refusal;
        const auto ch = OptionValue::channel(QString(), text, refusal);
        if (!ch)
            return fail(refusal);
        inv.channel = *ch;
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
            std::optional<QString> value;
            if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
                value = name.mid(eq + 1);
                name.truncate(eq);
            }
            const OptionTable::Option *known = OptionTable::find(name);
            if (!known)
                return fail(QStringLiteral("unknown option --%1").arg(name),
                            didYouMean(name, CommandLine::optionNames(), QStringLiteral("--")) + HelpHint);
            if (!OptionTable::takesValue(*known)) {
                if (value)
                    return fail(QStringLiteral("option --%1 takes no value").arg(name), HelpHint);
                if (name == QLatin1String("help"))
                    help = true;
                given.texts.insert(name, QString());
                continue;
            }
            if (!value) {
                if (i + 1 >= arguments.size())
                    return fail(QStringLiteral("option --%1 needs a value").arg(name), HelpHint);
                value = arguments[++i];
            }
            given.texts.insert(name, *value);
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
    inv.scanRates = CommandLine::defaultScanRates();
    inv.ratesGiven = p.has("rates");
    p.unitGiven = p.has("unit");
    return p.port() && p.take("baud", inv.line.baud) && p.takeEnum("parity", inv.line.parity)
           && p.take("stop", inv.line.stopBits) && p.take("station", inv.station) && p.take("timeout", inv.timeoutMs)
           && p.take("retries", inv.retries) && p.take("collision-ms", inv.collisionMs) && p.takeEnum("unit", inv.unit)
           && p.take("restart-guard", inv.restartGuard) && p.take("reset-guard", inv.resetGuard)
           && p.take("rates", inv.scanRates) && p.take("exclude", inv.exclude);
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
    Refusal refusal;
    const auto code = OptionValue::parity(QString(), p.args[0], refusal);
    if (!code)
        return p.fail(refusal);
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
    return p.take("station-to", inv.stationTo);
}

bool parseLine(Parser &p)
{
    Invocation &inv = p.inv;
    if (!p.has("profile") || !p.has("report"))
        return p.fail(QStringLiteral("'line' needs --profile FILE and --report FILE.csv"), helpHintFor(inv.commandName));
    inv.profilePath = p.value("profile");
    inv.reportPath = p.value("report");
    if (!p.take("first-station", inv.firstStation) || !p.take("count", inv.lineCount))
        return false;
    inv.withCalibration = p.has("with-calibration");
    inv.withOutputs = p.has("with-outputs");
    inv.allowOverRange = p.has("allow-over-range");
    inv.allowUnreachable = p.has("allow-unreachable");
    Refusal refusal;
    if (!inv.loop.read(inv.commandName, p.given, refusal))
        return p.fail(refusal);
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
    Refusal refusal;
    if (!inv.loop.read(inv.commandName, p.given, refusal))
        return p.fail(refusal);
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
    if (!p.take("interval", inv.intervalMs))
        return false;
    if (registers && !(p.expectArgs(1, 2, QStringLiteral("a register")) && p.registerRange()))
        return false;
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
    if (!p.take("module", inv.recordsModule) || !p.take("since", inv.recordsSince) || !p.take("result", inv.recordsResult))
        return false;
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
    inv.force = p.has("force");
    // The store as its reader parsed it (and refused what it cannot be), for the run and for records.
    return p.take("records", inv.recordsTarget) && p.take("operator", inv.operatorName);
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

// --stations LIST (scan, save, diff, apply, watch) and --probe-timeout (scan --stations).
bool parseStations(Parser &p)
{
    Invocation &inv = p.inv;
    if (p.has("probe-timeout") && !p.has("stations"))
        return p.fail(QStringLiteral("--probe-timeout belongs to 'scan --stations'"), helpHintFor(QStringLiteral("scan")));
    if (!p.take("probe-timeout", inv.probeTimeoutMs) || !p.take("stations", inv.stations))
        return false;
    if (!p.has("stations"))
        return true;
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

// Every option given belongs to the command, and its value is of its kind (also those that the
// command's own reading left alone).
bool checkOptions(Parser &p)
{
    const QString command = p.inv.commandName;
    for (const OptionTable::Option &option : OptionTable::all()) {
        if (p.given.has(option.name) && !OptionTable::appliesTo(option, command))
            return p.fail(QStringLiteral("option --%1 does not apply to '%2'").arg(QLatin1String(option.name), command),
                          helpHintFor(command.section(QLatin1Char(' '), 0, 0)));
    }
    for (const OptionTable::Option &option : OptionTable::all()) {
        Refusal refusal;
        if (p.given.has(option.name) && !OptionTable::read(option, p.given.text(option.name), refusal))
            return p.fail(refusal);
    }
    return true;
}

// --version, and the help of the program or of one command: nothing else is checked. False when
// the line asks for neither.
bool versionOrHelp(Parser &p)
{
    Invocation &inv = p.inv;
    const QString command = p.words.value(0).toLower();
    if (p.has("version") && !p.help) {
        inv.action = A::Version;
    } else if (p.help || command == QLatin1String("help")) {
        inv.action = A::Help;
        QStringList topic = p.words;
        if (command == QLatin1String("help"))
            topic.removeFirst();
        inv.helpTopic = topic.mid(0, 2).join(QLatin1Char(' ')).toLower();
    } else {
        return false;
    }
    p.result.invocation = inv;
    return true;
}

const Command *findCommand(const QString &name)
{
    for (const Command &c : Commands) {
        if (name == QLatin1String(c.name))
            return &c;
    }
    return nullptr;
}

} // namespace

QStringList CommandLine::optionNames()
{
    QStringList names;
    for (const OptionTable::Option &option : OptionTable::all())
        names.append(QLatin1String(option.name));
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
    if (!p.split(arguments) || versionOrHelp(p))
        return p.result;
    const QString command = p.words.value(0).toLower();
    if (p.words.isEmpty())
        return p.failed(QStringLiteral("no command given"), HelpHint);

    // The command as typed, known before its options are checked, so that every refusal names it.
    const Command *found = findCommand(command);
    inv.commandName = command;
    if (found && found->minArgs == ByTarget && p.words.size() > 1)
        inv.commandName += QLatin1Char(' ') + p.words.value(1).toLower();
    if (!readSharedOptions(p))
        return p.result;
    if (!found) {
        QStringList names{QStringLiteral("help")};
        for (const Command &c : Commands)
            names.append(QLatin1String(c.name));
        return p.failed(QStringLiteral("'%1' is not a command").arg(p.words.value(0)), didYouMean(command, names) + HelpHint);
    }

    // The command's arguments and its own options.
    inv.commandName = command;
    inv.action = found->action;
    p.target = p.words.value(1).toLower();
    p.args = p.words.mid(1);
    if (found->minArgs != ByTarget && !p.expectArgs(found->minArgs, found->maxArgs, QLatin1String(found->arguments)))
        return p.result;
    if ((found->parse && !found->parse(p)) || !checkOptions(p) || !parseStations(p) || !parseRecordOptions(p))
        return p.result;
    if (inv.needsPort() && !inv.port)
        return p.failed(QStringLiteral("'%1' needs a port").arg(inv.commandName),
                        QStringLiteral("add --port COMn or --port /dev/ttyUSB0; 'kt22ctl ports' lists the ports, 'kt22ctl scan' finds the module"));

    p.result.invocation = inv;
    return p.result;
}
