/*
 * Qt Test cases pin down how device register words, displayed text and typed text convert into
 * each other. Reply bytes are joined into signed tenths and shown by measurementText or
 * tenthsText. Raw 16-bit analog codes become a value, a status word or text, according to protocol
 * and analog type. List positions map to device type codes and back, and setAllChannelsData builds
 * the hex text of a write to eight registers. Limit text is parsed into tenths and two bytes, and
 * limitText reads it back. The *_data slots supply table rows; other slots sweep every 16-bit
 * word, or a strided part of the range, for each protocol and type.
 */
#include "codec/crc16.h"
#include "codec/hextext.h"
#include "module/inputconversions.h"
#include "module/outputconversions.h"
#include "testenv.h"
#include "testrun.h"

#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <limits>

// Needed so RawProtocol can serve as a QTest data column in rawReadings_data and be fetched with
// QFETCH.
Q_DECLARE_METATYPE(RawProtocol)

class TestInputConversions : public QObject
{
    Q_OBJECT
private slots:
    void tenths_data();
    void tenths();
    void measurementFromReply_data();
    void measurementFromReply();
    void readAllFrame();
    void rawReadings_data();
    void rawReadings();
    void statusOnlyWhereListed();
    void readingsAgreeWithTheirText();
    void formatReading_data();
    void formatReading();
    void formatReadingAgreesWithIntegerReference();
    void typeUnits();
    void analogListIndexToType();
    void analogTypeToListIndex();
    void listIndexToType();
    void typeToListIndex();
    void setAllChannels_data();
    void setAllChannels();
    void limitEntry_data();
    void limitEntry();
    void limitText_data();
    void limitText();
    void limitReadBackReentersAsSameTenths();

private:
    TestEnv m_env;
};

// Values are tenths. A zero tenth is dropped rather than shown as ".0": 250 gives "25" and -10
// gives "-1".
void TestInputConversions::tenths_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("251") << 251 << "25.1";
    QTest::newRow("250") << 250 << "25";
    QTest::newRow("-5") << -5 << "-0.5";
    QTest::newRow("-32768") << -32768 << "-3276.8";
    QTest::newRow("32767") << 32767 << "3276.7";
    QTest::newRow("0") << 0 << "0";
    QTest::newRow("1") << 1 << "0.1";
    QTest::newRow("-10") << -10 << "-1";
    QTest::newRow("-2048") << -2048 << "-204.8";
    // int min has no positive int counterpart. This row requires the text to stay exact at that
    // edge: -2147483648 tenths gives -214748364.8.
    QTest::newRow("int min") << std::numeric_limits<int>::min() << "-214748364.8";
}

void TestInputConversions::tenths()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(tenthsText(value), text);
}

// The two bytes arrive high byte first and are read as a signed 16-bit count of tenths. FF F6 is
// -10 and shows "-1"; 00 FB is 251 and shows "25.1".
void TestInputConversions::measurementFromReply_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");
    // F8 00 is -2048 tenths. tenthsText turns that into "-204.8" in the tenths rows, so the marker
    // text comes from measurementText alone. The neighbour F8 01 (-2047) still converts normally.
    QTest::newRow("F8 00 error marker") << QByteArray::fromHex("F800") << "错误";
    QTest::newRow("F8 01 next to marker") << QByteArray::fromHex("F801") << "-204.7";
    QTest::newRow("FF F6") << QByteArray::fromHex("FFF6") << "-1";
    QTest::newRow("00 FB") << QByteArray::fromHex("00FB") << "25.1";
    QTest::newRow("7F FF") << QByteArray::fromHex("7FFF") << "3276.7";
    QTest::newRow("80 00") << QByteArray::fromHex("8000") << "-3276.8";
}

void TestInputConversions::measurementFromReply()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, text);
    QCOMPARE(measurementText(byte_to_Integer(quint8(data[0]), quint8(data[1]))), text);
}

