/*
 * Builds the register descriptions a user reads from the addresses, the code tables and the output
 * constants, and renders them as a Markdown table and as troff for the manual page. The parity and
 * stop-bit tables are searched by code through one helper, and by name or bit count with their own
 * loops. entries() builds a new list on each call, while holdsSigned keeps one copy made on its
 * first call.
 */
#include "registermap.h"

#include "codec/hextext.h"
#include "module/modulesettings.h"
#include "module/outputconversions.h"

#include <QStringList>

#include <cstddef>

namespace {

// Codes with a rate are listed as "code = rate"; codes that baudText still names without a rate (0
// and 1) go into the closing note; codes with neither are left out, giving "2 = 1200, …, 11 =
// 115200 (0 and 1: no rate)".
QString baudCodes()
{
    QStringList codes;
    QStringList unknown;
    for (int code = 0; code < 32; ++code) {
        const int rate = ModuleSettings::baudRateForCode(code);
        if (rate > 0)
            codes.append(QStringLiteral("%1 = %2").arg(code).arg(rate));
        else if (!ModuleSettings::baudText(code).isEmpty())
            unknown.append(QString::number(code));
    }
    QString text = codes.join(QStringLiteral(", "));
    if (!unknown.isEmpty())
        text += QStringLiteral(" (%1: no rate)").arg(unknown.join(QStringLiteral(" and ")));
    return text;
}

// "0 = none, 1 = odd, 2 = even", in the names that kt22ctl and its JSON use.
template<typename Names>
QString listCodes(const Names &names)
{
    QStringList codes;
    for (const auto &entry : names)
        codes.append(QStringLiteral("%1 = %2").arg(entry.code).arg(QLatin1String(entry.name)));
    return codes.join(QStringLiteral(", "));
}

QString number(quint16 reg)
{
    return HexRegister(reg);
}

// "0x001E (30; mbpoll -r 31)": the number in hexadecimal and decimal, then the reference that
// mbpoll, counting from 1, takes for it.
QString numbers(const RegisterMap::Entry &e)
{
    if (e.count == 1)
        return QStringLiteral("%1 (%2; mbpoll -r %3)").arg(number(e.first)).arg(e.first).arg(e.first + 1);
    // The four registers from Output 0x01A4 run to 0x01A7, giving "0x01A4 … 0x01A7 (420 … 423;
    // mbpoll -r 421 … 424)".
    const int last = e.first + e.count - 1;
    // The two-argument arg fills %1 and %2 together; each later arg then fills the lowest marker
    // left.
    return QStringLiteral("%1 … %2 (%3 … %4; mbpoll -r %5 … %6)")
        .arg(number(e.first), number(quint16(last)))
        .arg(e.first)
        .arg(last)
        .arg(e.first + 1)
        .arg(last + 1);
}

// The entry of a table of names (ParityNames, StopBitsNames) for a register code, or null.
template<typename Entry, std::size_t N>
const Entry *entryForCode(const Entry (&table)[N], int code)
{
    // The first entry with the code wins; the null result lets callers return empty text or
    // nothing.
    for (const Entry &entry : table) {
        if (entry.code == code)
            return &entry;
    }
    return nullptr;
}

} // namespace

QString RegisterMap::parityName(int code)
{
    const ParityName *entry = entryForCode(ParityNames, code);
    return entry ? QString(QLatin1String(entry->name)) : QString();
}

