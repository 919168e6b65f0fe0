// The register model: every function, the exceptions, station filtering, and the restart and reset
// semantics with a driven clock.

#include "codec/crc16.h"
#include "codec/hextext.h"
#include "modulemodel.h"
#include "testmain.h"

#include <QTest>

namespace {
// A request body as hex text, with its CRC appended.
QByteArray request(const QByteArray &body)
{
    // Decodes the hex text and appends the CRC, so each row can be written as station, function
    // and data only. For example, "010300210001" becomes 8 bytes: 6 body bytes and 2 CRC bytes.
    return appendCrc(QByteArray::fromHex(body));
}

// The reply's body as hex text after checking that its CRC is sound; "none" for no reply.
QString body(const std::optional<QByteArray> &reply)
{
    // A missing reply maps to "none" rather than to an empty string, so "no reply" stays distinct
    // from a reply whose body decodes to nothing.
    if (!reply)
        return QStringLiteral("none");
    // The CRC is checked before the last two bytes are dropped, so a reply with a wrong checksum
    // fails the comparison instead of matching on its body alone.
    if (!CheckCRC(*reply, reply->size()))
        return QStringLiteral("bad crc");
    // Drops the two CRC bytes so the expected strings hold only station, function and data. For
    // example, an 8-byte read reply becomes "01 03 02 1A 2B".
    return GetHEXString(reply->left(reply->size() - 2));
}

// Holds a model whose clock is driven by the test. The lambda captures this, so the model reads
// this object's now at each call, and a test moves time by assigning now. A copy of this object
// would still read the original's now.
struct Clocked
{
    // now is declared before model, so it is initialised before the model is built. It starts at
    // 1000, not 0, so a start-up at time zero is never relied on.
    qint64 now = 1000;
    ModuleModel model;
    explicit Clocked(ModuleModel::Options options = ModuleModel::Options())
        : model(options, [this] { return now; })
    {
    }
};
} // namespace

class TestModuleModel : public QObject
{
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void exceptions_data();
    void exceptions();
    void noReply_data();
    void noReply();
    void writesReadBack_data();
    void writesReadBack();
    void multipleWriteIsAllOrNothing();
    void stationChangesAtOnce_data();
    void stationChangesAtOnce();
    void broadcastAnsweredAsOwnStation();
    void stationAtRestart();
    void restartAppliesLineSettings();
    void restartSetsOutputsToPowerOnValues();
    void resetWindow_data();
    void resetWindow();
    void guardsAreOptions();
    void baudCodes_data();
    void baudCodes();
};

