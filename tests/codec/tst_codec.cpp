/*
 * Unit tests for the byte and text helpers the tool builds on: the Modbus CRC-16 (computing,
 * appending and checking it), hex formatting and parsing, escaping of control characters, strict
 * number parsing with half-even rounding and range limits, the baud list, guard words read from
 * the settings file, and the checks made before a file is read. Each `_data` function fills a
 * table that its slot of the same name fetches row by row; the other slots check fixed cases
 * inline. No test depends on another, except that `guardSettings` writes the settings file inside
 * its own `TestEnv`.
 */
#include "codec/crc16.h"
#include "codec/hextext.h"
#include "codec/number.h"
#include "module/moduledefaults.h"
#include "settings/readablefile.h"
#include "settings/toolsettings.h"
#include "testenv.h"
#include "testrun.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <sys/stat.h>

#include <QTest>

class TestCodec : public QObject
{
    Q_OBJECT
private slots:
    void crcKnownVectors();
    void crcOfNothing();
    void checkCrc_data();
    void checkCrc();
    void hexString_data();
    void hexString();
    void parseHex_data();
    void parseHex();
    void hexByte_data();
    void hexByte();
    void escapeControls_data();
    void escapeControls();
    void numbers_data();
    void numbers();
    void roundedIntegers();
    void baudList();
    void guardSettings();
    void readableFile();
};

// Test data is written as spaced hex; `QByteArray::fromHex` skips characters that are not hex
// digits, so spaces (even in odd places) only aid reading.
static QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

void TestCodec::crcKnownVectors()
{
    // "123456789" is the standard check string of CRC-16/MODBUS, whose check value is 0x4B37.
    QCOMPARE(crc16("123456789", 9), quint16(0x4B37));
    quint8 lo = 0, hi = 0;
    // The space inside "01030" is skipped by `fromHex`, so this is the same six bytes as the frame
    // below: `GetCRC` must give the same low and high bytes that `appendCrc` adds.
    GetCRC(bytes("01030 01E0001"), 6, lo, hi);
    QCOMPARE(lo, quint8(0xE4));
    QCOMPARE(hi, quint8(0x0C));
    // `appendCrc` puts the low byte first, so a CRC of 0x0CE4 goes on the wire as E4 0C.
    QCOMPARE(appendCrc(bytes("01 03 00 1E 00 01")), bytes("01 03 00 1E 00 01 E4 0C"));
    // The scan probe.
    QCOMPARE(appendCrc(bytes("000300000005")), bytes("00030000000584 18"));
}

void TestCodec::crcOfNothing()
{
    quint8 lo = 0, hi = 0;
    // With no bytes the register keeps its start value, 0xFFFF, so both halves read 0xFF.
    GetCRC(QByteArray(), 0, lo, hi);
    QCOMPARE(lo, quint8(0xFF));
    QCOMPARE(hi, quint8(0xFF));
    // A count past the end covers what is there and no more.
    GetCRC(bytes("01"), 50, lo, hi);
    quint8 lo1 = 0, hi1 = 0;
    GetCRC(bytes("01"), 1, lo1, hi1);
    QCOMPARE(lo, lo1);
    QCOMPARE(hi, hi1);
}

void TestCodec::checkCrc_data()
{
    // `nums` is the frame's length in bytes, CRC included; the check covers only those bytes of
    // `frame`.
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("nums");
    QTest::addColumn<bool>("ok");
    QTest::newRow("good") << bytes("01 03 00 1E 00 01 E4 0C") << 8 << true;
    QTest::newRow("last byte changed") << bytes("01 03 00 1E 00 01 E4 0D") << 8 << false;
    // Two bytes hold nothing but a CRC and no data, and the check refuses them.
    QTest::newRow("two bytes") << bytes("01 03 00 1E 00 01 E4 0C") << 2 << false;
    // A length past the array's end is refused rather than clipped.
    QTest::newRow("nums past end") << bytes("01 03 00 1E 00 01 E4 0C") << 9 << false;
    QTest::newRow("empty") << QByteArray() << 0 << false;
    QTest::newRow("reply") << bytes("01 03 02 00 05 78 47") << 7 << true;
    // Bytes after the first `nums` are ignored, so a reply can be checked while more is still
    // buffered.
    QTest::newRow("prefix of longer array") << bytes("01 03 02 00 05 78 47 99 99") << 7 << true;
    // Three bytes: the CRC of one byte.
    QTest::newRow("three bytes") << appendCrc(bytes("5A")) << 3 << true;
    QTest::newRow("exception reply") << appendCrc(bytes("01 83 02")) << 5 << true;
}

void TestCodec::checkCrc()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, nums);
    QFETCH(bool, ok);
    QCOMPARE(CheckCRC(frame, nums), ok);
}

void TestCodec::hexString_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("text");
    QTest::newRow("mixed") << QByteArray("\x01\xAB\x00", 3) << QStringLiteral("01 AB 00");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("one") << QByteArray("\x0A", 1) << QStringLiteral("0A");
    QTest::newRow("ff") << QByteArray("\xFF\xFF", 2) << QStringLiteral("FF FF");
}

