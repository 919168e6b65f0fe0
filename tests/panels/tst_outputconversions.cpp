/*
 * Checks the conversions between analog-output entry text, its unit and the 16-bit register bytes,
 * in both directions. Text is parsed to a raw step count, rounded half to even, range-checked and
 * split into high and low bytes; register words are formatted back as text in raw, volts or
 * milliamperes. Loops over every 16-bit word show that re-entering a shown value, or converting
 * raw to physical and back, gives the same raw. Calibration entries and texts, and the signed
 * decoding of two register bytes, are checked with the same kind of table and loop.
 */
#include "codec/hextext.h"
#include "panels/analogoutputs.h"
#include "module/outputconversions.h"
#include "testenv.h"
#include "testmain.h"

#include <QLocale>
#include <QTest>

// This lets addColumn and QFETCH carry OutputUnit as a column type.
Q_DECLARE_METATYPE(OutputUnit)

class TestOutputConversions : public QObject
{
    Q_OBJECT
private slots:
    void unitFromCheckBoxes_data();
    void unitFromCheckBoxes();
    void unitNames_data();
    void unitNames();
    void outputEntry_data();
    void outputEntry();
    void commandTextOfOutputWrite();
    void readBackReentersAsSameRaw();
    void rawPhysicalRoundTrip();
    void outputText_data();
    void outputText();
    void outputTextIgnoresLocale();
    void calibrationEntry_data();
    void calibrationEntry();
    void calibrationText_data();
    void calibrationText();
    void signedRegisterAllValues();

private:
    TestEnv m_env;
};

void TestOutputConversions::unitFromCheckBoxes_data()
{
    QTest::addColumn<bool>("adOrMa");
    QTest::addColumn<bool>("vOrI");
    QTest::addColumn<OutputUnit>("unit");
    // With the first box unchecked, the unit is Raw whatever the second box says; only when it is
    // checked does the second box choose volts or milliamperes.
    QTest::newRow("raw, volts box") << false << false << OutputUnit::Raw;
    QTest::newRow("raw, current box") << false << true << OutputUnit::Raw;
    QTest::newRow("volts") << true << false << OutputUnit::Volts;
    QTest::newRow("milliamperes") << true << true << OutputUnit::Milliamperes;
}

void TestOutputConversions::unitFromCheckBoxes()
{
    QFETCH(bool, adOrMa);
    QFETCH(bool, vOrI);
    QFETCH(OutputUnit, unit);
    QCOMPARE(outputUnitFor(adOrMa, vOrI), unit);
}

void TestOutputConversions::unitNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::addColumn<OutputUnit>("unit");
    QTest::newRow("raw") << "raw" << true << OutputUnit::Raw;
    // Names match case-insensitively after trimming spaces.
    QTest::newRow("RAW") << "RAW" << true << OutputUnit::Raw;
    QTest::newRow("V") << "V" << true << OutputUnit::Volts;
    QTest::newRow("v spaced") << " v " << true << OutputUnit::Volts;
    QTest::newRow("mA") << "mA" << true << OutputUnit::Milliamperes;
    QTest::newRow("MA") << "MA" << true << OutputUnit::Milliamperes;
    // Full words and other units are not known names, so parsed holds no value and the unit column
    // is not used.
    QTest::newRow("volt") << "volt" << false << OutputUnit::Raw;
    QTest::newRow("A") << "A" << false << OutputUnit::Raw;
    QTest::newRow("empty") << "" << false << OutputUnit::Raw;
}

void TestOutputConversions::unitNames()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    QFETCH(OutputUnit, unit);
    const auto parsed = outputUnitFromName(name);
    QCOMPARE(parsed.has_value(), known);
    if (known) {
        QCOMPARE(*parsed, unit);
        // The name outputUnitName gives must parse back to the same unit.
        QCOMPARE(outputUnitFromName(outputUnitName(unit)), std::optional<OutputUnit>(unit));
    }
}

