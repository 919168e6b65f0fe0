#pragma once
// The kinds of value that kt22ctl's options and arguments take, each read and refused in one way
// whichever option or argument it belongs to. `label` names the value in the refusal ("--timeout",
// "COUNT"); an argument without a name passes an empty label. A refusal reads
// "LABEL 'TEXT' is not …" and its hint says what to give.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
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
// Station addresses and ranges separated by commas ("3,7,9", "1-247"), each once.
std::optional<QList<int>> stationList(const QString &label, const QString &text, Refusal &refusal);
// A 16-bit value in decimal or 0x hexadecimal: "--restart-guard '0x10000' is not a 16-bit value".
std::optional<quint16> word(const QString &label, const QString &text, Refusal &refusal);
// A file name: anything but the empty text, which names no file ("--csv ''").
std::optional<QString> fileName(const QString &label, const QString &text, const QString &hint, Refusal &refusal);
// A channel: one digit 1 … 4, optionally after CH ("2", "CH2", "ch2"); never "02", "+2" or "2.0".
std::optional<int> channel(const QString &label, const QString &text, Refusal &refusal);
// Channels separated by commas, each once ("1,3", "CH2,CH4").
std::optional<QList<int>> channelList(const QString &label, const QString &text, Refusal &refusal);
// A percentage from `minimum` to `maximum` (above `minimum` when `minimumExcluded`), "%" optional.
std::optional<double> percent(const QString &label, const QString &text, double minimum, double maximum, bool minimumExcluded,
                              Refusal &refusal);
// Percentages from `minimum` to `maximum` separated by commas, at most 101 of them.
std::optional<QList<double>> percentList(const QString &label, const QString &text, double minimum, double maximum,
                                         Refusal &refusal);
// A rate in bit/s that the PC side can use.
std::optional<int> baudRate(const QString &label, const QString &text, Refusal &refusal);
// Rates that the PC side can use, separated by commas.
std::optional<QList<int>> baudRateList(const QString &label, const QString &text, Refusal &refusal);
// The unit of output values: raw, V or mA (as OutputUnit's number).
std::optional<int> unit(const QString &label, const QString &text, Refusal &refusal);
// A parity by the register map's names: none, odd or even (as its code).
std::optional<int> parity(const QString &label, const QString &text, Refusal &refusal);
// A date, YYYY-MM-DD.
std::optional<QDate> date(const QString &label, const QString &text, Refusal &refusal);
// Names separated by commas, at least one: "--exclude ','" names no port (`what`); the hint shows
// `sample`.
std::optional<QStringList> list(const QString &label, const QString &text, const QString &what, const QString &sample,
                                Refusal &refusal);

// The pieces of a list: the text split at commas, each piece trimmed (empty pieces kept, so that
// a reader can refuse them).
QStringList items(const QString &text);
// Every rate the PC side can use, "1200, 2400, …".
QString pcRates();

} // namespace OptionValue
