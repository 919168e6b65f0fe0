/*
 * Converts between module register values and what the window shows or sends. List positions map
 * to device type codes through two tables, and raw converter words become readings by protocol and
 * analog type. Tenths and thousandths are formatted as text, and limit entries become register
 * bytes.
 */
#include "inputconversions.h"

#include "codec/hextext.h"
#include "codec/number.h"
#include "module/outputconversions.h"

#include <array>
#include <cmath>
#include <QCoreApplication>

namespace {

struct ListCode
{
    const char *item;
    quint8 code;
};

// The entry at each position holds the code for that list position. Analog_ListIndex_to_type and
// Analog_type_to_ListIndex read the table in opposite directions.
constexpr std::array<ListCode, AnalogTypeCount> analogTypes{{
    {"0~5V", 0x2A},
    {"1~5V", 0x2C},
    {"0~10V", 0x2D},
    {"2~10V", 0x2F},
    {"0~20mA", 0x40},
    {"4~20mA", 0x42},
}};

constexpr std::array<ListCode, 10> sensorTypes{{
    {"PT100", 0x00},
    {"PT1000", 0x01},
    {"K", 0x10},
    {"J", 0x11},
    {"R", 0x12},
    {"S", 0x13},
    {"T", 0x14},
    {"E", 0x15},
    {"B", 0x16},
    {"N", 0x17},
}};

template<std::size_t N>
int positionOf(const std::array<ListCode, N> &table, quint8 code)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i].code == code)
            return int(i);
    }
    return -1;
}

bool isTypePosition(int typePosition)
{
    return typePosition >= 0 && typePosition < AnalogTypeCount;
}

bool isLiveZero(int typePosition)
{
    return typePosition == AnalogType1To5V || typePosition == AnalogType2To10V
        || typePosition == AnalogType4To20mA;
}

double protocol1(int t, qint64 r)
{
    switch (t) {
    case AnalogType0To5V:
        // Because r is a qint64, no product can overflow for a 16-bit word. For example, r = 65535
        // gives (327675 - 163835) / 32768 = 5.0.
        return double(r * 5 - 163835) / 32768;
    case AnalogType1To5V:
        return double(r * 4) / 65535 + 1;
    case AnalogType0To10V:
        return double(r * 10 - 327670) / 32768;
    case AnalogType2To10V:
        return double(r * 8) / 65535 + 2;
    case AnalogType0To20mA:
        return double(r * 20 - 655340) / 32768;
    default:
        // rawReadingValue calls these only with a position that passed isTypePosition, so the
        // default case serves only 4~20mA.
        return double(r * 16) / 65535 + 4;
    }
}

double protocol2(int t, qint64 r)
{
    switch (t) {
    case AnalogType0To5V:
        return double(r * 5) / 65535;
    case AnalogType1To5V:
        return double(r * 4) / 65535 + 1;
    case AnalogType0To10V:
        return double(r * 10) / 65535;
    case AnalogType2To10V:
        return double(r * 8) / 65535 + 2;
    case AnalogType0To20mA:
        return double(r * 20) / 65535;
    default:
        return double(r * 16) / 65535 + 4;
    }
}

double tarveo(int t, qint64 r)
{
    switch (t) {
    case AnalogType0To5V:
        return double(r) / 10000;
    case AnalogType1To5V:
        return double(r * 4) / 50000 + 1;
    case AnalogType0To10V:
        return double(r) / 1000;
    case AnalogType2To10V:
        return double(r * 8) / 10000 + 2;
    case AnalogType0To20mA:
        return double(r) / 1000;
    default:
        // For 4~20mA, r = 0 gives 4 and r = 20000 gives 20.
        return double(r * 16) / 20000 + 4;
    }
}

// Adds one to the decimal digits in `digits`, carrying to the left (a new leading 1 if needed).
void incrementDigits(QByteArray &digits)
{
    // "999" becomes "1000": each trailing 9 turns to 0, and the carry prepends a 1.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.prepend('1');
}

} // namespace