// Each row sends one request to a model with default options and expects the exact reply. In each
// 03/04 reply the byte count is twice the quantity; for example, 8 registers give 0x10, that is 16
// bytes.
void TestModuleModel::reads_data()
{
    QTest::addColumn<QByteArray>("req");
    QTest::addColumn<QString>("reply");

    // A station-0 request is still answered, and the reply carries the model's own station 01.
    // Five registers give byte count 0x0A.
    QTest::newRow("probe: broadcast, 5 protocol-1 raw values")
        << request("000300000005") << "01 03 0A 7F FF 8F FF 9F FF AF FF BF FF";
    // Channel 8 is register 7, so raw values are numbered from 0.
    QTest::newRow("protocol 1 raw, channel 8") << request("010300070001") << "01 03 02 EF FF";
    QTest::newRow("protocol 2 raw via 04") << request("010400000003") << "01 04 06 00 00 20 00 40 00";
    QTest::newRow("station") << request("0103001E0001") << "01 03 02 00 01";
    QTest::newRow("baud code 9600") << request("0103001F0001") << "01 03 02 00 05";
    // The temperature is held in tenths: 0x00FB is 251, which reads as 25.1.
    QTest::newRow("temperature 25.1") << request("010300200001") << "01 03 02 00 FB";
    QTest::newRow("identifier") << request("010300210001") << "01 03 02 1A 2B";
    QTest::newRow("stop bits and parity") << request("010300220002") << "01 03 04 00 00 00 00";
    // A single read may span several consecutive mapped registers as long as it crosses no hole:
    // station, baud code, temperature, identifier, stop bits and parity.
    QTest::newRow("block across 1E..23")
        << request("0103001E0006") << "01 03 0C 00 01 00 05 00 FB 1A 2B 00 00 00 00";
    QTest::newRow("channel values")
        << request("010300280008") << "01 03 10 00 00 00 7B FF CE 00 FB 03 E8 F8 00 01 F4 03 E7";
    QTest::newRow("upper limits") << request("0103003C0002") << "01 03 04 03 E8 03 E8";
    QTest::newRow("lower limit ch8") << request("010300570001") << "01 03 02 00 00";
    QTest::newRow("analog input types")
        << request("010300C80008") << "01 03 10 00 2A 00 2C 00 2D 00 2F 00 40 00 42 00 2A 00 2A";
    QTest::newRow("sensor type") << request("010300DC0001") << "01 03 02 00 00";
    // The expected string is built as the header followed by " 00 00" eight times, so the spacing
    // must match GetHEXString exactly.
    QTest::newRow("display modes") << request("010301180008") << "01 03 10" + QString(" 00 00").repeated(8);
    QTest::newRow("TARVEO values") << request("010301900002") << "01 03 04 30 39 61 A8";
    QTest::newRow("outputs") << request("010301A40004") << "01 03 08 00 00 00 00 00 00 00 00";
    QTest::newRow("calibration ch4") << request("010301BB0001") << "01 03 02 00 00";
    QTest::newRow("power-on values") << request("010301F40004") << "01 03 08 00 00 00 00 00 00 00 00";
    QTest::newRow("input sources") << request("010302080004") << "01 03 08 00 00 00 00 00 00 00 00";
    QTest::newRow("DAC upper limits") << request("0103021C0004") << "01 03 08 03 E8 03 E8 03 E8 03 E8";
    QTest::newRow("DAC lower limit ch1") << request("010302300001") << "01 03 02 00 00";
    QTest::newRow("conversion rates") << request("010302580008") << "01 03 10" + QString(" 00 01").repeated(8);
}

// Each row uses a fresh model, so every read sees only the defaults: station 1 and baud code 5.
void TestModuleModel::reads()
{
    QFETCH(QByteArray, req);
    QFETCH(QString, reply);
    ModuleModel model;
    QCOMPARE(body(model.handle(req)), reply);
}