std::optional<int> RegisterMap::parityCode(QStringView name)
{
    // Trimmed and compared without case, so " ODD " gives 1.
    const QStringView trimmed = name.trimmed();
    for (const ParityName &entry : ParityNames) {
        if (trimmed.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.code;
    }
    return std::nullopt;
}

std::optional<double> RegisterMap::stopBits(int code)
{
    const StopBitsName *entry = entryForCode(StopBitsNames, code);
    return entry ? std::optional<double>(entry->bits) : std::nullopt;
}

QString RegisterMap::stopBitsName(int code)
{
    const StopBitsName *entry = entryForCode(StopBitsNames, code);
    return entry ? QString(QLatin1String(entry->name)) : QString();
}

std::optional<int> RegisterMap::stopBitsCode(double bits)
{
    for (const StopBitsName &entry : StopBitsNames) {
        // An exact comparison: 1.0, 1.5 and 2.0 are exact in binary, so these match, but 1.49
        // gives nothing.
        if (entry.bits == bits)
            return entry.code;
    }
    return std::nullopt;
}

QList<RegisterMap::Entry> RegisterMap::entries()
{
    using namespace ModuleSettings;
    const QString rw = QStringLiteral("read/write");
    // "0 … 4000 raw = 0 … 10 V = 0 … 20 mA", shared by the output and power-on entries.
    const QString fullScale = QStringLiteral("0 … %1 raw = 0 … 10 V = 0 … 20 mA").arg(OutputFullScaleRaw);
    // The list order is the order of both documents; Temperature (0x0020) sits between Baud
    // (0x001F) and Identifier (0x0021) to keep the addresses ascending. Only Temperature,
    // Calibration and PowerOn set holdsSigned.
    QList<Entry> list = {
        {StationRegister, 1, rw, QStringLiteral("station address; the module answers at a new one at once"),
         QStringLiteral("%1 … %2").arg(MinStation).arg(MaxStation)},
        {BaudRegister, 1, rw, QStringLiteral("baud rate code; taken at the next restart"), baudCodes()},
        {Temperature, 1, QStringLiteral("read"),
         QStringLiteral("module temperature in tenths of a degree (analog-input variants; the window's hidden "
                        "temperature panel reads it)"),
         QStringLiteral("signed: 251 is 25.1, -2048 marks a sensor error"), true},
        {IdentifierRegister, 1, QStringLiteral("read"), QStringLiteral("identifier"), QStringLiteral("0 … 65535")},
        {StopBitsRegister, 1, rw, QStringLiteral("stop bits code; taken at the next restart"), listCodes(RegisterMap::StopBitsNames)},
        {ParityRegister, 1, rw, QStringLiteral("parity code; taken at the next restart"), listCodes(RegisterMap::ParityNames)},
        {RestartRegister, 1, QStringLiteral("write"), QStringLiteral("restart the module"),
         QStringLiteral("write the guard value (setting Module/RestartGuard)")},
        {ResetRegister, 1, QStringLiteral("write"),
         QStringLiteral("reset the line settings to 9600 8N1, station 1; taken only within 2 s of power-up"),
         QStringLiteral("write the guard value (setting Module/ResetGuard)")},
        {OutputRegister, ChannelCount, rw, QStringLiteral("present output of CH1 … CH4"), fullScale},
        {CalibrationRegister, ChannelCount, rw, QStringLiteral("full-scale calibration trim of CH1 … CH4"),
         QStringLiteral("-128 … 127 (signed: -5 is 0xFFFB)"), true},
        {PowerOnRegister, ChannelCount, rw, QStringLiteral("value CH1 … CH4 take at power-on"),
         fullScale + QStringLiteral(" (signed: a value below 0 entered in the window is stored as its two's complement)"), true},
    };
    return list;
}

bool RegisterMap::holdsSigned(quint16 reg)
{
    // The first entry whose block holds `reg` decides: Calibration + 2 = 0x01BA lies in 0x01B8 …
    // 0x01BB and gives true, while an address in no entry, such as ChannelValue, gives false.
    static const QList<Entry> list = entries();
    for (const Entry &e : list) {
        if (reg >= e.first && reg < e.first + e.count)
            return e.holdsSigned;
    }
    return false;
}

QString RegisterMap::markdownTable()
{
    QStringList lines = {QStringLiteral("| Register | Access | Meaning | Range and codes |"), QStringLiteral("|---|---|---|---|")};
    // The four-string arg fills all markers in one pass, so a '%' followed by a digit inside a
    // meaning or range is not taken for a marker.
    for (const Entry &e : entries())
        lines.append(QStringLiteral("| %1 | %2 | %3 | %4 |").arg(numbers(e), e.access, e.meaning, e.range));
    // The text ends with a newline after the last row.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString RegisterMap::manSection()
{
    // troff: a hyphen that is a minus sign or part of a name is \-; "…" is written "...".
    auto troff = [](QString text) {
        return text.replace(QLatin1Char('-'), QLatin1String("\\-")).replace(QStringLiteral("…"), QStringLiteral("..."));
    };
    QStringList lines;
    for (const Entry &e : entries()) {
        lines.append(QStringLiteral(".TP"));
        // The register numbers and access, in bold, form the tag of the .TP paragraph.
        lines.append(QStringLiteral(".B %1, %2").arg(troff(numbers(e)), e.access));
        // The meaning gets a capital first letter and is followed by its range: "Station address;
        // the module answers at a new one at once: 1 ... 254."
        lines.append(troff(QStringLiteral("%1: %2.").arg(e.meaning.left(1).toUpper() + e.meaning.mid(1), e.range)));
    }
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}