void TestInputConversions::readAllFrame()
{
    // A recorded reply to the read of all eight channels: 00 01, 00 02, ... 00 08.
    const QByteArray reply = appendCrc(QByteArray::fromHex("010310" "0001000200030004000500060007" "0008"));
    QVERIFY(CheckCRC(reply, reply.size()));
    QStringList shown;
    // Channel k's word sits at bytes 2k+1 and 2k+2, just after the three header bytes. For k = 1
    // that is bytes 3 and 4, which hold 00 01, or 0.1.
    for (int k = 1; k <= 8; ++k)
        shown << measurementText(byte_to_Integer(quint8(reply[2 * k + 1]), quint8(reply[2 * k + 2])));
    QCOMPARE(shown, QStringList({"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8"}));
}

void TestInputConversions::rawReadings_data()
{
    QTest::addColumn<RawProtocol>("protocol");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("raw");
    // The "-" rows also require rawReadingValue to give no value, not only rawReadingText.
    QTest::addColumn<QString>("text"); // "-" for no text at all (no type selected)

    const auto p1 = RawProtocol::Protocol1, p2 = RawProtocol::Protocol2, tv = RawProtocol::Tarveo;
    // The Protocol1 rows put zero at code 32767 and use full scale on both sides. 49151 is 16384
    // above the centre, half of 32768, so a 5 V span shows 2.500V. Code 0 is 32767 below the
    // centre and shows -5.000V. Code 32766 is a tiny negative value and keeps its minus sign as
    // "-0.000V".
    QTest::newRow("p1 0~5V centre") << p1 << 0 << 32767 << "0.000V";
    QTest::newRow("p1 0~5V half") << p1 << 0 << 49151 << "2.500V";
    QTest::newRow("p1 0~5V top") << p1 << 0 << 65535 << "5.000V";
    QTest::newRow("p1 0~5V bottom negative") << p1 << 0 << 0 << "-5.000V";
    QTest::newRow("p1 0~5V just below centre") << p1 << 0 << 32766 << "-0.000V";
    QTest::newRow("p1 1~5V bottom") << p1 << 1 << 0 << "1.000V";
    QTest::newRow("p1 1~5V top") << p1 << 1 << 65535 << "5.000V";
    QTest::newRow("p1 0~10V bottom") << p1 << 2 << 0 << "-10.000V";
    QTest::newRow("p1 0~10V top") << p1 << 2 << 65535 << "10.000V";
    QTest::newRow("p1 2~10V top") << p1 << 3 << 65535 << "10.000V";
    // -32767 x 20 / 32768 = -19.99939, which rounds to -19.999mA. The formatReading row
    // "-19.99938965" checks the same number.
    QTest::newRow("p1 0~20mA bottom") << p1 << 4 << 0 << "-19.999mA";
    QTest::newRow("p1 0~20mA top") << p1 << 4 << 65535 << "20.000mA";
    QTest::newRow("p1 4~20mA bottom") << p1 << 5 << 0 << "4.000mA";
    QTest::newRow("p1 4~20mA codes convert") << p1 << 5 << 0x7FFF << "12.000mA";

    QTest::newRow("p2 0~5V top") << p2 << 0 << 65535 << "5.000V";
    QTest::newRow("p2 0~10V half") << p2 << 2 << 32768 << "5.000V";
    QTest::newRow("p2 2~10V bottom") << p2 << 3 << 0 << "2.000V";
    QTest::newRow("p2 0~20mA top") << p2 << 4 << 65535 << "20.000mA";
    QTest::newRow("p2 4~20mA bottom") << p2 << 5 << 0 << "4.000mA";
    QTest::newRow("p2 4~20mA top") << p2 << 5 << 65535 << "20.000mA";
    QTest::newRow("p2 1~5V codes convert") << p2 << 1 << 0x7FF0 << "2.999V";

    // For Tarveo, 0x7FF0 and 0x7FFF become status words only for the 1~5V, 2~10V and 4~20mA types.
    // For the other types, and for the other protocols, the same codes convert as ordinary
    // numbers, as the "converts" rows show.
    QTest::newRow("tv 0~5V half away") << tv << 0 << 12345 << "1.235V";
    QTest::newRow("tv 0~5V 7FFF converts") << tv << 0 << 0x7FFF << "3.277V";
    QTest::newRow("tv 1~5V") << tv << 1 << 25000 << "3.000V";
    QTest::newRow("tv 1~5V open") << tv << 1 << 0x7FF0 << "开路";
    QTest::newRow("tv 1~5V over") << tv << 1 << 0x7FFF << "超限";
    QTest::newRow("tv 1~5V next to codes") << tv << 1 << 0x7FF1 << "3.620V";
    QTest::newRow("tv 0~10V 7FF0 converts") << tv << 2 << 0x7FF0 << "32.752V";
    QTest::newRow("tv 2~10V full") << tv << 3 << 10000 << "10.000V";
    QTest::newRow("tv 2~10V open") << tv << 3 << 0x7FF0 << "开路";
    QTest::newRow("tv 2~10V over") << tv << 3 << 0x7FFF << "超限";
    QTest::newRow("tv 0~20mA 7FF0 converts") << tv << 4 << 0x7FF0 << "32.752mA";
    QTest::newRow("tv 4~20mA full") << tv << 5 << 20000 << "20.000mA";
    QTest::newRow("tv 4~20mA open") << tv << 5 << 0x7FF0 << "开路";
    QTest::newRow("tv 4~20mA short") << tv << 5 << 0x7FFF << "短路";

    QTest::newRow("p1 no type") << p1 << -1 << 12345 << "-";
    QTest::newRow("p2 no type") << p2 << -1 << 0 << "-";
    QTest::newRow("tv no type, status code") << tv << -1 << 0x7FFF << "-";
    // A type index equal to the list length counts as no type, just like -1.
    QTest::newRow("type past the list") << tv << 6 << 100 << "-";
}