void TestOutputConversions::outputEntry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OutputUnit>("unit");
    QTest::addColumn<EntryError>("error");
    QTest::addColumn<qint64>("raw");
    QTest::addColumn<QString>("bytes");

    const auto V = OutputUnit::Volts, mA = OutputUnit::Milliamperes, raw = OutputUnit::Raw;
    const auto ok = EntryError::None, nan = EntryError::NotANumber, range = EntryError::OutOfRange;

    // Both units share a full scale of 4000 raw: 10 V / 4000 = 0.0025 V per step and 20 mA / 4000
    // = 0.005 mA per step, so 5 V is 2000 = 0x07D0.
    QTest::newRow("5 V") << "5" << V << ok << qint64(2000) << "07 D0";
    QTest::newRow("10 V full scale") << "10" << V << ok << qint64(4000) << "0F A0";
    QTest::newRow("12 mA") << "12" << mA << ok << qint64(2400) << "09 60";
    QTest::newRow("20 mA full scale") << "20" << mA << ok << qint64(4000) << "0F A0";
    QTest::newRow("0 V") << "0" << V << ok << qint64(0) << "00 00";
    QTest::newRow("0 raw") << "0" << raw << ok << qint64(0) << "00 00";
    QTest::newRow("one step V") << "0.0025" << V << ok << qint64(1) << "00 01";
    QTest::newRow("one step mA") << "0.005" << mA << ok << qint64(1) << "00 01";
    // Halves round to even: 0.00125 V is 0.5 step and gives 0, while 0.00375 V is 1.5 steps and
    // gives 2.
    QTest::newRow("half step V to even 0") << "0.00125" << V << ok << qint64(0) << "00 00";
    QTest::newRow("1.5 steps V to even 2") << "0.00375" << V << ok << qint64(2) << "00 02";
    QTest::newRow("half step mA to even 0") << "0.0025" << mA << ok << qint64(0) << "00 00";
    QTest::newRow("raw 4000.5 to even") << "4000.5" << raw << ok << qint64(4000) << "0F A0";
    QTest::newRow("raw 4001.5 to even") << "4001.5" << raw << ok << qint64(4002) << "0F A2";
    QTest::newRow("raw 4000.4") << "4000.4" << raw << ok << qint64(4000) << "0F A0";
    // Values past full scale are kept as long as they fit the register: 10.5 V is 4200.
    QTest::newRow("10.5 V over range kept") << "10.5" << V << ok << qint64(4200) << "10 68";
    // Negative values are written in two's complement: -1 V is -400 steps, and 65536 - 400 = 65136
    // = 0xFE70; value() keeps the signed -400.
    QTest::newRow("-1 V two's complement") << "-1" << V << ok << qint64(-400) << "FE 70";
    QTest::newRow("-0.0025 V") << "-0.0025" << V << ok << qint64(-1) << "FF FF";
    QTest::newRow("raw -400 two's complement") << "-400" << raw << ok << qint64(-400) << "FE 70";
    QTest::newRow("raw -1 two's complement") << "-1" << raw << ok << qint64(-1) << "FF FF";
    QTest::newRow("raw -256") << "-256" << raw << ok << qint64(-256) << "FF 00";
    // Accepted raw values run from -32768 to 65535, so both the signed and the unsigned readings
    // of a 16-bit word fit; 65535.4 rounds down to 65535.
    QTest::newRow("raw 65535") << "65535" << raw << ok << qint64(65535) << "FF FF";
    QTest::newRow("raw 65535.4") << "65535.4" << raw << ok << qint64(65535) << "FF FF";
    QTest::newRow("raw -32768") << "-32768" << raw << ok << qint64(-32768) << "80 00";
    QTest::newRow("raw -32768.5 to even") << "-32768.5" << raw << ok << qint64(-32768) << "80 00";
    // 163.8375 V / 0.0025 = 65535 and -81.92 V / 0.0025 = -32768 are the two ends in volts.
    QTest::newRow("V top of 16 bits") << "163.8375" << V << ok << qint64(65535) << "FF FF";
    QTest::newRow("V bottom of 16 bits") << "-81.92" << V << ok << qint64(-32768) << "80 00";
    QTest::newRow("mA top of 16 bits") << "327.675" << mA << ok << qint64(65535) << "FF FF";
    QTest::newRow("spaces and sign") << " +5 " << V << ok << qint64(2000) << "07 D0";
    QTest::newRow("leading point") << ".5" << V << ok << qint64(200) << "00 C8";

    QTest::newRow("raw 65536") << "65536" << raw << range << qint64(0) << "";
    // 65535.5 rounds to even 65536, which no longer fits, so the range check applies to the
    // rounded value.
    QTest::newRow("raw 65535.5 to even 65536") << "65535.5" << raw << range << qint64(0) << "";
    QTest::newRow("raw -32769") << "-32769" << raw << range << qint64(0) << "";
    QTest::newRow("raw beyond 32 bits") << "2147483648" << raw << range << qint64(0) << "";
    QTest::newRow("raw 20 digits") << "99999999999999999999" << raw << range << qint64(0) << "";
    QTest::newRow("V just above 16 bits") << "163.84" << V << range << qint64(0) << "";
    // 200 V would be 80000 steps, and 80000 - 65536 = 14464 would read back as 36.16 V, so it is
    // refused.
    QTest::newRow("200 V would alias") << "200" << V << range << qint64(0) << "";
    QTest::newRow("V just below 16 bits") << "-81.9225" << V << range << qint64(0) << "";
    // 308 nines overflow a double to infinity, and this is reported as out of range, not as not a
    // number.
    QTest::newRow("V overflowing the double")
        << QString(308, QLatin1Char('9')) << V << range << qint64(0) << "";

    // Plain decimal text with an optional sign and point is required: empty, blank, a unit suffix,
    // a decimal comma, an exponent, hex and nan are each refused.
    QTest::newRow("empty") << "" << V << nan << qint64(0) << "";
    QTest::newRow("blank") << "   " << raw << nan << qint64(0) << "";
    QTest::newRow("letters") << "abc" << V << nan << qint64(0) << "";
    QTest::newRow("unit typed") << "5V" << V << nan << qint64(0) << "";
    QTest::newRow("comma decimal") << "1,5" << mA << nan << qint64(0) << "";
    QTest::newRow("exponent") << "1e3" << raw << nan << qint64(0) << "";
    QTest::newRow("hex") << "0x10" << raw << nan << qint64(0) << "";
    QTest::newRow("nan") << "nan" << V << nan << qint64(0) << "";
    QTest::newRow("sign only") << "-" << raw << nan << qint64(0) << "";
}

