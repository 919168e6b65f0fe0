/*
 * Declares every option on a QCommandLineParser and reads them back into SimOptions, checking each
 * against its range. readFrom refuses positional arguments, then runs four readers in a fixed
 * order, each filling its group of fields and returning an error text; the first error ends the
 * reading, and fields read before it keep their new values. Options that were not given keep the
 * struct's defaults, and an empty station list is filled with the single station at the end.
 */
#include "simoptions.h"

#include "codec/hextext.h"
#include "codec/number.h"
#include "modulemodel.h"
#include "settings/portsfolder.h"

#include <QCommandLineParser>

#include <limits>

namespace {
// Reads a decimal whole number within [low, high] into `out`; returns false otherwise.
bool readInt(const QCommandLineParser &parser, const QString &name, int low, int high, int &out)
{
    // An option left out is no error: `out` keeps its default.
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    // Base 10 only, so "0x10" and "1.5" fail; trimmed first so " 7 " reads as 7.
    const int value = parser.value(name).trimmed().toInt(&ok, 10);
    // Bounds are inclusive: with 1-254, both 1 and 254 pass and 0 fails.
    if (!ok || value < low || value > high)
        return false;
    out = value;
    return true;
}

QString outOfRange(const QString &name, const QString &value, const QString &allowed)
{
    // For example --station 300 gives "--station 300: a station address 1-254".
    return QStringLiteral("--%1 %2: %3").arg(name, value, allowed);
}
} // namespace

void SimOptions::addTo(QCommandLineParser &parser)
{
    // Entries with a third text take a value named by it; the others are switches read with isSet.
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("Link the line as COM<n> in the ports folder while running."),
         QStringLiteral("n")},
        {QStringLiteral("link"), QStringLiteral("Make <path> a symbolic link to the line while running."),
         QStringLiteral("path")},
        {QStringLiteral("tcp"), QStringLiteral("Also serve Modbus TCP on 127.0.0.1:<port> (0: a free port)."),
         QStringLiteral("port")},
        {QStringLiteral("rtu-tcp"), QStringLiteral("Also serve RTU frames over TCP on 127.0.0.1:<port> (0: a free port)."),
         QStringLiteral("port")},
        {QStringLiteral("station"), QStringLiteral("Station address, 1-254 (default 1)."), QStringLiteral("n")},
        {QStringLiteral("stations"),
         QStringLiteral("Several modules on the line, one per station address in <list> (separated by commas; "
                        "the same address twice gives two modules that both answer it), each with its own registers "
                        "and identifier (the first 0x1A2B, then one higher each)."),
         QStringLiteral("list")},
        {QStringLiteral("address-at-restart"),
         QStringLiteral("A new station address is stored at once but answered at only after the module's restart.")},
        {QStringLiteral("echo-twice-ms"),
         QStringLiteral("Send every reply on the line a second time, <ms> after the first."), QStringLiteral("ms")},
        {QStringLiteral("rtu-tcp-twice"),
         QStringLiteral("RTU over TCP: deliver every reply twice, as a faulty gateway does (the second right after "
                        "the first, or --echo-twice-ms later).")},
        {QStringLiteral("baud"), QStringLiteral("Baud rate of the module (default 9600)."), QStringLiteral("rate")},
        {QStringLiteral("log"), QStringLiteral("Write every received frame to <file>, one line of hex each."),
         QStringLiteral("file")},
        {QStringLiteral("silent"), QStringLiteral("Never answer.")},
        {QStringLiteral("bad-crc-every"), QStringLiteral("Break the CRC of every <n>th reply."), QStringLiteral("n")},
        {QStringLiteral("split-ms"), QStringLiteral("Send each reply in two parts <ms> apart."), QStringLiteral("ms")},
        {QStringLiteral("delay-ms"), QStringLiteral("Send each reply <ms> after its request."), QStringLiteral("ms")},
        {QStringLiteral("slow-stations"),
         QStringLiteral("Only the modules at these station addresses (separated by commas) answer --delay-ms late; "
                        "the others answer at once."),
         QStringLiteral("list")},
        {QStringLiteral("noise-ms"),
         QStringLiteral("Put a byte of noise on the line every <ms>, as a line without termination or near a drive "
                        "does (between and inside replies)."),
         QStringLiteral("ms")},
        {QStringLiteral("broadcast-silent"),
         QStringLiteral("Apply writes to station 0 without answering them, as a standard slave does.")},
        {QStringLiteral("any-baud"), QStringLiteral("Answer whatever speed and stop bits the master uses.")},
        {QStringLiteral("restart-guard"),
         QStringLiteral("Value that restarts the module, decimal or 0x hex (default %1).")
             .arg(HexRegister(ModuleDefaults::RestartGuard)),
         QStringLiteral("value")},
        {QStringLiteral("reset-guard"),
         QStringLiteral("Value that resets the line settings, decimal or 0x hex (default %1).")
             .arg(HexRegister(ModuleDefaults::ResetGuard)),
         QStringLiteral("value")},
        {QStringLiteral("reset-window-ms"),
         QStringLiteral("How long after start-up or restart the reset is accepted (default %1).")
             .arg(ModuleDefaults::ResetWindowMs),
         QStringLiteral("ms")},
        {QStringLiteral("ignore-writes"),
         QStringLiteral("Acknowledge writes to these holding registers (decimal or 0x hex, separated by commas) "
                        "but keep their values."),
         QStringLiteral("list")},
        {QStringLiteral("line-echo"),
         QStringLiteral("The line echoes what the master sends, at once and before any reply (a 2-wire RS-485 "
                        "adapter without echo suppression); with --silent the echo alone.")},
        {QStringLiteral("later-ms"),
         QStringLiteral("Where several modules answer one request, each further one starts <ms> after the one "
                        "before it (a slower firmware).")
             , QStringLiteral("ms")},
        {QStringLiteral("restart-addressed-only"),
         QStringLiteral("A restart written to station 0 is acknowledged but not carried out; only a restart "
                        "addressed to the module's station restarts it.")},
        {QStringLiteral("pace"),
         QStringLiteral("Complete each reply only when the request and the reply would have crossed a real line at "
                        "the module's rate, parity and stop bits.")},
        {QStringLiteral("modules-in-turn"),
         QStringLiteral("Several modules in turn, as on a production line: SIGUSR1 takes the module off the line, "
                        "the next SIGUSR1 puts a new one at factory settings on it (identifier one higher).")},
    });
}