void TestInputConversions::rawReadings()
{
    QFETCH(RawProtocol, protocol);
    QFETCH(int, type);
    QFETCH(int, raw);
    QFETCH(QString, text);
    const auto shown = rawReadingText(protocol, type, quint16(raw));
    if (text == QLatin1String("-")) {
        QCOMPARE(shown, std::nullopt);
        QCOMPARE(rawReadingValue(protocol, type, quint16(raw)), std::nullopt);
    } else {
        QVERIFY(shown.has_value());
        QCOMPARE(*shown, text);
    }
}

// Sweeps all three protocols, types -1 through AnalogTypeCount, and every 16-bit raw code. A
// status must appear exactly where the listed condition holds, and it must be one of the three
// words.
void TestInputConversions::statusOnlyWhereListed()
{
    const QStringList words{QStringLiteral("开路"), QStringLiteral("超限"), QStringLiteral("短路")};
    for (RawProtocol protocol : {RawProtocol::Protocol1, RawProtocol::Protocol2, RawProtocol::Tarveo}) {
        for (int type = -1; type <= AnalogTypeCount; ++type) {
            for (int raw = 0; raw <= 0xFFFF; ++raw) {
                const QString status = rawReadingStatus(protocol, type, quint16(raw));
                const bool listed = protocol == RawProtocol::Tarveo
                    && (type == AnalogType1To5V || type == AnalogType2To10V || type == AnalogType4To20mA)
                    && (raw == TarveoOpenCircuit || raw == TarveoOverRange);
                // One test covers both failure cases: a listed code with an empty status, and an
                // unlisted code with any status. A listed code whose status is not one of the
                // three words also fails.
                if (status.isEmpty() == listed || (listed && !words.contains(status)))
                    QFAIL(qPrintable(QStringLiteral("protocol %1 type %2 raw %3 gives '%4'")
                                         .arg(int(protocol))
                                         .arg(type)
                                         .arg(raw)
                                         .arg(status)));
            }
        }
    }
}