void TestCodec::hexString()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, text);
    QCOMPARE(GetHEXString(data), text);
}

void TestCodec::parseHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain") << "01 03 00 1E 00 01" << true << bytes("0103001E0001");
    QTest::newRow("spaces around") << "  01 03 0a  " << true << bytes("01030A");
    QTest::newRow("lower case fragment") << "01 10 00 c8 00 08" << true << bytes("011000C80008");
    QTest::newRow("single digit piece") << "1 a" << true << bytes("010A");
    QTest::newRow("empty") << "" << false << QByteArray();
    QTest::newRow("only spaces") << "   " << false << QByteArray();
    QTest::newRow("double delimiter") << "01  03" << false << QByteArray();
    QTest::newRow("not hex") << "01 0G" << false << QByteArray();
    QTest::newRow("above FF") << "01 100" << false << QByteArray();
    QTest::newRow("sign") << "01 -1" << false << QByteArray();
    QTest::newRow("tab") << "01\t03" << false << QByteArray();
    QTest::newRow("full-width digit") << QStringLiteral("01 ０1") << false << QByteArray();
}

void TestCodec::parseHex()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QByteArray, expected);
    const auto result = GetByteArrForHexString(text, QLatin1Char(' '));
    QCOMPARE(result.has_value(), ok);
    if (ok)
        QCOMPARE(*result, expected);
}

void TestCodec::hexByte_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("5") << qint64(5) << "05";
    QTest::newRow("255") << qint64(255) << "FF";
    QTest::newRow("256") << qint64(256) << "00";
    QTest::newRow("300") << qint64(300) << "2C";
    QTest::newRow("-1") << qint64(-1) << "FF";
    QTest::newRow("-400") << qint64(-400) << "70";
    QTest::newRow("large") << (qint64(1) << 40) + 0x1A << "1A";
    QTest::newRow("large negative") << -(qint64(1) << 40) - 2 << "FE";
}

void TestCodec::hexByte()
{
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QCOMPARE(HexByte(value), text);
}

void TestCodec::escapeControls_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("COM3 /dev/ttyUSB0") << QStringLiteral("COM3 /dev/ttyUSB0");
    QTest::newRow("newline, return, tab") << QStringLiteral("a\nb\rc\td") << QStringLiteral("a\\nb\\rc\\td");
    QTest::newRow("escape") << QStringLiteral("\x1b[2J") << QStringLiteral("\\e[2J");
    QTest::newRow("bell, delete, C1") << QString::fromUtf16(u"\u0007\u007f\u0085") << QStringLiteral("\\x07\\x7F\\x85");
    QTest::newRow("backslash") << QStringLiteral("a\\nb") << QStringLiteral("a\\\\nb");
    QTest::newRow("line separators") << QString::fromUtf16(u"a\u2028b\u2029") << QStringLiteral("a\\u2028b\\u2029");
    QTest::newRow("other text") << QString::fromUtf16(u"发送 é") << QString::fromUtf16(u"发送 é");
}

void TestCodec::escapeControls()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(::escapeControls(text), shown);
}

void TestCodec::numbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("int") << "12" << true << 12.0;
    QTest::newRow("neg") << "-0.5" << true << -0.5;
    QTest::newRow("plus") << "+3" << true << 3.0;
    QTest::newRow("trailing point") << "3." << true << 3.0;
    QTest::newRow("leading point") << ".25" << true << 0.25;
    QTest::newRow("spaces") << "  7.5\t" << true << 7.5;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("spaces only") << "   " << false << 0.0;
    QTest::newRow("point only") << "." << false << 0.0;
    QTest::newRow("sign only") << "-" << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("exponent") << "1e309" << false << 0.0;
    QTest::newRow("small exponent") << "1e3" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("inf") << "inf" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
    QTest::newRow("comma") << "1,5" << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
    QTest::newRow("inner space") << "1 2" << false << 0.0;
    QTest::newRow("full-width") << QStringLiteral("１２") << false << 0.0;
    QTest::newRow("400 digits") << QString(400, QLatin1Char('9')) << false << 0.0;
}

void TestCodec::numbers()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    const auto r = parseNumber(text);
    QCOMPARE(r.has_value(), ok);
    if (ok)
        QCOMPARE(*r, value);
}

void TestCodec::roundedIntegers()
{
    // Ties go to the even neighbour: 2.5 gives 2, 3.5 gives 4, 4001.5 gives 4002.
    QCOMPARE(roundHalfEven(2.5), 2.0);
    QCOMPARE(roundHalfEven(3.5), 4.0);
    QCOMPARE(roundHalfEven(-2.5), -2.0);
    QCOMPARE(roundHalfEven(-0.4), 0.0);
    QCOMPARE(roundHalfEven(4000.5), 4000.0);
    QCOMPARE(roundHalfEven(4001.5), 4002.0);
    // `parseRoundedInteger` rounds half-even first and checks the range after: 12.5 gives 12 and
    // 13.5 gives 14.
    QCOMPARE(parseRoundedInteger("12.5", 0, 65535).value_or(-1), 12);
    QCOMPARE(parseRoundedInteger("13.5", 0, 65535).value_or(-1), 14);
    // 65535.6 rounds to 65536, one past the bound, so it is refused.
    QVERIFY(!parseRoundedInteger("65535.6", 0, 65535));
    QVERIFY(!parseRoundedInteger("-1", 0, 65535));
    // -0.5 rounds to zero, which is within range, while -1 is not.
    QVERIFY(parseRoundedInteger("-0.5", 0, 65535).has_value());
    QCOMPARE(parseWholeNumber(" 42 ", 0, 255).value_or(-1), 42);
    // `parseWholeNumber` takes no point at all, even with a zero fraction.
    QVERIFY(!parseWholeNumber("4.0", 0, 255));
    QVERIFY(!parseWholeNumber("256", 0, 255));
    QVERIFY(!parseWholeNumber(QString(400, QLatin1Char('9')), 0, 255));
}