void TestOutputConversions::outputEntry()
{
    QFETCH(QString, text);
    QFETCH(OutputUnit, unit);
    QFETCH(EntryError, error);
    QFETCH(qint64, raw);
    QFETCH(QString, bytes);

    const EntryBytes result = outputEntryBytes(text, unit);
    // ok() must agree with error(), and hexText() is empty on any error.
    QCOMPARE(result.error(), error);
    QCOMPARE(result.ok(), error == EntryError::None);
    QCOMPARE(result.hexText(), bytes);
    if (result.ok()) {
        QCOMPARE(result.value(), raw);
        // The numeric path must give the same raw as the text path for every accepted row.
        QCOMPARE(outputRawValue(text.trimmed().toDouble(), unit), std::optional<qint64>(raw));
        // The two bytes from high() and low(), formatted with HexByte, must rebuild the same
        // spaced text.
        QCOMPARE(HexByte(int(result.high())) + QLatin1Char(' ') + HexByte(int(result.low())), bytes);
    }
}

void TestOutputConversions::commandTextOfOutputWrite()
{
    // Station 01, CH2 (position 1), volts, entry 5: the write of the output register 0x01A5.
    const int channel = 1;
    // outputUnitFor(true, false) is Volts, so 5 becomes 2000 = 07 D0.
    const EntryBytes value = outputEntryBytes(QStringLiteral("5"), outputUnitFor(true, false));
    QVERIFY(value.ok());
    // writeFragment supplies everything after the station text, starting with its space: function
    // 06, the register for channel position 1, then the value bytes.
    const QString command = QStringLiteral("01") + AnalogOutputs::writeFragment(AnalogOutputs::OutputRegister, channel, value);
    QCOMPARE(command, QStringLiteral("01 06 01 A5 07 D0"));
    // The spaced text parses back to the six bytes sent on the line.
    QCOMPARE(GetByteArrForHexString(command), std::optional<QByteArray>(QByteArray::fromHex("010601A507D0")));
}

void TestOutputConversions::readBackReentersAsSameRaw()
{
    // What a read shows, typed back into the box in the same unit, writes the same register value.
    for (OutputUnit unit : {OutputUnit::Raw, OutputUnit::Volts, OutputUnit::Milliamperes}) {
        // Covers all 65536 words in each of the three units; a failure names the raw value, the
        // shown text and what it re-entered as.
        for (int r = 0; r <= 65535; ++r) {
            const QString shown = outputValueText(quint16(r), unit);
            const EntryBytes again = outputEntryBytes(shown, unit);
            // For r from 0 to 65535, word() and value() must both equal r, so a read-back never
            // re-enters as the negative two's-complement reading.
            if (!again.ok() || again.word() != r || again.value() != r)
                QFAIL(qPrintable(QStringLiteral("raw %1 shown as %2 in %3 re-enters as %4")
                                     .arg(r)
                                     .arg(shown, outputUnitName(unit), again.hexText())));
        }
    }
}