namespace {
// A list of station addresses 1-254 separated by commas into `out`, at most `maxCount` of them;
// returns false otherwise.
bool readStationList(const QString &text, qsizetype maxCount, QList<int> &out)
{
    // Splitting "3,,5" gives an empty middle item, which does not read as a number and refuses the
    // list; an empty text fails the same way.
    const QStringList items = text.split(QLatin1Char(','));
    for (const QString &item : items) {
        bool ok = false;
        const int n = item.trimmed().toInt(&ok, 10);
        // The count is checked against the whole list, so too long a list fails before anything is
        // appended; a bad later item leaves the earlier ones in `out`.
        if (!ok || n < 1 || n > 254 || items.size() > maxCount)
            return false;
        out.append(n);
    }
    return true;
}

QString optionText(const QCommandLineParser &parser, const char *name)
{
    // An option that was not given reads as an empty text.
    return parser.value(QLatin1String(name));
}

// Where the module is reached: the ports folder's link, the network ports and the station addresses.
QString readPlaces(const QCommandLineParser &parser, SimOptions &o)
{
    // The ports folder's own upper bound limits --port.
    if (!readInt(parser, QStringLiteral("port"), 1, PortsFolder::MaxPort, o.port))
        return outOfRange(QStringLiteral("port"), optionText(parser, "port"), QStringLiteral("a port number 1-%1").arg(PortsFolder::MaxPort));
    // 0 is accepted for both TCP options and, as the help text says, asks for a free port; -1, the
    // default meaning not served, cannot be given on the command line.
    if (!readInt(parser, QStringLiteral("tcp"), 0, 65535, o.tcpPort))
        return outOfRange(QStringLiteral("tcp"), optionText(parser, "tcp"), QStringLiteral("a TCP port 0-65535"));
    if (!readInt(parser, QStringLiteral("rtu-tcp"), 0, 65535, o.rtuTcpPort))
        return outOfRange(QStringLiteral("rtu-tcp"), optionText(parser, "rtu-tcp"), QStringLiteral("a TCP port 0-65535"));
    // --station is range-checked even when --stations is also given, and that combination is
    // refused just after.
    if (!readInt(parser, QStringLiteral("station"), 1, 254, o.station))
        return outOfRange(QStringLiteral("station"), optionText(parser, "station"), QStringLiteral("a station address 1-254"));
    // The first listed address is copied into `station`: --stations 5,7 gives station 5 and
    // stations [5, 7].
    if (parser.isSet(QStringLiteral("stations"))) {
        if (parser.isSet(QStringLiteral("station")))
            return QStringLiteral("give either --station or --stations");
        // Duplicates pass, giving two modules at one address, as the help text describes.
        if (!readStationList(optionText(parser, "stations"), SimOptions::MaxStations, o.stations))
            return outOfRange(QStringLiteral("stations"), optionText(parser, "stations"),
                              QStringLiteral("1-%1 station addresses 1-254, separated by commas").arg(SimOptions::MaxStations));
        o.station = o.stations.first();
    }
    return QString();
}

// The line's rate and how the replies go out on it (late, twice, broken, split, with noise).
QString readReplies(const QCommandLineParser &parser, SimOptions &o)
{
    // The shared ceiling for the millisecond options of this reader, apart from --split-ms, which
    // has its own.
    const int maxDelayMs = SimOptions::MaxDelayMs;
    // Both accept 0, which differs from their default of -1: --echo-twice-ms 0 sends the second
    // copy right behind the first.
    if (!readInt(parser, QStringLiteral("echo-twice-ms"), 0, maxDelayMs, o.echoTwiceMs))
        return outOfRange(QStringLiteral("echo-twice-ms"), optionText(parser, "echo-twice-ms"), QStringLiteral("0-%1 ms").arg(maxDelayMs));
    if (!readInt(parser, QStringLiteral("later-ms"), 0, maxDelayMs, o.laterMs))
        return outOfRange(QStringLiteral("later-ms"), optionText(parser, "later-ms"), QStringLiteral("0-%1 ms").arg(maxDelayMs));
    if (parser.isSet(QStringLiteral("baud"))) {
        bool ok = false;
        const int rate = optionText(parser, "baud").trimmed().toInt(&ok, 10);
        // Read by hand rather than with readInt because the accepted rates are a set, not a range:
        // a rate that codeForBaudRate maps to nothing is refused.
        if (!ok || !ModuleModel::codeForBaudRate(rate))
            return outOfRange(QStringLiteral("baud"), optionText(parser, "baud"),
                              QStringLiteral("one of 1200 2400 4800 9600 19200 38400 43000 56000 57600 115200"));
        // Only after the check does `baud` change, so a refused rate leaves the default in place
        // while the error ends reading.
        o.baud = rate;
    }
    // 1 is the lowest accepted, so the option cannot switch the fault off; 0 remains only as the
    // default.
    if (!readInt(parser, QStringLiteral("bad-crc-every"), 1, 1000000, o.badCrcEvery))
        return outOfRange(QStringLiteral("bad-crc-every"), optionText(parser, "bad-crc-every"), QStringLiteral("a count of 1 or more"));
    if (!readInt(parser, QStringLiteral("split-ms"), 0, SimOptions::MaxSplitMs, o.splitMs))
        return outOfRange(QStringLiteral("split-ms"), optionText(parser, "split-ms"), QStringLiteral("0-%1 ms").arg(SimOptions::MaxSplitMs));
    // Noise starts at 1 ms, since 0 is the struct's value for a quiet line.
    if (!readInt(parser, QStringLiteral("noise-ms"), 1, maxDelayMs, o.noiseMs))
        return outOfRange(QStringLiteral("noise-ms"), optionText(parser, "noise-ms"), QStringLiteral("1-%1 ms").arg(maxDelayMs));
    if (!readInt(parser, QStringLiteral("delay-ms"), 0, maxDelayMs, o.delayMs))
        return outOfRange(QStringLiteral("delay-ms"), optionText(parser, "delay-ms"), QStringLiteral("0-%1 ms").arg(maxDelayMs));
    // --slow-stations only selects which modules take the delay, so it is refused without
    // --delay-ms; its list has no length limit beyond the type's maximum.
    if (parser.isSet(QStringLiteral("slow-stations"))) {
        if (!parser.isSet(QStringLiteral("delay-ms")))
            return QStringLiteral("--slow-stations needs --delay-ms");
        if (!readStationList(optionText(parser, "slow-stations"), std::numeric_limits<qsizetype>::max(), o.slowStations))
            return outOfRange(QStringLiteral("slow-stations"), optionText(parser, "slow-stations"),
                              QStringLiteral("station addresses 1-254, separated by commas"));
    }
    return QString();
}

// The module's own behaviour: its reset window, its guard values and the writes it ignores.
QString readModule(const QCommandLineParser &parser, SimOptions &o)
{
    // The window runs from 0 to one day in milliseconds, 86400000, which fits an int.
    if (!readInt(parser, QStringLiteral("reset-window-ms"), 0, 24 * 3600 * 1000, o.resetWindowMs))
        return outOfRange(QStringLiteral("reset-window-ms"), optionText(parser, "reset-window-ms"), QStringLiteral("0 ms or more"));

    // Both guards go through the same steps; the name picks which field the parsed word lands in.
    for (const char *name : {"restart-guard", "reset-guard"}) {
        if (!parser.isSet(QLatin1String(name)))
            continue;
        // parseWord takes decimal or 0x hex, per the error text; a result that tests false refuses
        // the whole command line.
        const auto guard = parseWord(optionText(parser, name));
        if (!guard)
            return outOfRange(QLatin1String(name), optionText(parser, name), QStringLiteral("a 16-bit value, decimal or 0x hex"));
        (qstrcmp(name, "restart-guard") == 0 ? o.restartGuard : o.resetGuard) = *guard;
    }

    if (parser.isSet(QStringLiteral("ignore-writes"))) {
        // Each comma-separated item is trimmed and parsed on its own; the first bad item refuses
        // the option, with the whole option text in the message, and a register listed twice is
        // appended twice.
        for (const QString &item : optionText(parser, "ignore-writes").split(QLatin1Char(','))) {
            const auto reg = parseWord(item.trimmed());
            if (!reg)
                return outOfRange(QStringLiteral("ignore-writes"), optionText(parser, "ignore-writes"),
                                  QStringLiteral("register numbers 0-65535 or 0x0000-0xFFFF, separated by commas"));
            o.ignoredWrites.append(*reg);
        }
    }
    return QString();
}

// The link's path, the log's file and the switches.
QString readPathsAndSwitches(const QCommandLineParser &parser, SimOptions &o)
{
    // isSet only says the option appeared; an empty value, as in --link "", is refused here
    // instead of giving an empty link path.
    if (parser.isSet(QStringLiteral("link"))) {
        o.link = optionText(parser, "link");
        if (o.link.isEmpty())
            return QStringLiteral("--link needs a path");
    }
    if (parser.isSet(QStringLiteral("log"))) {
        o.logPath = optionText(parser, "log");
        if (o.logPath.isEmpty())
            return QStringLiteral("--log needs a file name");
    }
    // Switches take no value: given means true, absent gives false.
    o.silent = parser.isSet(QStringLiteral("silent"));
    o.anyBaud = parser.isSet(QStringLiteral("any-baud"));
    o.broadcastWritesSilent = parser.isSet(QStringLiteral("broadcast-silent"));
    o.modulesInTurn = parser.isSet(QStringLiteral("modules-in-turn"));
    o.paceLine = parser.isSet(QStringLiteral("pace"));
    o.addressAtRestart = parser.isSet(QStringLiteral("address-at-restart"));
    o.rtuTcpTwice = parser.isSet(QStringLiteral("rtu-tcp-twice"));
    o.lineEcho = parser.isSet(QStringLiteral("line-echo"));
    o.restartAddressedOnly = parser.isSet(QStringLiteral("restart-addressed-only"));
    return QString();
}
} // namespace

QString SimOptions::readFrom(const QCommandLineParser &parser)
{
    // Positional arguments are refused outright; only the first is named in the message.
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first());
    // The readers run in this order and the first non-empty text is returned, so later groups are
    // not read at all after an error.
    for (const auto read : {readPlaces, readReplies, readModule, readPathsAndSwitches}) {
        if (const QString error = read(parser, *this); !error.isEmpty())
            return error;
    }
    // Without --stations the list holds the single --station value (1 by default), so after a
    // successful read the list is never empty.
    if (stations.isEmpty())
        stations.append(station);
    return QString();
}