void TestModuleModel::exceptions_data()
{
    QTest::addColumn<QByteArray>("req");
    QTest::addColumn<QString>("reply");

    // 01: unknown function.
    QTest::newRow("function 05") << request("01050000FF00") << "01 85 01";
    // An unknown function is rejected with function | 0x80 and code 01; here 0x2B becomes 0xAB.
    QTest::newRow("function 2B") << request("012B0E0100") << "01 AB 01";
    // Even a broadcast gets an exception reply, sent from station 01.
    QTest::newRow("function 01 broadcast") << request("000100000001") << "01 81 01";
    // 02: outside the map, or not open to the function.
    QTest::newRow("read hole 0x24") << request("010300240001") << "01 83 02";
    // Reading 0x22..0x25 takes in the hole at 0x24, so the whole read fails, even though 0x22 and
    // 0x23 can be read on their own.
    QTest::newRow("read across a hole") << request("010300220004") << "01 83 02";
    QTest::newRow("read restart register") << request("010300250001") << "01 83 02";
    QTest::newRow("read reset register") << request("010301090001") << "01 83 02";
    // Start 0xFFFF with quantity 2 would run past the end of the address space, so it is refused
    // rather than wrapped.
    QTest::newRow("read past 0xFFFF") << request("0103FFFF0002") << "01 83 02";
    // Function 04 reaches raw values 0..7 only; registers 7 and 8 cross that end.
    QTest::newRow("04 beyond raw 7") << request("010400070002") << "01 84 02";
    QTest::newRow("04 of a holding register") << request("010400210001") << "01 84 02";
    QTest::newRow("write identifier") << request("010600211234") << "01 86 02";
    QTest::newRow("write temperature") << request("010600200000") << "01 86 02";
    QTest::newRow("write raw value") << request("010600000000") << "01 86 02";
    QTest::newRow("write outside map") << request("010601A80000") << "01 86 02";
    QTest::newRow("10 over read-only") << request("0110002000020400000000") << "01 90 02";
    // The reset register is write-only and reachable by function 06 alone; a function 10 write
    // over it is refused with 02.
    QTest::newRow("10 over the reset command") << request("011001090001020000") << "01 90 02";
    // 03: bad quantity, byte count or value.
    QTest::newRow("read quantity 0") << request("010300000000") << "01 83 03";
    // A quantity of 0x7E (126) is rejected with code 03, not 02.
    QTest::newRow("read quantity 126") << request("01030000007E") << "01 83 03";
    QTest::newRow("04 quantity 0") << request("010400000000") << "01 84 03";
    QTest::newRow("10 quantity 0") << request("0110001E000000") << "01 90 03";
    // The frame is well formed (byte count 2 with 2 data bytes), but quantity 2 needs 4 bytes, so
    // the model answers 03. Compare the no-reply row where the data is shorter than its own byte
    // count.
    QTest::newRow("10 byte count not 2 x quantity") << request("011000C80002020042") << "01 90 03";
    QTest::newRow("station 0") << request("0106001E0000") << "01 86 03";
    QTest::newRow("station 255") << request("0106001E00FF") << "01 86 03";
    QTest::newRow("baud code 0 (unsupported)") << request("0106001F0000") << "01 86 03";
    QTest::newRow("baud code 1 (unsupported)") << request("0106001F0001") << "01 86 03";
    QTest::newRow("baud code 12") << request("0106001F000C") << "01 86 03";
    // The baud code must have a zero high byte; 0x0105 is refused even though code 5 is valid.
    QTest::newRow("baud code high byte") << request("0106001F0105") << "01 86 03";
    QTest::newRow("stop bits 3") << request("010600220003") << "01 86 03";
    QTest::newRow("parity 3") << request("010600230003") << "01 86 03";
    QTest::newRow("analog type 0x41") << request("010600C80041") << "01 86 03";
    // The low byte 0x2A is a valid type, but the whole 16-bit value is checked.
    QTest::newRow("analog type 0x012A") << request("010600C8012A") << "01 86 03";
    QTest::newRow("sensor type 0x02") << request("010600DC0002") << "01 86 03";
    QTest::newRow("display mode 2") << request("010601180002") << "01 86 03";
    QTest::newRow("input source 9") << request("010602080009") << "01 86 03";
    QTest::newRow("conversion rate 9") << request("010602580009") << "01 86 03";
    // The restart and reset registers take only their guard values; any other value gets code 03.
    QTest::newRow("restart, wrong guard") << request("010600250000") << "01 86 03";
    QTest::newRow("reset, wrong guard") << request("010601090000") << "01 86 03";
    // One bad value among several makes the whole function 10 write fail.
    QTest::newRow("10 analog types, one bad") << request("011000C8000204002A0041") << "01 90 03";
}

void TestModuleModel::exceptions()
{
    QFETCH(QByteArray, req);
    QFETCH(QString, reply);
    ModuleModel model;
    QCOMPARE(body(model.handle(req)), reply);
}

void TestModuleModel::noReply_data()
{
    QTest::addColumn<QByteArray>("req");

    // Flips the lowest bit of byte 7, the CRC high byte, so the body stays intact and only the
    // checksum is wrong.
    QByteArray badCrc = request("010300210001");
    badCrc[7] = char(badCrc[7] ^ 0x01);
    // These frames are silently dropped: the station does not match, the CRC is wrong, or the
    // length does not fit the function. No exception reply is sent for any of them.
    QTest::newRow("other station") << request("020300210001");
    QTest::newRow("station 255") << request("FF0300210001");
    QTest::newRow("bad CRC") << badCrc;
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("too short") << request("01");
    QTest::newRow("read without quantity") << request("01030021");
    QTest::newRow("read with a byte too many") << request("01030021000100");
    // The byte count of 4 claims more data than the 2 bytes present, so the frame is dropped
    // rather than answered with an exception.
    QTest::newRow("10 shorter than its byte count") << request("011000C80002040042");
    // A 06 write with a trailing byte is dropped. Without this check it could be taken as a write
    // of station 7.
    QTest::newRow("06 with a byte too many") << request("0106001E000700");
}