void TestInputConversions::readingsAgreeWithTheirText()
{
    // Every reading shows three decimals and its unit, and the text stands within half a
    // thousandth of the value computed.
    static const QRegularExpression shape(QStringLiteral("^(-?\\d+\\.\\d{3})(V|mA)$"));
    for (RawProtocol protocol : {RawProtocol::Protocol1, RawProtocol::Protocol2, RawProtocol::Tarveo}) {
        for (int type = 0; type < AnalogTypeCount; ++type) {
            // The step is 1 while raw % 1000 is below 3 and 7 otherwise: 0, 1, 2, 3, 10, 17, and
            // so on. Every multiple of 1000 reached and its next codes are visited, and the rest
            // of the range is sampled thinly.
            for (int raw = 0; raw <= 0xFFFF; raw += (raw % 1000 < 3 ? 1 : 7)) {
                // For types inside the list, a value and a text are expected even for status
                // codes. Those are skipped only after both are fetched.
                const double x = *rawReadingValue(protocol, type, quint16(raw));
                const QString text = *rawReadingText(protocol, type, quint16(raw));
                if (!rawReadingStatus(protocol, type, quint16(raw)).isEmpty())
                    continue;
                const auto match = shape.match(text);
                QVERIFY2(match.hasMatch(), qPrintable(text));
                QCOMPARE(match.captured(2), analogTypeUnit(type));
                // The 1e-12 allows for binary doubles that sit just off a decimal half, where the
                // text is rounded correctly but lies a hair more than 0.0005 from the value.
                QVERIFY2(std::fabs(match.captured(1).toDouble() - x) <= 0.0005 + 1e-12, qPrintable(text));
            }
        }
    }
}

void TestInputConversions::formatReading_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Rounding is three decimals, half away from zero, applied to the decimal digits rather than
    // the exact binary value. 2.0005 is stored slightly below the half, yet it still gives 2.001.
    QTest::newRow("1.2345 half away") << 1.2345 << "1.235";
    QTest::newRow("-1.2345 half away") << -1.2345 << "-1.235";
    QTest::newRow("2.0005") << 2.0005 << "2.001";
    QTest::newRow("0.0005") << 0.0005 << "0.001";
    QTest::newRow("0.0004999") << 0.0004999 << "0.000";
    QTest::newRow("0.0006") << 0.0006 << "0.001";
    QTest::newRow("0.0095") << 0.0095 << "0.010";
    QTest::newRow("carry to new digit") << 999.9995 << "1000.000";
    QTest::newRow("0.9995") << 0.9995 << "1.000";
    QTest::newRow("zero") << 0.0 << "0.000";
    // Negative zero prints without a sign. A nonzero negative that rounds to zero keeps it: -1e-20
    // gives "-0.000".
    QTest::newRow("negative zero") << -0.0 << "0.000";
    QTest::newRow("tiny") << 1e-20 << "0.000";
    QTest::newRow("tiny negative") << -1e-20 << "-0.000";
    QTest::newRow("2.5") << 2.5 << "2.500";
    QTest::newRow("-19.99938965") << -655340.0 / 32768 << "-19.999";
    QTest::newRow("one third") << 1.0 / 3 << "0.333";
    QTest::newRow("two thirds") << 2.0 / 3 << "0.667";
    // At 15 significant digits the last kept digit is a 5 in the thousandths' next place, so the
    // result rounds up to .013. 1e20 prints all of its integer digits with no exponent.
    QTest::newRow("15 digits, half at the end") << 123456789.0125 << "123456789.013";
    QTest::newRow("beyond 15 digits") << 1e20 << "100000000000000000000.000";
    // Values that are not finite give an empty string rather than text.
    QTest::newRow("infinity") << qInf() << "";
    QTest::newRow("nan") << qQNaN() << "";
}

void TestInputConversions::formatReading()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(::formatReading(value), text);
}