void TestCodec::baudList()
{
    const auto list = initArr_Long("300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200");
    QVERIFY(list);
    QCOMPARE(list->size(), 11);
    QCOMPARE(list->first(), 300);
    QCOMPARE(list->at(8), 56000);
    QCOMPARE(list->last(), 115200);
    QCOMPARE(*initArr_Long("300,600"), (QList<qint32>{300, 600}));
    QVERIFY(!initArr_Long("300,,600"));
    QVERIFY(!initArr_Long("300,abc"));
    QVERIFY(!initArr_Long("99999999999"));
}

void TestCodec::guardSettings()
{
    TestEnv env;
    // With no keys in the settings file, both guards come from `ModuleDefaults`.
    QCOMPARE(ToolSettings::restartGuard(), ModuleDefaults::RestartGuard);
    QCOMPARE(ToolSettings::resetGuard(), ModuleDefaults::ResetGuard);
    {
        QSettings s(ToolSettings::filePath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Module/RestartGuard"), QStringLiteral("0x1234"));
        s.setValue(QStringLiteral("Module/ResetGuard"), QStringLiteral("not a number"));
    }
    QCOMPARE(ToolSettings::restartGuard(), quint16(0x1234));
    // A value that does not parse falls back to the default rather than failing.
    QCOMPARE(ToolSettings::resetGuard(), ModuleDefaults::ResetGuard);
    // `parseWord` takes decimal or 0x-prefixed hex with spaces trimmed, up to 0xFFFF; no sign,
    // nothing between the prefix and the digits, no empty hex part and no non-ASCII digits.
    QCOMPARE(parseWord(QStringLiteral("21930")).value_or(0), quint16(21930));
    QVERIFY(!parseWord(QStringLiteral("65536")));
    QVERIFY(!parseWord(QStringLiteral("0x10000")));
    QVERIFY(!parseWord(QStringLiteral("0x")));
    QCOMPARE(parseWord(QStringLiteral(" 0x55aa ")).value_or(0), quint16(0x55AA));
    QVERIFY(!parseWord(QStringLiteral("0x+1")));
    QVERIFY(!parseWord(QStringLiteral("0x 1")));
    QVERIFY(!parseWord(QStringLiteral("0x\uFF11"))); // a full-width digit
    QVERIFY(!parseWord(QStringLiteral("-1")));
}

// Files the tool may read: a regular file (through links) within the bound; nothing else is opened.
void TestCodec::readableFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto path = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    QFile small(path("small"));
    QVERIFY(small.open(QIODevice::WriteOnly) && small.write("0123456789") == 10);
    small.close();
    QVERIFY(QFile::link(path("small"), path("link")));
    QVERIFY(QFile::link(path("nowhere"), path("dangling")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // A named pipe exists but is not a regular file; opening it to read could block, so the check
    // must refuse it without opening it.
    QCOMPARE(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);

    // `bound` is the largest size in bytes allowed; `refusal` is the text expected when the file
    // exists but may not be read.
    struct Row { const char *name; qint64 bound; bool exists; QString refusal; };
    const Row rows[] = {
        {"absent", 100, false, QString()},
        {"dangling", 100, false, QString()},
        {"small", 10, true, QString()},
        {"link", 10, true, QString()},
        {"small", 9, true, QStringLiteral("larger than 9 bytes")},
        {"folder", 100, true, QStringLiteral("not a regular file")},
        {"fifo", 100, true, QStringLiteral("not a regular file")},
    };
    for (const Row &row : rows) {
        const auto check = ReadableFile::check(path(row.name), row.bound);
        QVERIFY2(check.exists == row.exists, row.name);
        QVERIFY2(check.refusal == row.refusal, qPrintable(QLatin1String(row.name) + QLatin1String(": ") + check.refusal));
        QCOMPARE(check.readable(), row.exists && row.refusal.isEmpty());
    }
    // `sizeText` shows an exact MiB in MiB and leaves 1000, which is not a multiple of 1024, in
    // bytes.
    QCOMPARE(ReadableFile::sizeText(1024 * 1024), QStringLiteral("1 MiB"));
    QCOMPARE(ReadableFile::sizeText(1000), QStringLiteral("1000 bytes"));
}

KT22_TEST_CORE_APPLESS_MAIN(TestCodec)
#include "tst_codec.moc"