void TestModuleModel::noReply()
{
    QFETCH(QByteArray, req);
    ModuleModel model;
    // The model's station is checked afterwards because several rows are writes that would change
    // it if they were acted on.
    QCOMPARE(body(model.handle(req)), QStringLiteral("none"));
    // Nothing was changed either.
    QCOMPARE(model.station(), 1);
}

// Each row writes and then reads the same registers from one model. A 06 reply echoes the request
// body, and a 10 reply echoes the start address and quantity.
void TestModuleModel::writesReadBack_data()
{
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<QString>("echo");
    QTest::addColumn<QByteArray>("read");
    QTest::addColumn<QString>("reply");

    QTest::newRow("output ch2 4000") << request("010601A50FA0") << "01 06 01 A5 0F A0"
                                     << request("010301A50001") << "01 03 02 0F A0";
    // 0x1068 (4200) is stored and read back unchanged; the model does not clamp output values.
    QTest::newRow("output beyond full scale is stored") << request("010601A41068") << "01 06 01 A4 10 68"
                                                        << request("010301A40001") << "01 03 02 10 68";
    // Signed registers travel in two's complement: 0xFFFB is -5.
    QTest::newRow("calibration ch1 -5") << request("010601B8FFFB") << "01 06 01 B8 FF FB"
                                        << request("010301B80001") << "01 03 02 FF FB";
    QTest::newRow("power-on ch4") << request("010601F707D0") << "01 06 01 F7 07 D0"
                                  << request("010301F70001") << "01 03 02 07 D0";
    // Limits are held in tenths: 0x04CE is 1230, which reads as 123.0, and 0xFF38 is -200, which
    // reads as -20.0.
    QTest::newRow("upper limit ch1 123.0") << request("0106003C04CE") << "01 06 00 3C 04 CE"
                                           << request("0103003C0001") << "01 03 02 04 CE";
    QTest::newRow("lower limit ch2 -20.0") << request("01060051FF38") << "01 06 00 51 FF 38"
                                           << request("010300510001") << "01 03 02 FF 38";
    QTest::newRow("DAC upper ch1 10.0") << request("0106021C0064") << "01 06 02 1C 00 64"
                                        << request("0103021C0001") << "01 03 02 00 64";
    QTest::newRow("DAC lower ch4") << request("01060233FF9C") << "01 06 02 33 FF 9C"
                                   << request("010302330001") << "01 03 02 FF 9C";
    QTest::newRow("input source ch2 = CH3") << request("010602090003") << "01 06 02 09 00 03"
                                            << request("010302090001") << "01 03 02 00 03";
    QTest::newRow("sensor N") << request("010600DC0017") << "01 06 00 DC 00 17"
                              << request("010300DC0001") << "01 03 02 00 17";
    QTest::newRow("analog type ch3 0~10V") << request("010600CA002D") << "01 06 00 CA 00 2D"
                                           << request("010300CA0001") << "01 03 02 00 2D";
    QTest::newRow("display mode ch8") << request("0106011F0001") << "01 06 01 1F 00 01"
                                      << request("0103011F0001") << "01 03 02 00 01";
    QTest::newRow("baud code register") << request("0106001F0006") << "01 06 00 1F 00 06"
                                        << request("0103001F0001") << "01 03 02 00 06";
    QTest::newRow("baud code 43000") << request("0106001F0008") << "01 06 00 1F 00 08"
                                     << request("0103001F0001") << "01 03 02 00 08";
    // Only parity (0x23) is written; reading 0x22..0x23 shows stop bits still 0 and parity 2.
    QTest::newRow("parity EVEN, stop 1.5") << request("010600230002") << "01 06 00 23 00 02"
                                           << request("010300220002") << "01 03 04 00 00 00 02";
    // The byte count 0x10 is 8 registers × 2 bytes, and the reply echoes 00 C8 00 08.
    QTest::newRow("10 all analog types 4~20mA")
        << request("011000C8000810" + QByteArray("0042").repeated(8)) << "01 10 00 C8 00 08"
        << request("010300C80008") << "01 03 10" + QString(" 00 42").repeated(8);
    QTest::newRow("10 all display modes") << request("01100118000810" + QByteArray("0001").repeated(8))
                                          << "01 10 01 18 00 08" << request("010301180008")
                                          << "01 03 10" + QString(" 00 01").repeated(8);
    QTest::newRow("10 all conversion rates 860SPS")
        << request("01100258000810" + QByteArray("0008").repeated(8)) << "01 10 02 58 00 08"
        << request("010302580008") << "01 03 10" + QString(" 00 08").repeated(8);
    QTest::newRow("10 four outputs") << request("011001A4000408000107D00FA00001") << "01 10 01 A4 00 04"
                                     << request("010301A40004") << "01 03 08 00 01 07 D0 0F A0 00 01";
    // A broadcast write is applied and echoed from station 01.
    QTest::newRow("broadcast write") << request("000601A50064") << "01 06 01 A5 00 64"
                                     << request("010301A50001") << "01 03 02 00 64";
}

