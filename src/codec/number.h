#pragma once
// How the tool reads numbers that a technician types. One rule for every entry box and every
// command-line value: plain decimal notation with an optional sign and an optional decimal point
// ("12", "-0.5", "+3.", ".25"), spaces around it allowed. No exponents, no hex, no thousands
// separators, no locale: "1,5", "1e3", "0x10", "nan" and full-width digits are not numbers.

#include <QString>
#include <QtGlobal>
#include <optional>

// The value of `text`, or nothing when it is not a number by the rule above or does not fit a
// double (a 400-digit number).
std::optional<double> parseNumber(const QString &text);

// Nearest whole number, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4, -0.5 -> 0).
double roundHalfEven(double value);

// `text` read as a number and rounded half to even; nothing when it is not a number or the
// rounded value lies outside [minimum, maximum].
std::optional<qint64> parseRoundedInteger(const QString &text, qint64 minimum, qint64 maximum);

// Whole numbers only ("12", "-3", "+7", spaces around allowed); nothing for fractions, other text,
// or values outside [minimum, maximum].
std::optional<qint64> parseWholeNumber(const QString &text, qint64 minimum, qint64 maximum);

// A 16-bit register word or address (0 … 65535): a whole number by the rule above, or, because a
// register map is written in hexadecimal, "0x" followed by one to four hex digits ("0x55AA").
// Nothing for anything else.
std::optional<quint16> parseWord(const QString &text);
