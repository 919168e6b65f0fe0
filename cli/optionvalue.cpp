/*
 * Reads each kind of value that an option or argument takes into a typed result, or fills the
 * caller's Refusal with an error line and a hint and returns nothing. The helpers in the anonymous
 * namespace build the phrases that depend on the label, so an unnamed argument (empty label) drops
 * the name from the message. The list readers split the text with items() and read each piece with
 * the matching single reader through eachItem. They throw away that reader's own refusal and write
 * one that quotes the whole list. On success the refusal is left untouched, so callers must look
 * at the returned optional, not at the refusal.
 */
#include "optionvalue.h"

#include "stationlist.h"
#include "module/outputconversions.h"
#include "module/registermap.h"

#include "codec/number.h"
#include "serial/global.h"

#include <QSet>

namespace {

// "--timeout '0'" for an option, "'0'" for an argument.
QString quoted(const QString &label, const QString &text)
{
    return label.isEmpty() ? QStringLiteral("'%1'").arg(text) : QStringLiteral("%1 '%2'").arg(label, text);
}

// "use --parity none, odd or even" for an option, "use none, odd or even" for an argument.
QString useOneOf(const QString &label, const QString &choices)
{
    return label.isEmpty() ? QStringLiteral("use %1").arg(choices) : QStringLiteral("use %1 %2").arg(label, choices);
}

// "like --channels 1,3" for an option, "like 1,3" for an argument.
QString example(const QString &label, const QString &value)
{
    return label.isEmpty() ? QStringLiteral("like %1").arg(value) : QStringLiteral("like %1 %2").arg(label, value);
}

// `text` without a trailing "%".
QString withoutPercent(const QString &text)
{
    // Trimming comes first, so "50% " still loses its sign; only one trailing "%" is removed, and
    // "50%%" is left as "50%" for the number parser to refuse.
    QString t = text.trimmed();
    if (t.endsWith(QLatin1Char('%')))
        t.chop(1);
    return t;
}

// Reads every item of a comma-separated list with `read`; nothing when one is refused or appears
// twice (and `once`).
template<typename T, typename Read>
std::optional<QList<T>> eachItem(const QString &text, bool once, Read read)
{
    // QString::split always gives at least one piece, so empty text reaches `read` as one empty
    // item; a successful result therefore never is an empty list unless the reader accepts "".
    QList<T> values;
    for (const QString &item : OptionValue::items(text)) {
        const std::optional<T> value = read(item);
        // Duplicates are checked against the items already accepted: with `once`, "1,3,1" fails at
        // the third item, and the whole list is refused.
        if (!value || (once && values.contains(*value)))
            return std::nullopt;
        values.append(*value);
    }
    return values;
}

} // namespace

QStringList OptionValue::items(const QString &text)
{
    // Empty pieces are kept on purpose: "1,,3" gives "1", "" and "3", so a single-value reader
    // sees the empty piece and refuses it.
    QStringList pieces = text.split(QLatin1Char(','));
    for (QString &piece : pieces)
        piece = piece.trimmed();
    return pieces;
}

QString OptionValue::pcRates()
{
    // The rates are listed in the order of their baud codes, from code 0 up to BaudCodeCount - 1.
    QStringList rates;
    for (int code = 0; code < BaudCodeCount; ++code)
        rates.append(QString::number(CodeToBaud(code)));
    return rates.join(QStringLiteral(", "));
}

std::optional<qint64> OptionValue::whole(const QString &label, const QString &text, qint64 minimum, qint64 maximum,
                                         Refusal &refusal)
{
    const auto value = parseWholeNumber(text, minimum, maximum);
    if (!value)
        refusal = {QStringLiteral("%1 is not a whole number from %2 to %3").arg(quoted(label, text)).arg(minimum).arg(maximum),
                   QStringLiteral("give %1 as a whole number from %2 to %3").arg(label).arg(minimum).arg(maximum)};
    return value;
}

std::optional<int> OptionValue::milliseconds(const QString &label, const QString &text, int minimum, int maximum,
                                             Refusal &refusal)
{
    // The bounds are ints, so a value kept within them fits the int cast below.
    const auto value = parseWholeNumber(text, minimum, maximum);
    if (!value) {
        refusal = {QStringLiteral("%1 is not a time in milliseconds from %2 to %3").arg(quoted(label, text)).arg(minimum).arg(maximum),
                   QStringLiteral("give %1 in milliseconds, a whole number from %2 to %3").arg(label).arg(minimum).arg(maximum)};
        return std::nullopt;
    }
    return int(*value);
}