void TestModuleModel::writesReadBack()
{
    QFETCH(QByteArray, write);
    QFETCH(QString, echo);
    QFETCH(QByteArray, read);
    QFETCH(QString, reply);
    ModuleModel model;
    QCOMPARE(body(model.handle(write)), echo);
    QCOMPARE(body(model.handle(read)), reply);
}

// A function 10 write is checked as a whole before any register is stored.
void TestModuleModel::multipleWriteIsAllOrNothing()
{
    ModuleModel model;
    // The third of four values is not a rate: nothing is written.
    QCOMPARE(body(model.handle(request("011002580004080005000600090007"))), QStringLiteral("01 90 03"));
    // All four rates still read 1, so the two valid leading values were not stored either.
    QCOMPARE(body(model.handle(request("010302580004"))), QStringLiteral("01 03 08 00 01 00 01 00 01 00 01"));
}

void TestModuleModel::stationChangesAtOnce_data()
{
    QTest::addColumn<QByteArray>("write");
    QTest::addColumn<QString>("echo");

    // The model answers from its old station 1, then station becomes 7 at once.
    QTest::newRow("addressed") << request("0106001E0007") << "01 06 00 1E 00 07";
    // The broadcast write is answered by the module from its old address.
    QTest::newRow("broadcast") << request("0006001E0007") << "01 06 00 1E 00 07";
    QTest::newRow("10") << request("0110001E0001020007") << "01 10 00 1E 00 01";
}

void TestModuleModel::stationChangesAtOnce()
{
    QFETCH(QByteArray, write);
    QFETCH(QString, echo);
    ModuleModel model;
    QCOMPARE(body(model.handle(write)), echo);
    QCOMPARE(model.station(), 7);
    // After the change the old station is ignored, the new one answers, and a broadcast read is
    // answered with 07 and reads 7 from register 0x1E.
    QCOMPARE(body(model.handle(request("010300210001"))), QStringLiteral("none"));
    QCOMPARE(body(model.handle(request("070300210001"))), QStringLiteral("07 03 02 1A 2B"));
    QCOMPARE(body(model.handle(request("0003001E0001"))), QStringLiteral("07 03 02 00 07"));
}

// A broadcast reply carries the configured station, here 200 (0xC8), and not 0 or 1.
void TestModuleModel::broadcastAnsweredAsOwnStation()
{
    ModuleModel::Options options;
    options.station = 200;
    ModuleModel model(options);
    QCOMPARE(body(model.handle(request("000300000001"))), QStringLiteral("C8 03 02 7F FF"));
    QCOMPARE(body(model.handle(request("C80300000001"))), QStringLiteral("C8 03 02 7F FF"));
    QCOMPARE(body(model.handle(request("010300000001"))), QStringLiteral("none"));
}

// A module that takes a new station address only at its restart: the register reads the new
// address at once, the module answers at the old one until the restart, and at the new one after it.
void TestModuleModel::stationAtRestart()
{
    ModuleModel::Options options;
    options.addressAtRestart = true;
    ModuleModel model(options);
    QCOMPARE(body(model.handle(request("0006001E0007"))), QStringLiteral("01 06 00 1E 00 07"));
    QCOMPARE(model.station(), 1);
    QCOMPARE(body(model.handle(request("070300210001"))), QStringLiteral("none"));
    // The register reads 7 while the model still answers at station 1.
    QCOMPARE(body(model.handle(request("0103001E0001"))), QStringLiteral("01 03 02 00 07"));
    // A restart with guard 0x55AA is echoed from the old station and then puts station 7 in
    // effect.
    QCOMPARE(body(model.handle(request("0106002555AA"))), QStringLiteral("01 06 00 25 55 AA"));
    QCOMPARE(model.station(), 7);
    QCOMPARE(body(model.handle(request("010300210001"))), QStringLiteral("none"));
    QCOMPARE(body(model.handle(request("070300210001"))), QStringLiteral("07 03 02 1A 2B"));
}

