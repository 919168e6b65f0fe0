/*
 * Parses typed numbers by one shape rule. numberCore checks the shape and returns the text without
 * its surrounding blanks. parseNumber, parseWholeNumber and parseWord then convert that text, and
 * parseRoundedInteger adds half-to-even rounding and a range check on top of parseNumber.
 */
#include "number.h"

#include <cctype>
#include <cmath>

static bool isBlank(QChar c)
{
    // Only space and tab count as blanks here, which is narrower than QString::trimmed.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

static bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Checks the shape: [spaces] [sign] digits [. digits] [spaces], at least one digit.
static std::optional<QString> numberCore(const QString &text, bool allowPoint)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    qsizetype i = begin;
    // A sign is allowed only at the very start, so "1-2" fails at the '-'.
    if (i < end && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    int digits = 0;
    bool point = false;
    for (; i < end; ++i) {
        if (isAsciiDigit(text[i])) {
            ++digits;
        } else if (allowPoint && text[i] == QLatin1Char('.') && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0)
        return std::nullopt;
    return text.mid(begin, end - begin);
}

std::optional<double> parseNumber(const QString &text)
{
    const auto core = numberCore(text, true);
    if (!core)
        return std::nullopt;
    bool ok = false;
    const double value = core->toDouble(&ok); // QString::toDouble ignores the locale
    // The finite check also refuses a value too large for a double.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

double roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return value;
    const double down = std::floor(value);
    const double diff = value - down;
    if (diff > 0.5)
        return down + 1.0;
    if (diff < 0.5)
        return down;
    // At exactly half, whichever of down and down+1 is even wins. For -0.5, down is -1 and
    // fmod(-1, 2) is -1, so the result is 0.
    return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

std::optional<qint64> parseRoundedInteger(const QString &text, qint64 minimum, qint64 maximum)
{
    const auto value = parseNumber(text);
    if (!value)
        return std::nullopt;
    const double r = roundHalfEven(*value);
    // The 9e18 bound keeps the cast to qint64 within its range, whatever minimum and maximum are.
    if (r < double(minimum) || r > double(maximum) || std::fabs(r) >= 9.0e18)
        return std::nullopt;
    return qint64(r);
}

std::optional<qint64> parseWholeNumber(const QString &text, qint64 minimum, qint64 maximum)
{
    const auto core = numberCore(text, false);
    if (!core)
        return std::nullopt;
    bool ok = false;
    const qint64 value = core->toLongLong(&ok, 10);
    if (!ok || value < minimum || value > maximum)
        return std::nullopt;
    return value;
}

std::optional<quint16> parseWord(const QString &text)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = t.mid(2);
        for (const QChar c : digits) {
            // Every character after 0x must be an ASCII hex digit. "0x" alone passes this loop,
            // but toUInt fails on empty text.
            if (c.unicode() > 0x7F || !std::isxdigit(c.unicode()))
                return std::nullopt; // no sign, no spaces, no full-width digits
        }
        bool ok = false;
        const uint v = digits.toUInt(&ok, 16);
        if (!ok || v > 0xFFFF)
            return std::nullopt;
        return quint16(v);
    }
    // Without 0x the text is read as decimal from 0 to 65535, so "-1" and "65536" fail.
    const auto v = parseWholeNumber(t, 0, 0xFFFF);
    if (!v)
        return std::nullopt;
    return quint16(*v);
}
