#include "optionvalue.h"

#include "codec/number.h"

namespace {

// "--timeout '0'" for an option, "'0'" for an argument.
QString quoted(const QString &label, const QString &text)
{
    return label.isEmpty() ? QStringLiteral("'%1'").arg(text) : QStringLiteral("%1 '%2'").arg(label, text);
}

} // namespace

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
    const auto value = parseWholeNumber(text, minimum, maximum);
    if (!value) {
        refusal = {QStringLiteral("%1 is not a station address").arg(quoted(label, text)),
                   QStringLiteral("give a whole number from %1 to %2").arg(minimum).arg(maximum)};
        return std::nullopt;
    }
    return int(*value);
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
    if (text.isEmpty()) {
        refusal = {QStringLiteral("%1 needs a file name, not an empty one").arg(label), hint};
        return std::nullopt;
    }
    return text;
}