// Baud code, parity and stop bits are stored at once but take effect only at restart. Code 6 then
// gives 19200, against the default code 5 at 9600.
void TestModuleModel::restartAppliesLineSettings()
{
    Clocked c;
    QCOMPARE(c.model.lineBaudRate(), 9600);
    QCOMPARE(body(c.model.handle(request("0106001F0006"))), QStringLiteral("01 06 00 1F 00 06"));
    QCOMPARE(body(c.model.handle(request("010600230001"))), QStringLiteral("01 06 00 23 00 01"));
    QCOMPARE(body(c.model.handle(request("010600220002"))), QStringLiteral("01 06 00 22 00 02"));
    // Stored, not yet in effect.
    QCOMPARE(c.model.lineBaudRate(), 9600);
    QCOMPARE(c.model.lineParityCode(), 0);
    QCOMPARE(c.model.lineStopCode(), 0);

    QCOMPARE(body(c.model.handle(request("0106002555AA"))), QStringLiteral("01 06 00 25 55 AA"));
    QCOMPARE(c.model.lineBaudCode(), 6);
    QCOMPARE(c.model.lineBaudRate(), 19200);
    QCOMPARE(c.model.lineParityCode(), 1);
    QCOMPARE(c.model.lineStopCode(), 2);
    // The registers keep the written values: station 1, baud 6, temperature FB, identifier 1A2B,
    // stop bits 2 and parity 1.
    QCOMPARE(body(c.model.handle(request("0103001E0006"))),
             QStringLiteral("01 03 0C 00 01 00 06 00 FB 1A 2B 00 02 00 01"));
}

// The first write sets output ch1 to 4000 and the second sets the power-on value of ch2 to 2000.
// After the restart, ch1 reads 0 (its power-on default) and ch2 reads 2000. The restart overwrites
// even outputs that were written.
void TestModuleModel::restartSetsOutputsToPowerOnValues()
{
    ModuleModel model;
    model.handle(request("010601A40FA0"));
    model.handle(request("010601F507D0"));
    model.handle(request("0106002555AA"));
    QCOMPARE(body(model.handle(request("010301A40002"))), QStringLiteral("01 03 04 00 00 07 D0"));
}

// The window is 2000 ms and includes its end: 2000 ms is accepted and 2001 ms is not. A restart
// opens it again, so a restart at 5000 allows a reset until 7000.
void TestModuleModel::resetWindow_data()
{
    QTest::addColumn<qint64>("restartAfter"); // ms after start-up; -1: no restart
    QTest::addColumn<qint64>("resetAfter");   // ms after start-up
    QTest::addColumn<bool>("accepted");

    QTest::newRow("at once") << qint64(-1) << qint64(0) << true;
    QTest::newRow("at the end of the window") << qint64(-1) << qint64(2000) << true;
    QTest::newRow("just after the window") << qint64(-1) << qint64(2001) << false;
    QTest::newRow("long after") << qint64(-1) << qint64(60000) << false;
    QTest::newRow("within the window of a restart") << qint64(5000) << qint64(6500) << true;
    QTest::newRow("after the window of a restart") << qint64(5000) << qint64(7001) << false;
}