// |value| x 1000 from its 15 significant digits, rounded half away from zero, with integers only.
static qint64 referenceThousandths(double value)
{
    // Fourteen decimals in 'e' form give fifteen significant digits, for example
    // "1.23450000000000e+00". The first digit and the fourteen after the point form the integer
    // digits, skipping the point.
    const QByteArray e = QByteArray::number(std::fabs(value), 'e', 14);
    const qint64 digits = (e.left(1) + e.mid(2, 14)).toLongLong();
    // For 1.2345: digits = 123450000000000 and shift = 0 - 14 + 3 = -11. Dividing by 10^11 gives
    // 1234 with remainder 5 x 10^10. Twice that remainder equals the scale, so q becomes 1235.
    const int shift = e.mid(e.indexOf('e') + 1).toInt() - 14 + 3; // value x 1000 = digits x 10^shift
    qint64 scale = 1;
    for (int i = 0; i < std::abs(shift); ++i)
        scale *= 10;
    if (shift >= 0)
        return digits * scale;
    qint64 q = digits / scale;
    if (2 * (digits % scale) >= scale)
        ++q;
    return q;
}

void TestInputConversions::formatReadingAgreesWithIntegerReference()
{
    // Every third raw code of each protocol and type is checked against the integer reference, so
    // formatReading's decimal rounding matches the exact digit arithmetic.
    for (RawProtocol protocol : {RawProtocol::Protocol1, RawProtocol::Protocol2, RawProtocol::Tarveo}) {
        for (int type = 0; type < AnalogTypeCount; ++type) {
            for (int raw = 0; raw <= 0xFFFF; raw += 3) {
                const double x = *rawReadingValue(protocol, type, quint16(raw));
                const qint64 t = referenceThousandths(x);
                // The sign is taken from x itself, so a small negative that rounds to 0 gives
                // "-0.000", as formatReading does. The fraction is padded to three digits: t =
                // 1005 gives "1.005".
                const QString expected = (x < 0 ? QStringLiteral("-") : QString()) + QString::number(t / 1000)
                    + QLatin1Char('.') + QStringLiteral("%1").arg(t % 1000, 3, 10, QLatin1Char('0'));
                if (::formatReading(x) != expected)
                    QFAIL(qPrintable(QStringLiteral("%1 gives %2, expected %3")
                                         .arg(x, 0, 'g', 17)
                                         .arg(::formatReading(x), expected)));
            }
        }
    }
}

void TestInputConversions::typeUnits()
{
    QCOMPARE(analogTypeUnit(AnalogType0To5V), QStringLiteral("V"));
    QCOMPARE(analogTypeUnit(AnalogType2To10V), QStringLiteral("V"));
    QCOMPARE(analogTypeUnit(AnalogType0To20mA), QStringLiteral("mA"));
    QCOMPARE(analogTypeUnit(AnalogType4To20mA), QStringLiteral("mA"));
    // Any type outside the list has an empty unit.
    QCOMPARE(analogTypeUnit(-1), QString());
    QCOMPARE(analogTypeUnit(AnalogTypeCount), QString());
}

// These are the expected device codes, in list order, for the analog type list and the sensor type
// list. The tests below derive every expectation from these two tables.
static const QList<int> analogCodes{0x2A, 0x2C, 0x2D, 0x2F, 0x40, 0x42};
static const QList<int> sensorCodes{0x00, 0x01, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};

void TestInputConversions::analogListIndexToType()
{
    // Positions past the end of the table leave the output unchanged. The 1234 sentinel shows that
    // nothing was written.
    for (int position = 0; position <= 255; ++position) {
        int out = 1234;
        Analog_ListIndex_to_type(quint8(position), out);
        QCOMPARE(out, position < analogCodes.size() ? analogCodes[position] : 1234);
    }
    // A position of -1 (no selection) arrives as the byte FF and leaves the value as it was.
    int out = 7;
    Analog_ListIndex_to_type(quint8(-1), out);
    QCOMPARE(out, 7);
}

