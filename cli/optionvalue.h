#pragma once
// The kinds of value that kt22ctl's options and arguments take, each read and refused in one way
// whichever option it belongs to: a whole number in a range, a time in milliseconds, a station
// address, a 16-bit word, a file name. `label` names the value in the refusal ("--timeout",
// "COUNT"); an argument without a name passes an empty label.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace OptionValue {

// What is wrong with a value, and what to try.
struct Refusal
{
    QString error;
    QString hint;
};

// "--retries '11' is not a whole number from 0 to 10".
std::optional<qint64> whole(const QString &label, const QString &text, qint64 minimum, qint64 maximum, Refusal &refusal);
// A time in whole milliseconds: "--timeout '0' is not a time in milliseconds from 1 to 60000".
std::optional<int> milliseconds(const QString &label, const QString &text, int minimum, int maximum, Refusal &refusal);
// A station address: "--station-to '0' is not a station address", "'255' is not a station address".
std::optional<int> station(const QString &label, const QString &text, int minimum, int maximum, Refusal &refusal);
// A 16-bit value in decimal or 0x hexadecimal: "--restart-guard '0x10000' is not a 16-bit value".
std::optional<quint16> word(const QString &label, const QString &text, Refusal &refusal);
// A file name: anything but the empty text, which names no file ("--csv ''").
std::optional<QString> fileName(const QString &label, const QString &text, const QString &hint, Refusal &refusal);

} // namespace OptionValue