void TestModuleModel::resetWindow()
{
    QFETCH(qint64, restartAfter);
    QFETCH(qint64, resetAfter);
    QFETCH(bool, accepted);

    ModuleModel::Options options;
    options.station = 7;
    options.baudCode = 6;
    Clocked c(options);
    const qint64 start = c.now;
    // Parity and stop bits are stored but are not yet in effect. A restart would apply them, and a
    // reset should then undo them.
    c.model.handle(request("070600230002"));
    c.model.handle(request("070600220002"));
    // The restart moves the start of the reset window to restartAfter; parity 2 in effect shows
    // the restart took place.
    if (restartAfter >= 0) {
        c.now = start + restartAfter;
        QCOMPARE(body(c.model.handle(request("0706002555AA"))), QStringLiteral("07 06 00 25 55 AA"));
        QCOMPARE(c.model.lineParityCode(), 2);
    }
    // resetAfter is counted from start-up, not from the restart, so 6500 falls 1500 ms after a
    // restart at 5000.
    c.now = start + resetAfter;
    const QString reply = body(c.model.handle(request("07060109AA55")));
    if (accepted) {
        // Echoed from the old address; 9600 8N1 and station 1 in effect at once.
        QCOMPARE(reply, QStringLiteral("07 06 01 09 AA 55"));
        QCOMPARE(c.model.station(), 1);
        QCOMPARE(c.model.lineBaudRate(), 9600);
        QCOMPARE(c.model.lineParityCode(), 0);
        QCOMPARE(c.model.lineStopCode(), 0);
        QCOMPARE(body(c.model.handle(request("0103001E0006"))),
                 QStringLiteral("01 03 0C 00 01 00 05 00 FB 1A 2B 00 00 00 00"));
    } else {
        // Outside the window the reset is refused with code 04, and the stored line settings and
        // station survive.
        QCOMPARE(reply, QStringLiteral("07 86 04"));
        QCOMPARE(c.model.station(), 7);
        QCOMPARE(c.model.lineBaudRate(), 19200);
        QCOMPARE(body(c.model.handle(request("070300230001"))), QStringLiteral("07 03 02 00 02"));
    }
}

// The guard values and the window length come from Options. With a 100 ms window, the reset at
// +101 ms fails with 04. A restart then opens a new window, and the reset is accepted one step
// later.
void TestModuleModel::guardsAreOptions()
{
    ModuleModel::Options options;
    options.restartGuard = 0x1234;
    options.resetGuard = 0x00FF;
    options.resetWindowMs = 100;
    Clocked c(options);
    // The default restart guard 0x55AA is refused once another guard is configured.
    QCOMPARE(body(c.model.handle(request("0106002555AA"))), QStringLiteral("01 86 03"));
    QCOMPARE(body(c.model.handle(request("010600251234"))), QStringLiteral("01 06 00 25 12 34"));
    // Inside the window, a wrong guard gets code 03, not 04.
    QCOMPARE(body(c.model.handle(request("01060109AA55"))), QStringLiteral("01 86 03"));
    c.now += 101;
    QCOMPARE(body(c.model.handle(request("0106010900FF"))), QStringLiteral("01 86 04"));
    c.now += 1;
    QCOMPARE(body(c.model.handle(request("010600251234"))), QStringLiteral("01 06 00 25 12 34"));
    QCOMPARE(body(c.model.handle(request("0106010900FF"))), QStringLiteral("01 06 01 09 00 FF"));
}

void TestModuleModel::baudCodes_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("code"); // -1: not supported by the module

    QTest::newRow("300") << 300 << -1;
    QTest::newRow("600") << 600 << -1;
    QTest::newRow("1200") << 1200 << 2;
    QTest::newRow("9600") << 9600 << 5;
    QTest::newRow("43000") << 43000 << 8;
    QTest::newRow("56000") << 56000 << 9;
    QTest::newRow("115200") << 115200 << 11;
    QTest::newRow("14400") << 14400 << -1;
}

// codeForBaudRate yields no value for unsupported rates, shown here as -1. Supported rates must
// round-trip through baudRateForCode.
void TestModuleModel::baudCodes()
{
    QFETCH(int, rate);
    QFETCH(int, code);
    QCOMPARE(ModuleModel::codeForBaudRate(rate).value_or(-1), code);
    if (code >= 0)
        QCOMPARE(ModuleModel::baudRateForCode(code), rate);
    // Codes outside the table give rate 0 instead of failing.
    QCOMPARE(ModuleModel::baudRateForCode(0), 0);
    QCOMPARE(ModuleModel::baudRateForCode(12), 0);
}

KT22_TEST_GUILESS_MAIN(TestModuleModel)
#include "tst_modulemodel.moc"