QString tenthsText(int value)
{
    // Widening to qint64 lets the smallest int be negated. -5 gives "-0.5" and 20 gives "2"; the
    // tenth is shown only when it is non-zero.
    const qint64 v = value;
    const qint64 magnitude = v < 0 ? -v : v;
    QString text = QString::number(magnitude / 10);
    if (magnitude % 10 != 0)
        text += QLatin1Char('.') + QString::number(magnitude % 10);
    if (v < 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString measurementText(int value)
{
    if (value == MeasurementErrorValue)
        return QCoreApplication::translate("kt22", "错误");
    return tenthsText(value);
}

QString analogTypeUnit(int typePosition)
{
    if (!isTypePosition(typePosition))
        return QString();
    // Positions from AnalogType0To20mA onward get mA; those before it get V.
    return typePosition >= AnalogType0To20mA ? QStringLiteral("mA") : QStringLiteral("V");
}

QString rawReadingStatus(RawProtocol protocol, int typePosition, quint16 raw)
{
    // Only Tarveo words for a live-zero type carry status codes. Every other case returns empty
    // text, so the caller shows the value instead.
    if (protocol != RawProtocol::Tarveo || !isLiveZero(typePosition))
        return QString();
    if (raw == TarveoOpenCircuit)
        return QCoreApplication::translate("kt22", "开路");
    if (raw == TarveoOverRange)
        return typePosition == AnalogType4To20mA ? QCoreApplication::translate("kt22", "短路") : QCoreApplication::translate("kt22", "超限");
    return QString();
}

std::optional<double> rawReadingValue(RawProtocol protocol, int typePosition, quint16 raw)
{
    if (!isTypePosition(typePosition))
        return std::nullopt;
    switch (protocol) {
    case RawProtocol::Protocol1:
        return protocol1(typePosition, raw);
    case RawProtocol::Protocol2:
        return protocol2(typePosition, raw);
    case RawProtocol::Tarveo:
        return tarveo(typePosition, raw);
    }
    return std::nullopt;
}

std::optional<QString> rawReadingText(RawProtocol protocol, int typePosition, quint16 raw)
{
    const auto value = rawReadingValue(protocol, typePosition, raw);
    if (!value)
        return std::nullopt;
    const QString status = rawReadingStatus(protocol, typePosition, raw);
    if (!status.isEmpty())
        return status;
    return formatReading(*value) + analogTypeUnit(typePosition);
}

QString formatReading(double value)
{
    if (!std::isfinite(value))
        return QString();
    // 15 significant digits: "d.dddddddddddddde+XX".
    const QByteArray scientific = QByteArray::number(std::fabs(value), 'e', 14);
    // With 14 digits after the point, the text holds 15 significant digits. 1.2345 gives
    // "1.23450000000000e+00", significand "123450000000000" and exponent 0.
    const qsizetype e = scientific.indexOf('e');
    const QByteArray significand = scientific.left(1) + scientific.mid(2, e - 2);
    const int exponent = scientific.mid(e + 1).toInt();

    // The digits of |value| x 1000 rounded to a whole number: the significand stands for
    // 0.ddd... x 10^(exponent + 1), so exponent + 4 of its digits lie before the thousandths' point.
    const qsizetype keep = exponent + 4;
    // For 1.2345, keep is 4, so "1234" is kept. The next digit, 5, rounds it up to "1235", and
    // inserting the point three from the end gives "1.235".
    QByteArray thousandths;
    // An exponent of -5 or less gives 0 thousandths. At -4 only the first digit decides, so 0.0004
    // gives 0 and 0.0006 gives 1.
    if (keep < 0) {
        thousandths = "0";
    } else if (keep == 0) {
        thousandths = significand[0] >= '5' ? "1" : "0";
    } else if (keep >= significand.size()) {
        thousandths = significand + QByteArray(keep - significand.size(), '0');
    } else {
        thousandths = significand.left(keep);
        if (significand[keep] >= '5')
            incrementDigits(thousandths);
    }
    // Padding to four digits keeps a 0 before the point: "5" becomes "0005" and then "0.005".
    if (thousandths.size() < 4)
        thousandths.prepend(QByteArray(4 - thousandths.size(), '0'));
    thousandths.insert(thousandths.size() - 3, '.');
    if (value < 0)
        thousandths.prepend('-');
    return QString::fromLatin1(thousandths);
}

void Analog_ListIndex_to_type(quint8 intype, int &outData)
{
    // An index past the table leaves outData unchanged.
    if (intype < analogTypes.size())
        outData = analogTypes[intype].code;
}

void Analog_type_to_ListIndex(quint8 intype, int &outData)
{
    // An unknown code sets outData to -1, while type_to_ListIndex below leaves it unchanged.
    outData = positionOf(analogTypes, intype);
}

void ListIndex_to_type(quint8 intype, int &outData)
{
    if (intype < sensorTypes.size())
        outData = sensorTypes[intype].code;
}

void type_to_ListIndex(quint8 intype, int &outData)
{
    const int position = positionOf(sensorTypes, intype);
    if (position >= 0)
        outData = position;
}

QString setAllChannelsData(int value)
{
    const QString byte = HexByte(value);
    QString data = byte;
    // Produces eight copies of the byte with a 00 byte between each pair. For 5 this gives "05 00
    // 05 00 … 05", fifteen bytes in all.
    for (int i = 1; i < 8; ++i)
        data += QStringLiteral(" 00 ") + byte;
    return data;
}

EntryBytes limitEntryBytes(const QString &text)
{
    const auto entry = parseNumber(text);
    if (!entry)
        return EntryBytes::failure(EntryError::NotANumber);
    // The entry is counted in tenths: "12.34" becomes 123.4 and rounds to 123, stored as word 007B
    // with bytes 00 7B.
    const double tenths = roundHalfEven(*entry * 10);
    if (!(tenths >= LimitTenthsMinimum && tenths <= LimitTenthsMaximum))
        return EntryBytes::failure(EntryError::OutOfRange);
    const auto n = qint64(tenths);
    // A negative count goes into the word as two's complement, so -10 gives FF F6 when the range
    // admits it.
    const auto word = quint16(n);
    return EntryBytes::of(n, quint8(word >> 8), quint8(word));
}

QString limitText(quint8 high, quint8 low)
{
    return tenthsText(byte_to_Integer(high, low));
}