void TestOutputConversions::rawPhysicalRoundTrip()
{
    for (OutputUnit unit : {OutputUnit::Raw, OutputUnit::Volts, OutputUnit::Milliamperes}) {
        // Every raw value from OutputRawMinimum to OutputRawMaximum converts to a physical value
        // and back to itself in each unit.
        for (qint64 r = OutputRawMinimum; r <= OutputRawMaximum; ++r) {
            const double physical = outputPhysicalValue(r, unit);
            if (outputRawValue(physical, unit) != std::optional<qint64>(r))
                QFAIL(qPrintable(QStringLiteral("raw %1 in %2").arg(r).arg(outputUnitName(unit))));
        }
    }
    QCOMPARE(outputPhysicalValue(4000, OutputUnit::Volts), 10.0);
    QCOMPARE(outputPhysicalValue(4000, OutputUnit::Milliamperes), 20.0);
    QCOMPARE(outputPhysicalValue(-400, OutputUnit::Volts), -1.0);
    // Infinity and NaN have no raw value.
    QCOMPARE(outputRawValue(qInf(), OutputUnit::Raw), std::nullopt);
    QCOMPARE(outputRawValue(qQNaN(), OutputUnit::Volts), std::nullopt);
    // outputValueBytes reports NaN as OutOfRange, not NotANumber, because its input is already a
    // number.
    QCOMPARE(outputValueBytes(qQNaN(), OutputUnit::Volts).error(), EntryError::OutOfRange);
}

void TestOutputConversions::outputText_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("volts");
    QTest::addColumn<QString>("milliamperes");
    // Volts and milliamperes use four decimals: one step is 0.0025 V and 0.0050 mA, three steps
    // 0.0075 and 0.0150.
    QTest::newRow("full scale") << QByteArray::fromHex("0FA0") << "4000" << "10.0000" << "20.0000";
    QTest::newRow("one step") << QByteArray::fromHex("0001") << "1" << "0.0025" << "0.0050";
    QTest::newRow("half scale") << QByteArray::fromHex("07D0") << "2000" << "5.0000" << "10.0000";
    QTest::newRow("zero") << QByteArray::fromHex("0000") << "0" << "0.0000" << "0.0000";
    QTest::newRow("three steps") << QByteArray::fromHex("0003") << "3" << "0.0075" << "0.0150";
    // 0xFFFF is read unsigned here, as 65535 raw and 163.8375 V, unlike calibrationText below.
    QTest::newRow("top of register") << QByteArray::fromHex("FFFF") << "65535" << "163.8375" << "327.6750";
}

void TestOutputConversions::outputText()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, raw);
    QFETCH(QString, volts);
    QFETCH(QString, milliamperes);
    // The bytes are big-endian, so data[0] is the high byte.
    const auto r = quint16(quint8(data[0]) * 256 + quint8(data[1]));
    QCOMPARE(outputValueText(r, OutputUnit::Raw), raw);
    QCOMPARE(outputValueText(r, OutputUnit::Volts), volts);
    QCOMPARE(outputValueText(r, OutputUnit::Milliamperes), milliamperes);
}

void TestOutputConversions::outputTextIgnoresLocale()
{
    const QLocale previous;
    // The German locale writes a decimal comma and groups thousands with a point, so locale-aware
    // formatting would give 10,0025 and 4.000.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // 0x0FA1 = 4001 steps = 10.0025 V.
    const QString volts = outputValueText(0x0FA1, OutputUnit::Volts);
    const QString raw = outputValueText(4000, OutputUnit::Raw);
    // The default is restored before the checks, because a failing QCOMPARE returns at once and
    // would leave the German default in place for later tests.
    QLocale::setDefault(previous);
    QCOMPARE(volts, QStringLiteral("10.0025"));
    QCOMPARE(raw, QStringLiteral("4000"));
}