void TestInputConversions::analogTypeToListIndex()
{
    // Unlike the position-to-code direction, an unknown code always overwrites the output, setting
    // it to -1. That is what indexOf returns, whatever the 3 that was there before.
    for (int code = 0; code <= 255; ++code) {
        int out = 3;
        Analog_type_to_ListIndex(quint8(code), out);
        QCOMPARE(out, int(analogCodes.indexOf(code)));
    }
    // A register value 0x012A: only its low byte, the type code, counts.
    int out = -1;
    Analog_type_to_ListIndex(quint8(0x012A & 0xFF), out);
    QCOMPARE(out, 0);
    // Code 0x40 is at position 4 of analogCodes, and the enum value AnalogType0To20mA must equal
    // that position.
    Analog_type_to_ListIndex(0x40, out);
    QCOMPARE(out, AnalogType0To20mA);
    Analog_type_to_ListIndex(0x41, out);
    QCOMPARE(out, -1);
}

void TestInputConversions::listIndexToType()
{
    for (int position = 0; position <= 255; ++position) {
        int out = -77;
        ListIndex_to_type(quint8(position), out);
        QCOMPARE(out, position < sensorCodes.size() ? sensorCodes[position] : -77);
    }
    int out = 0;
    ListIndex_to_type(2, out); // "K"
    QCOMPARE(out, 0x10);
}

// Here an unknown code leaves the output as it was. The sentinel 5 survives, which differs from
// the analog mapping.
void TestInputConversions::typeToListIndex()
{
    for (int code = 0; code <= 255; ++code) {
        int out = 5;
        type_to_ListIndex(quint8(code), out);
        const int position = int(sensorCodes.indexOf(code));
        QCOMPARE(out, position >= 0 ? position : 5);
    }
    // The sensor-type read starts from 0, so an unknown code selects "PT100".
    int out = 0;
    type_to_ListIndex(0x99, out);
    QCOMPARE(out, 0);
    type_to_ListIndex(0x17, out);
    QCOMPARE(out, 9); // "N", the last of the list
}

void TestInputConversions::setAllChannels_data()
{
    QTest::addColumn<QString>("fixed");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("body");
    // fixed holds function 10, start register, register count 00 08, byte count 10 and the high
    // byte 00 of the first value. setAllChannelsData then supplies the rest of the eight words.
    QTest::newRow("analog type 4~20mA")
        << " 10 00 c8 00 08 10 00 " << 0x42
        << QByteArray::fromHex("011000C8000810" "00420042004200420042004200420042");
    QTest::newRow("display mode AD")
        << " 10 01 18 00 08 10 00 " << 0
        << QByteArray::fromHex("0110011800081000000000000000000000000000000000");
    QTest::newRow("rate 860SPS")
        << " 10 02 58 00 08 10 00 " << 8
        << QByteArray::fromHex("011002580008100008000800080008000800080008" "0008");
}

void TestInputConversions::setAllChannels()
{
    QFETCH(QString, fixed);
    QFETCH(int, value);
    QFETCH(QByteArray, body);
    const QString data = setAllChannelsData(value);
    // The length is 16 + 28 = 44 characters. That fits eight two-digit low bytes joined by seven
    // four-character pieces, each carrying the next high byte.
    QCOMPARE(data.size(), 8 * 2 + 7 * 4);
    const auto bytes = GetByteArrForHexString(QStringLiteral("01") + fixed + data);
    QVERIFY(bytes.has_value());
    // The 23 bytes are the 01 address, the six fixed bytes, and sixteen data bytes. The lowercase
    // c8 in fixed must parse to the same byte as C8.
    QCOMPARE(bytes->size(), 23);
    QCOMPARE(*bytes, body);
}