std::optional<int> OptionValue::station(const QString &label, const QString &text, int minimum, int maximum, Refusal &refusal)
{
    // The error line gives no range; the hint carries it, e.g. "give a whole number from 1 to 247"
    // for those bounds.
    const auto value = parseWholeNumber(text, minimum, maximum);
    if (!value) {
        refusal = {QStringLiteral("%1 is not a station address").arg(quoted(label, text)),
                   QStringLiteral("give a whole number from %1 to %2").arg(minimum).arg(maximum)};
        return std::nullopt;
    }
    return int(*value);
}

std::optional<QList<int>> OptionValue::stationList(const QString &label, const QString &text, Refusal &refusal)
{
    // The parser's own error text is appended to the refusal; on failure its empty `stations` is
    // returned as it is.
    const StationList::Result list = StationList::parse(text);
    if (!list.stations)
        refusal = {QStringLiteral("%1 is not a list of station addresses: %2").arg(quoted(label, text), list.error),
                   QStringLiteral("give addresses and ranges separated by commas, %1").arg(example(label, QStringLiteral("3,7,9 or 1-247")))};
    return list.stations;
}

std::optional<quint16> OptionValue::word(const QString &label, const QString &text, Refusal &refusal)
{
    const auto value = parseWord(text);
    if (!value)
        refusal = {QStringLiteral("%1 is not a 16-bit value").arg(quoted(label, text)),
                   QStringLiteral("give it in decimal (0 … 65535) or hexadecimal (0x0000 … 0xFFFF)")};
    return value;
}

std::optional<QString> OptionValue::fileName(const QString &label, const QString &text, const QString &hint, Refusal &refusal)
{
    // Only the empty text is refused; the text is not trimmed, so a name of spaces passes. The
    // caller gives the hint, which depends on what the file is for.
    if (text.isEmpty()) {
        refusal = {QStringLiteral("%1 needs a file name, not an empty one").arg(label), hint};
        return std::nullopt;
    }
    return text;
}

std::optional<int> OptionValue::channel(const QString &label, const QString &text, Refusal &refusal)
{
    const QString t = text.trimmed();
    // A case-insensitive "ch" prefix is dropped and exactly one character must remain: "CH3" gives
    // 3; "CH 3", "03" and "ch" are refused.
    const QStringView digit = t.startsWith(QLatin1String("ch"), Qt::CaseInsensitive) ? QStringView(t).mid(2) : QStringView(t);
    if (digit.size() == 1 && digit[0] >= u'1' && digit[0] <= u'4')
        return digit[0].unicode() - u'0';
    refusal = {QStringLiteral("%1 is not a channel").arg(quoted(label, text)),
               QStringLiteral("give the channel as 1, 2, 3 or 4 (or CH1 … CH4)")};
    return std::nullopt;
}

std::optional<QList<int>> OptionValue::channelList(const QString &label, const QString &text, Refusal &refusal)
{
    // Each item's refusal would quote only one piece; it goes to `ignored`, and one refusal for
    // the whole list is written below.
    Refusal ignored;
    const auto channels = eachItem<int>(text, true, [&](const QString &item) { return channel(label, item, ignored); });
    if (!channels)
        refusal = {QStringLiteral("%1 is not a list of channels").arg(quoted(label, text)),
                   QStringLiteral("give channels 1 … 4 (or CH1 … CH4) separated by commas, each once, %1").arg(example(label, QStringLiteral("1,3")))};
    return channels;
}

std::optional<double> OptionValue::percent(const QString &label, const QString &text, double minimum, double maximum,
                                           bool minimumExcluded, Refusal &refusal)
{
    const auto value = parseNumber(withoutPercent(text));
    // With minimum 0, maximum 100 and the minimum excluded, "0%" is refused, "0.5" and "100%"
    // pass, and "100.1" is refused.
    if (value && (minimumExcluded ? *value > minimum : *value >= minimum) && *value <= maximum)
        return value;
    const QString range = minimumExcluded ? QStringLiteral("more than %1 and at most %2 %").arg(minimum).arg(maximum)
                                          : QStringLiteral("from %1 to %2 %").arg(minimum).arg(maximum);
    refusal = {QStringLiteral("%1 is not a percentage %2").arg(quoted(label, text), range),
               QStringLiteral("give a number %1 of span, the %2 optional").arg(range, QStringLiteral("%"))};
    return std::nullopt;
}