void TestOutputConversions::calibrationEntry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<EntryError>("error");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("bytes");
    const auto ok = EntryError::None;
    // Calibration values are whole numbers from -128 to 127, stored as a sign-extended 16-bit
    // word: -5 becomes FF FB.
    QTest::newRow("-5") << "-5" << ok << qint64(-5) << "FF FB";
    QTest::newRow("-128") << "-128" << ok << qint64(-128) << "FF 80";
    QTest::newRow("127") << "127" << ok << qint64(127) << "00 7F";
    // Halves round to even: 126.5 gives 126, -127.5 gives -128, and -0.5 gives 0.
    QTest::newRow("126.5 to even") << "126.5" << ok << qint64(126) << "00 7E";
    QTest::newRow("-0.5 to even") << "-0.5" << ok << qint64(0) << "00 00";
    QTest::newRow("-127.5 to even") << "-127.5" << ok << qint64(-128) << "FF 80";
    QTest::newRow("0") << "0" << ok << qint64(0) << "00 00";
    QTest::newRow("spaces") << " 12 " << ok << qint64(12) << "00 0C";
    // 127.4 is refused even though it would round to 127, and -128.5 is refused while -127.5 is
    // accepted, so the entered value itself must lie within -128 to 127.
    QTest::newRow("127.4 above") << "127.4" << EntryError::OutOfRange << qint64(0) << "";
    QTest::newRow("-128.5 below") << "-128.5" << EntryError::OutOfRange << qint64(0) << "";
    QTest::newRow("128") << "128" << EntryError::OutOfRange << qint64(0) << "";
    QTest::newRow("40000") << "40000" << EntryError::OutOfRange << qint64(0) << "";
    QTest::newRow("empty") << "" << EntryError::NotANumber << qint64(0) << "";
    QTest::newRow("letters") << "ab" << EntryError::NotANumber << qint64(0) << "";
    QTest::newRow("exponent") << "1e2" << EntryError::NotANumber << qint64(0) << "";
}

void TestOutputConversions::calibrationEntry()
{
    QFETCH(QString, text);
    QFETCH(EntryError, error);
    QFETCH(qint64, value);
    QFETCH(QString, bytes);
    const EntryBytes result = calibrationEntryBytes(text);
    QCOMPARE(result.error(), error);
    QCOMPARE(result.hexText(), bytes);
    // value() is compared on failures too, where the rows expect 0.
    QCOMPARE(result.value(), value);
    // The stored bytes read back as the text of the rounded value.
    if (result.ok())
        QCOMPARE(::calibrationText(result.high(), result.low()), QString::number(value));
}

void TestOutputConversions::calibrationText_data()
{
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");
    QTest::addColumn<QString>("text");
    QTest::newRow("FF FB") << 0xFF << 0xFB << "-5";
    QTest::newRow("00 7F") << 0x00 << 0x7F << "127";
    // The text covers the full signed 16-bit range, which is wider than what calibration entry
    // accepts: 80 00 is -32768.
    QTest::newRow("80 00") << 0x80 << 0x00 << "-32768";
    QTest::newRow("7F FF") << 0x7F << 0xFF << "32767";
    QTest::newRow("FF FF") << 0xFF << 0xFF << "-1";
    QTest::newRow("00 00") << 0x00 << 0x00 << "0";
}

void TestOutputConversions::calibrationText()
{
    QFETCH(int, high);
    QFETCH(int, low);
    QFETCH(QString, text);
    QCOMPARE(::calibrationText(quint8(high), quint8(low)), text);
}

void TestOutputConversions::signedRegisterAllValues()
{
    for (int word = 0; word <= 0xFFFF; ++word) {
        const auto high = quint8(word >> 8), low = quint8(word);
        // qint16 reinterprets the word as two's complement: 0xFFFF gives -1 and 0x8000 gives
        // -32768.
        const int expected = qint16(quint16(word));
        // The seed 12345 makes the float overload prove it wrote its output; only word 0x3039
        // decodes to 12345 itself.
        float result = 12345.0f;
        // This overload writes into result, while the two-argument call below returns the value.
        byte_to_Integer(result, high, low);
        if (byte_to_Integer(high, low) != expected || result != float(expected))
            QFAIL(qPrintable(QStringLiteral("word %1").arg(word, 4, 16, QLatin1Char('0'))));
    }
}

KT22_TEST_GUILESS_MAIN(TestOutputConversions)
#include "tst_outputconversions.moc"
