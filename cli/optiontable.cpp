/*
 * The command line's option table and what reads it: each Option row holds the option's name,
 * kind, value name, the commands it serves, its help, its default text and a numeric range. `find`
 * and `all` look rows up, `appliesTo` and `commandWords` match them against a command, and `read`
 * turns an option's text into a QVariant by kind, through the OptionValue helpers or `readText`,
 * or fills a Refusal and returns nullopt. `helpLines` builds the help from the same rows through
 * `helpLine`, `commandsText` and `wrapped`, so the help follows the table's order and text.
 */
#include "optiontable.h"

#include "masterlink.h"
#include "module/modulesettings.h"

#include "codec/number.h"
#include "records/recordtarget.h"
#include "serial/portchoice.h"

#include <QDateTime>

#include <cctype>

namespace OptionTable {

namespace {

using K = Kind;
// Station bounds are doubles because the table's range fields also hold percentages; `read` casts
// them back to int. --station alone starts at 0, which its help gives as "whichever module is on
// the line answers", while --station-to and --first-station use the module settings' bounds.
constexpr double Station0 = 0;
constexpr double StationMin = ModuleSettings::MinStation;
constexpr double StationMax = ModuleSettings::MaxStation;

// In the order of the program's help.
constexpr Option Options[] = {
    {"port", K::Port, "COMn|PATH", "",
     "port number ('kt22ctl ports' lists them), serial device path, or a serial device server: tcp://HOST[:PORT] "
     "(Modbus TCP, port 502 when left out) or rtu+tcp://HOST:PORT (RTU over TCP)", ""},
    {"baud", K::BaudRate, "RATE", "", "PC-side rate in bit/s", "9600"},
    {"parity", K::Parity, "P", "", "none, odd or even", "none"},
    {"stop", K::Count, "N", "", "stop bits, 1 or 2", "1", 1, 2},
    {"station", K::Station, "N", "", "station address of the module, 0-255",
     "0: whichever module is on the line answers, as the window's station box", Station0, 255},
    {"timeout", K::Milliseconds, "MS", "", "time the module has to answer, on top of the time the frames take on the line",
     "500; scan: 100", 1, 60000},
    {"retries", K::Count, "N", "", "further tries after no reply or a bad reply", "2", 0, 10},
    {"collision-ms", K::Milliseconds, "MS", "",
     "after a complete reply, listen this long for a second one (more than one module answered: exit 4)",
     "3.5 characters at the rate plus the adapter's latency timer; 0 on Modbus TCP", 0, MasterLink::MaxCollisionMs},
    {"echo", K::Flag, "", "",
     "the line echoes what is sent (a 2-wire RS-485 adapter without echo suppression): read past the request's own bytes", ""},
    {"trace", K::Flag, "", "", "every frame as the monitor shows it, with a timestamp, on stderr, and the device that COMn names", ""},
    {"json", K::Flag, "", "",
     "JSON Lines: one JSON object per line on stdout for each result (errors too, with \"ok\": false); read it line by "
     "line, e.g. kt22ctl --json ports | jq -c .", ""},
    {"unit", K::Unit, "raw|V|mA", "get output, get power-on, set output, set power-on, watch outputs, watch power-on, loopcheck, calibrate, line",
     "unit of output and power-on values (loopcheck, calibrate, line --loop-check: mA or V, the unit the meter reads)", "raw"},
    {"allow-over-range", K::Flag, "", "set output, set power-on, apply, line",
     "send a value above full scale (4000 raw, 10 V, 20 mA), or a trim outside -128 ... 127, instead of refusing it", ""},
    {"allow-unreachable", K::Flag, "", "set baud, set stop, apply, line",
     "send a rate (43000, 56000) or 1.5 stop bits that the PC side cannot use; the module is then out of this tool's "
     "reach after its restart", ""},
    {"input", K::Flag, "", "read, watch read", "input registers (function 04) instead of holding registers", ""},
    {"stations", K::StationList, "LIST", "scan, save, diff, apply, watch",
     "each of these stations in turn, addressed (like 3,7,9 or 1-247); save then takes a folder", ""},
    {"probe-timeout", K::Milliseconds, "MS", "scan",
     "with --stations: time an absent station is given, on top of its reply's line time; a late answer is asked "
     "again with --timeout", "50", 1, 60000},
    {"rates", K::BaudRateList, "LIST", "scan, line", "rates to try, separated by commas",
     "every rate that both the module and the PC side know"},
    {"exclude", K::PortList, "LIST", "ports, scan",
     "leave out these ports, separated by commas: COMn, device paths or patterns such as /dev/ttyS*", ""},
    {"restart-guard", K::Word, "G", "restart, apply, line", "the guard value of the restart (decimal or 0x hex)",
     "from the settings, else the module's default"},
    {"reset-guard", K::Word, "G", "reset", "the guard value (as --restart-guard)", ""},
    {"with-outputs", K::Flag, "", "save, diff, apply, line", "also the present outputs", ""},
    {"with-calibration", K::Flag, "", "diff, apply, line", "also the calibration trims (they belong to one unit)", ""},
    {"with-station", K::Flag, "", "diff, apply", "also the profile's station address", ""},
    {"station-to", K::Station, "N", "diff, apply", "give the module station address N (diff: compare with N)", "",
     StationMin, StationMax},
    {"all", K::Flag, "", "apply", "write every field, not only those that differ", ""},
    {"dry-run", K::Flag, "", "apply", "print the frames it would send and send nothing", ""},
    {"restart", K::Flag, "", "apply", "restart the module afterwards and verify it at the profile's line settings", ""},
    {"profile", K::File, "FILE", "line", "the profile every module receives", ""},
    {"report", K::File, "FILE", "line, loopcheck, calibrate",
     "the report: of line a CSV file, one row per module (numbering goes on from its last row); of loopcheck and "
     "calibrate one self-contained HTML page", ""},
    {"first-station", K::Station, "N", "line", "the first station address", "1", StationMin, StationMax},
    {"count", K::Count, "N", "line", "stop after N modules", "until Ctrl-C", 1, 100000},
    {"interval", K::Milliseconds, "MS", "watch", "time from one poll to the next", "1000", 10, 3600000},
    {"no-open", K::Flag, "", "ports", "list the numbers and devices without opening a port", ""},
    {"loop-check", K::Flag, "", "line", "a loop check of every module after its profile", ""},
    {"report-dir", K::File, "DIR", "line", "with --loop-check: one HTML report per module in DIR", ""},
    {"channels", K::ChannelList, "LIST", "loopcheck, line", "channels, separated by commas", "1,2,3,4"},
    {"points", K::PercentList, "LIST", "loopcheck, calibrate, line", "points in % of span, separated by commas", "0,25,50,75,100", 0, 100},
    {"tolerance", K::Percent, "T", "loopcheck, calibrate, line", "tolerance in % of span, more than 0 and at most 10", "0.1%", 0, 10},
    {"settle", K::Milliseconds, "MS", "loopcheck, calibrate, line", "settling time before each reading", "500", 0, 600000},
    {"meter", K::Name, "CMD", "loopcheck, calibrate, line",
     "the command that prints one reading, run by /bin/sh -c with KT22_CHANNEL, KT22_UNIT and KT22_EXPECTED in its "
     "environment", "readings are typed"},
    {"meter-timeout", K::Milliseconds, "MS", "loopcheck, calibrate, line", "the meter command's time-out", "10000", 1, 600000},
    {"csv", K::File, "FILE", "loopcheck, calibrate, records",
     "one row per point (records: the export; '-': stdout)", ""},
    {"tag", K::Text, "TAG", "loopcheck, calibrate", "the loop or tag in the report", ""},
    {"customer", K::Text, "NAME", "loopcheck, calibrate", "the customer in the report", ""},
    {"site", K::Text, "NAME", "loopcheck, calibrate", "the site in the report", ""},
    {"reference", K::Name, "TEXT", "loopcheck, calibrate",
     "the reference instrument (maker, model, serial number) in the report", ""},
    {"reference-due", K::Date, "DATE", "loopcheck, calibrate",
     "when the reference's calibration is due (2027-06-30); a date past is refused, nothing is sent", ""},
    {"allow-expired-reference", K::Flag, "", "loopcheck, calibrate",
     "run with a reference past its due date (the report says so)", ""},
    {"operator", K::Name, "NAME", "loopcheck, calibrate, line, apply, set, write", "the name in the record and the report",
     "the setting Config/Operator"},
    {"records", K::Store, "STORE", "loopcheck, calibrate, line, apply, set, write, records",
     "where the record of each run that judges or changes a module goes: a file (default <data>/kt22/records.sqlite, "
     "data = $XDG_DATA_HOME or ~/.local/share), postgresql://USER@HOST/DB (the password from ~/.pgpass or "
     "PGPASSFILE, never the URL) or none", "the setting Config/Records"},
    {"module", K::Name, "ID", "records", "only this module's identifier", ""},
    {"since", K::Moment, "DATE", "records", "only runs started at or after DATE (2026-12-14, or a time: 2026-12-14T08:00:00Z; UTC)", ""},
    {"result", K::Result, "R", "records", "only runs with this result (PASS, FAIL, INCOMPLETE, INTERRUPTED)", ""},
    {"force", K::Flag, "", "save", "replace an existing file, keeping the old one as FILE.bak", ""},
    {"leave-at-last-point", K::Flag, "", "loopcheck", "leave the outputs at the last point",
     "each goes back to the value it had"},
    {"help", K::Flag, "", "", "this help", ""},
    {"version", K::Flag, "", "", "the program's version", ""},
};

// Option heads are padded to HelpColumn characters, so the help text starts in the same column on
// every row; HelpWidth is the widest a wrapped line may grow, unless a single word is longer.
constexpr int HelpColumn = 21;
constexpr int HelpWidth = 80;

// "get output|power-on, set output|power-on, line": the commands, those of one word together.
QString commandsText(const Option &option)
{
    // Consecutive commands with the same first word are merged. For --unit, "get output, get
    // power-on, set output, …, loopcheck" gives "get output|power-on, set output|power-on, …,
    // loopcheck". The check that the last group holds a space keeps a bare "set" followed by "set
    // baud" from turning into "set|baud". groups.last() is never reached on an empty list, because
    // `word` starts empty and each command's first word is not.
    QStringList groups;
    QString word;
    for (const QString &command : commands(option)) {
        const QString first = command.section(QLatin1Char(' '), 0, 0);
        const QString target = command.section(QLatin1Char(' '), 1);
        if (first == word && !target.isEmpty() && groups.last().contains(QLatin1Char(' ')))
            groups.last() += QLatin1Char('|') + target;
        else
            groups.append(command);
        word = first;
    }
    return groups.join(QStringLiteral(", "));
}

// `text` wrapped to the help's width, the lines after the first indented to the help column.
QString wrapped(const QString &head, const QString &text)
{
    // A head shorter than the column is padded to it. A longer head gets one space, and its text
    // starts right after it, past the column.
    QString out = head.size() < HelpColumn ? head.leftJustified(HelpColumn) : head + QLatin1Char(' ');
    qsizetype lineStart = 0;
    bool first = true;
    for (const QString &w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // The length of the present line is out.size() - lineStart, and the head counts on the
        // first line. A word that would carry it past 80 with its space starts a new, indented
        // line. The first word of a line is never moved, so one overlong word still stands alone.
        if (!first && out.size() - lineStart + 1 + w.size() > HelpWidth) {
            out += QLatin1Char('\n');
            lineStart = out.size();
            out += QString(HelpColumn, QLatin1Char(' '));
            // Setting `first` here keeps a space from being added after the indentation.
            first = true;
        }
        if (!first)
            out += QLatin1Char(' ');
        out += w;
        first = false;
    }
    return out + QLatin1Char('\n');
}

QString helpLine(const Option &option)
{
    // Only --help gets a short form in the help.
    QString head = option.name == QLatin1String("help") ? QStringLiteral("  -h, --help") : QStringLiteral("  --") + QLatin1String(option.name);
    if (takesValue(option))
        head += QLatin1Char(' ') + QLatin1String(option.valueName);
    QString text = QLatin1String(option.help);
    if (*option.commands)
        text = commandsText(option) + QStringLiteral(": ") + text;
    // "(default 500)", "(default: the setting Config/Records)".
    if (*option.defaultText) {
        // A default that starts with a digit is read as a value, as in "(default 9600)" or
        // "(default 500; scan: 100)". Any other default is read as a description, as in "(default:
        // every rate that both …)".
        const bool number = std::isdigit(static_cast<unsigned char>(*option.defaultText));
        text += QStringLiteral(" (default%1 %2)").arg(QLatin1String(number ? "" : ":"), QLatin1String(option.defaultText));
    }
    return wrapped(head, text);
}

QString label(const Option &option)
{
    return QStringLiteral("--") + QLatin1String(option.name);
}

// Reads the kinds that `read` leaves to it. Each case returns the value in the form the run uses,
// or fills `refusal` with a message and a hint and returns nullopt.
std::optional<QVariant> readText(const Option &option, const QString &text, OptionValue::Refusal &refusal)
{
    switch (option.kind) {
    case K::Name:
        if (text.trimmed().isEmpty()) {
            refusal = {QStringLiteral("%1 needs %2, not an empty text").arg(label(option), QLatin1String(option.valueName)),
                       QStringLiteral("give %1 %2").arg(label(option), QLatin1String(option.valueName))};
            return std::nullopt;
        }
        // Names are kept trimmed; text that is blank or only spaces is refused.
        return text.trimmed();
    case K::File:
        if (const auto name = OptionValue::fileName(label(option), text, QString(), refusal))
            return *name;
        return std::nullopt;
    case K::Port: {
        QString why;
        // PortChoice::parse only validates here: the text as given is what is kept, not what was
        // parsed.
        if (PortChoice::parse(text, &why))
            return text;
        // When the parser gives its own reason, that reason is shown after "--port:"; otherwise
        // the general message lists all three forms.
        refusal = {why.isEmpty() ? QStringLiteral("--port '%1' is neither a port number (COM1 … COM100), a device path nor a "
                                                  "network address (tcp://HOST[:PORT], rtu+tcp://HOST:PORT)")
                                       .arg(text)
                                 : QStringLiteral("--port: %1").arg(why),
                   QStringLiteral("'kt22ctl ports' lists the ports")};
        return std::nullopt;
    }
    case K::Store: {
        const RecordTarget::Parsed target = RecordTarget::parse(text, label(option));
        // Errors from RecordTarget::parse come first. Blank text is refused afterwards even when
        // the parser produced a target, so --records always names a store.
        if (!target.target) {
            refusal = {target.error, target.hint};
            return std::nullopt;
        }
        if (text.trimmed().isEmpty()) {
            refusal = {QStringLiteral("--records needs a file, postgresql://… or none"), QStringLiteral("give --records STORE")};
            return std::nullopt;
        }
        // The store as read here is the run's: it is not parsed again.
        return QVariant::fromValue(*target.target);
    }
    // Accepts an ISO date or an ISO date-time. The trimmed text is returned, not the parsed value,
    // so whatever uses it compares or parses the text itself.
    case K::Moment: {
        const QString t = text.trimmed();
        if (QDate::fromString(t, Qt::ISODate).isValid() || QDateTime::fromString(t, Qt::ISODateWithMs).isValid())
            return t;
        refusal = {QStringLiteral("%1 '%2' is not a date").arg(label(option), text),
                   QStringLiteral("give the date as 2026-12-14 or a time as 2026-12-14T08:00:00Z")};
        return std::nullopt;
    }
    case K::Result: {
        // Matching is done in upper case, so "pass" is accepted and returned as "PASS".
        const QString result = text.trimmed().toUpper();
        if (QStringList{QStringLiteral("PASS"), QStringLiteral("FAIL"), QStringLiteral("INCOMPLETE"), QStringLiteral("INTERRUPTED")}.contains(result))
            return result;
        refusal = {QStringLiteral("%1 '%2' is not a result").arg(label(option), text),
                   QStringLiteral("use %1 PASS, FAIL, INCOMPLETE or INTERRUPTED").arg(label(option))};
        return std::nullopt;
    }
    default:
        return text;
    }
}

// Wraps the optional that an OptionValue helper returns, so that a refused value (nullopt) stays
// nullopt and a read one becomes a QVariant.
template<typename T>
std::optional<QVariant> variant(const std::optional<T> &value)
{
    return value ? std::optional<QVariant>(QVariant::fromValue(*value)) : std::nullopt;
}

} // namespace

// Every option, in the order of the help.
std::span<const Option> all()
{
    return Options;
}

// A linear, case-sensitive search for a name as the table writes it, such as "port". It returns
// null for a name not in the table.
const Option *find(const QString &name)
{
    for (const Option &option : Options) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

// Every kind except Flag takes a value, Text included.
bool takesValue(const Option &option)
{
    return option.kind != K::Flag;
}

// Splits the row's comma list and trims each entry. An option with an empty list yields an empty
// list, which `appliesTo` and `helpLines` treat differently.
QStringList commands(const Option &option)
{
    QStringList list;
    for (const QString &command : QString::fromLatin1(option.commands).split(QLatin1Char(','), Qt::SkipEmptyParts))
        list.append(command.trimmed());
    return list;
}

// An option that lists no command, such as --port or --help, applies to every command. Otherwise
// the full command or its first word must be listed: --operator lists "set", so it applies to "set
// baud", while --unit lists "get output", which covers only that one "get" command.
bool appliesTo(const Option &option, const QString &command)
{
    const QStringList list = commands(option);
    if (list.isEmpty())
        return true;
    const QString word = command.section(QLatin1Char(' '), 0, 0);
    return list.contains(command) || list.contains(word);
}

// The distinct first words in the order they appear, for example "get, set, watch, loopcheck,
// calibrate, line" for --unit.
QStringList commandWords(const Option &option)
{
    QStringList words;
    for (const QString &command : commands(option)) {
        const QString word = command.section(QLatin1Char(' '), 0, 0);
        if (!words.contains(word))
            words.append(word);
    }
    return words;
}

std::optional<QVariant> read(const Option &option, const QString &text, OptionValue::Refusal &refusal)
{
    namespace V = OptionValue;
    // The range is cast to int for the integer kinds; --percent and --points use the doubles as
    // they stand.
    const QString l = label(option);
    const int low = int(option.minimum);
    const int high = int(option.maximum);
    switch (option.kind) {
    // A flag ignores its text, and being present means true.
    case K::Flag:
        return QVariant(true);
    case K::Text:
        return text.trimmed();
    case K::PortList:
        return variant(V::list(l, text, QStringLiteral("port"), QStringLiteral("COM3,/dev/ttyS*"), refusal));
    case K::Channel:
        return variant(V::channel(l, text, refusal));
    case K::ChannelList:
        return variant(V::channelList(l, text, refusal));
    case K::Station:
        return variant(V::station(l, text, low, high, refusal));
    case K::StationList:
        return variant(V::stationList(l, text, refusal));
    case K::BaudRate:
        return variant(V::baudRate(l, text, refusal));
    case K::BaudRateList:
        return variant(V::baudRateList(l, text, refusal));
    case K::Parity:
        return variant(V::parity(l, text, refusal));
    case K::Unit:
        return variant(V::unit(l, text, refusal));
    case K::Milliseconds:
        return variant(V::milliseconds(l, text, low, high, refusal));
    case K::Percent:
        return variant(V::percent(l, text, option.minimum, option.maximum, true, refusal));
    case K::PercentList:
        return variant(V::percentList(l, text, option.minimum, option.maximum, refusal));
    case K::Count:
        return variant(V::whole(l, text, low, high, refusal));
    case K::Word:
        return variant(V::word(l, text, refusal));
    case K::Date:
        return variant(V::date(l, text, refusal));
    default:
        // Kinds that need checks beyond an OptionValue helper, or that pass their text through
        // unchanged, go to `readText`.
        return readText(option, text, refusal);
    }
}

// With an empty word, every option is listed. With a command word, only the options that name that
// word are listed; global options, which list no command, are left out, because their commandWords
// list is empty.
QString helpLines(const QString &commandWord)
{
    QString out;
    for (const Option &option : Options) {
        if (commandWord.isEmpty() || commandWords(option).contains(commandWord))
            out += helpLine(option);
    }
    return out;
}

} // namespace OptionTable