std::optional<QList<double>> OptionValue::percentList(const QString &label, const QString &text, double minimum, double maximum,
                                                      Refusal &refusal)
{
    Refusal ignored;
    // Repeated percentages are allowed here (`once` is false), and each item has its minimum
    // included.
    auto values = eachItem<double>(text, false, [&](const QString &item) { return percent(label, item, minimum, maximum, false, ignored); });
    // The count is checked only after every item has been read, so a list of 102 valid values is
    // refused as a whole.
    if (values && values->size() > 101)
        values.reset();
    if (!values)
        refusal = {QStringLiteral("%1 is not a list of percentages from %2 to %3 %").arg(quoted(label, text)).arg(minimum).arg(maximum),
                   QStringLiteral("give at most 101 numbers from %1 to %2 (%3 of span) separated by commas, %4")
                       .arg(minimum).arg(maximum).arg(QStringLiteral("%"), example(label, QStringLiteral("0,50,100")))};
    return values;
}

std::optional<int> OptionValue::baudRate(const QString &label, const QString &text, Refusal &refusal)
{
    // Parsing within 1 … 10000000 first keeps the int cast in range; a negative code from
    // BaudToCode means the PC side has no such rate.
    const auto rate = parseWholeNumber(text, 1, 10000000);
    if (rate && BaudToCode(int(*rate)) >= 0)
        return int(*rate);
    // This refusal does not quote the text: "the PC side cannot use --baud 1234", or just the text
    // for an argument.
    refusal = {QStringLiteral("the PC side cannot use %1").arg(label.isEmpty() ? text : label + QLatin1Char(' ') + text),
               QStringLiteral("use one of %1").arg(pcRates())};
    return std::nullopt;
}

std::optional<QList<int>> OptionValue::baudRateList(const QString &label, const QString &text, Refusal &refusal)
{
    Refusal ignored;
    // Repeated rates are allowed, and each one must be a rate the PC side can use.
    const auto rates = eachItem<int>(text, false, [&](const QString &item) { return baudRate(label, item, ignored); });
    if (!rates)
        refusal = {QStringLiteral("%1 is not a list of rates the PC side can use").arg(quoted(label, text)),
                   QStringLiteral("give rates separated by commas, like 9600,19200, from %1").arg(pcRates())};
    return rates;
}

std::optional<int> OptionValue::unit(const QString &label, const QString &text, Refusal &refusal)
{
    if (const auto unit = outputUnitFromName(text))
        return int(*unit);
    refusal = {QStringLiteral("%1 is not a unit").arg(quoted(label, text)), useOneOf(label, QStringLiteral("raw, V or mA"))};
    return std::nullopt;
}

std::optional<int> OptionValue::parity(const QString &label, const QString &text, Refusal &refusal)
{
    if (const auto code = RegisterMap::parityCode(text))
        return int(*code);
    refusal = {QStringLiteral("%1 is not a parity").arg(quoted(label, text)), useOneOf(label, QStringLiteral("none, odd or even"))};
    return std::nullopt;
}

std::optional<QDate> OptionValue::date(const QString &label, const QString &text, Refusal &refusal)
{
    // QDate rejects dates that do not exist, so "2027-02-30" is refused even though its form is
    // right.
    const QDate date = QDate::fromString(text.trimmed(), Qt::ISODate);
    if (date.isValid())
        return date;
    refusal = {QStringLiteral("%1 is not a date").arg(quoted(label, text)), QStringLiteral("give the date as YYYY-MM-DD, like 2027-06-30")};
    return std::nullopt;
}

std::optional<QStringList> OptionValue::list(const QString &label, const QString &text, const QString &what,
                                             const QString &sample, Refusal &refusal)
{
    QStringList names = items(text);
    // Unlike the other list readers, empty pieces are dropped rather than refused: "a,,b" gives
    // "a" and "b". Only a text with no name at all, such as "," or "", is refused.
    names.removeAll(QString());
    if (!names.isEmpty())
        return names;
    refusal = {QStringLiteral("%1 names no %2").arg(quoted(label, text), what),
               QStringLiteral("give each %1 separated by commas, %2").arg(what, example(label, sample))};
    return std::nullopt;
}