void TestInputConversions::limitEntry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<EntryError>("error");
    QTest::addColumn<qint64>("tenths");
    QTest::addColumn<QString>("bytes");
    const auto ok = EntryError::None, nan = EntryError::NotANumber, range = EntryError::OutOfRange;
    // Typed numbers are scaled to tenths and stored as big-endian two's complement: 123 is 1230 =
    // 04 CE, and -20 is -200 = FF 38.
    QTest::newRow("123") << "123" << ok << qint64(1230) << "04 CE";
    QTest::newRow("-20") << "-20" << ok << qint64(-200) << "FF 38";
    QTest::newRow("10 DAC upper") << "10" << ok << qint64(100) << "00 64";
    QTest::newRow("12.3 keeps its tenth") << "12.3" << ok << qint64(123) << "00 7B";
    QTest::newRow("-0.1") << "-0.1" << ok << qint64(-1) << "FF FF";
    QTest::newRow("0") << "0" << ok << qint64(0) << "00 00";
    QTest::newRow("top") << "3276.7" << ok << qint64(32767) << "7F FF";
    QTest::newRow("bottom") << "-3276.8" << ok << qint64(-32768) << "80 00";
    // Input is rounded to tenths, with exact halves going to even: 0.25 gives 2. The range check
    // runs after rounding, so 3276.75 becomes 32768 and falls out of range, while 3276.74 stays at
    // 32767.
    QTest::newRow("hundredths round down") << "3276.74" << ok << qint64(32767) << "7F FF";
    QTest::newRow("exact half to even") << "0.25" << ok << qint64(2) << "00 02";
    QTest::newRow("-0.04 to zero") << "-0.04" << ok << qint64(0) << "00 00";
    QTest::newRow("spaces") << " 5 " << ok << qint64(50) << "00 32";
    QTest::newRow("above") << "3276.8" << range << qint64(0) << "";
    QTest::newRow("half above rounds out") << "3276.75" << range << qint64(0) << "";
    QTest::newRow("below") << "-3276.9" << range << qint64(0) << "";
    // The text is read as a decimal number, not as tenths, so 32767 means 327670 tenths and is
    // rejected.
    QTest::newRow("32767 as typed") << "32767" << range << qint64(0) << "";
    // An overlong run of digits counts as out of range, not as an invalid number. A failed entry
    // always reports 0 tenths and empty hex text.
    QTest::newRow("huge") << QString(300, QLatin1Char('9')) << range << qint64(0) << "";
    QTest::newRow("empty") << "" << nan << qint64(0) << "";
    QTest::newRow("blank") << "  " << nan << qint64(0) << "";
    QTest::newRow("letters") << "abc" << nan << qint64(0) << "";
    // A comma is not taken as a decimal point.
    QTest::newRow("comma") << "12,3" << nan << qint64(0) << "";
}

void TestInputConversions::limitEntry()
{
    QFETCH(QString, text);
    QFETCH(EntryError, error);
    QFETCH(qint64, tenths);
    QFETCH(QString, bytes);
    const EntryBytes result = limitEntryBytes(text);
    QCOMPARE(result.error(), error);
    QCOMPARE(result.value(), tenths);
    QCOMPARE(result.hexText(), bytes);
}

void TestInputConversions::limitText_data()
{
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<QString>("text");
    QTest::newRow("04 CE") << 0x04 << 0xCE << "123";
    QTest::newRow("FF 38") << 0xFF << 0x38 << "-20";
    QTest::newRow("80 00") << 0x80 << 0x00 << "-3276.8";
    // Unlike measurementText, limitText keeps no marker for F8 00 and shows it as the plain number
    // -204.8.
    QTest::newRow("F8 00 no error marker") << 0xF8 << 0x00 << "-204.8";
    QTest::newRow("00 7B") << 0x00 << 0x7B << "12.3";
}

void TestInputConversions::limitText()
{
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(QString, text);
    QCOMPARE(::limitText(quint8(high), quint8(low)), text);
}

void TestInputConversions::limitReadBackReentersAsSameTenths()
{
    // Every 16-bit word shown by limitText must parse back through limitEntryBytes to the same
    // word. The shown tenths text must therefore lose nothing, and its rounding and range checks
    // must accept every value that limitText can produce.
    for (int word = 0; word <= 0xFFFF; ++word) {
        const QString shown = ::limitText(quint8(word >> 8), quint8(word));
        const EntryBytes again = limitEntryBytes(shown);
        if (!again.ok() || again.word() != word)
            QFAIL(qPrintable(QStringLiteral("%1 re-enters as '%2'").arg(shown, again.hexText())));
    }
}

KT22_TEST_CORE_MAIN(TestInputConversions)
#include "tst_inputconversions.moc"
