// The master's request frames and the incremental check of replies, on plain bytes.

#include "hexbytes.h"
#include "modbusrequest.h"
#include "testmain.h"

#include "codec/crc16.h"

#include <QRandomGenerator>
#include <QTest>

// Registering the request and status types lets them serve as columns in the data-driven tests
// below, and be fetched with QFETCH.
Q_DECLARE_METATYPE(ModbusRequest)
Q_DECLARE_METATYPE(ReplyCheck::Status)

namespace {
} // namespace

class TestModbusRequest : public QObject
{
    Q_OBJECT
private slots:
    void frames_data();
    void frames();
    void replies_data();
    void replies();
    void growsByteByByte_data();
    void growsByteByByte();
    void neverReadsPastTheBytesGiven();
    void exceptionNames();
};

// Each row pairs a request with its expected bytes on the wire and the reply length it predicts.
// hex() rows spell out the CRC; frame() rows leave it to the helper.
void TestModbusRequest::frames_data()
{
    QTest::addColumn<ModbusRequest>("request");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("replyLength");

    // The window's own example of a station-address read goes out with CRC E4 0C.
    QTest::newRow("read holding") << ModbusRequest::readHolding(1, 0x001E, 1) << hex("0103001E0001E40C") << 7;
    QTest::newRow("read input") << ModbusRequest::readInput(1, 0x0000, 8) << frame("010400000008") << 21;
    QTest::newRow("write single") << ModbusRequest::writeSingle(1, 0x01A5, 2000) << hex("010601A507D09BB9") << 8;
    QTest::newRow("write multiple") << ModbusRequest::writeMultiple(2, 0x01A4, {1, 0xFFFF})
                                    << frame("021001A40002040001FFFF") << 8;
    QTest::newRow("broadcast probe") << ModbusRequest::readHolding(0, 0, 5) << frame("000300000005") << 15;
}

void TestModbusRequest::frames()
{
    QFETCH(ModbusRequest, request);
    QFETCH(QByteArray, frame);
    QFETCH(int, replyLength);
    // The frames are compared as hex text, so a mismatch prints readable bytes.
    QCOMPARE(request.frame().toHex(' '), frame.toHex(' '));
    QCOMPARE(request.replyLength(), replyLength);
}

// A row lists a request and a reply, then the expected status, decoded registers and exception
// code. Its last column is a fragment that the problem text must contain; an empty fragment means
// there must be no problem text at all.
void TestModbusRequest::replies_data()
{
    QTest::addColumn<ModbusRequest>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<ReplyCheck::Status>("status");
    QTest::addColumn<QList<quint16>>("registers");
    QTest::addColumn<int>("exception");
    QTest::addColumn<QString>("problem");

    const auto read1 = ModbusRequest::readHolding(1, 0x001E, 1);
    const auto read2 = ModbusRequest::readHolding(1, 0x01A4, 2);
    const auto anyRead = ModbusRequest::readHolding(0, 0x0021, 1);
    const auto write = ModbusRequest::writeSingle(1, 0x01A5, 2000);
    const auto writeMany = ModbusRequest::writeMultiple(1, 0x01A4, {1, 2, 3});
    using S = ReplyCheck::Status;

    QTest::newRow("good read") << read1 << hex("01030200057847") << S::Complete << QList<quint16>{5} << 0 << QString();
    QTest::newRow("good read of two") << read2 << frame("010304 07D0 FFFF") << S::Complete
                                      << QList<quint16>{2000, 0xFFFF} << 0 << QString();
    // Only the reply's own 7 bytes are judged, so the extra 00 after the CRC leaves the verdict
    // Complete.
    QTest::newRow("trailing bytes are not part of it") << read1 << hex("0103020005784700") << S::Complete
                                                       << QList<quint16>{5} << 0 << QString();
    // A request to station 0 takes a reply from any address. Here the reply comes from station 7.
    QTest::newRow("station 0 takes any module's address") << anyRead << frame("0703021A2B") << S::Complete
                                                          << QList<quint16>{0x1A2B} << 0 << QString();
    QTest::newRow("write echo") << write << hex("010601A507D09BB9") << S::Complete << QList<quint16>{} << 0 << QString();
    QTest::newRow("write multiple echo") << writeMany << frame("011001A40003") << S::Complete << QList<quint16>{} << 0
                                         << QString();
    QTest::newRow("exception") << read1 << frame("018302") << S::Exception << QList<quint16>{} << 2 << QString();
    QTest::newRow("exception to a write") << write << frame("018603") << S::Exception << QList<quint16>{} << 3 << QString();

    QTest::newRow("other station") << read1 << frame("0203020005") << S::Bad << QList<quint16>{} << 0
                                   << QStringLiteral("station 2");
    QTest::newRow("other function") << read1 << frame("0104020005") << S::Bad << QList<quint16>{} << 0
                                    << QStringLiteral("function code 04");
    QTest::newRow("exception of another function") << read1 << frame("018402") << S::Bad << QList<quint16>{} << 0
                                                   << QStringLiteral("function code 84");
    QTest::newRow("wrong byte count") << read1 << frame("01030400050006") << S::Bad << QList<quint16>{} << 0
                                      << QStringLiteral("4 data bytes, not 2");
    QTest::newRow("wrong crc") << read1 << hex("01030200057848") << S::Bad << QList<quint16>{} << 0
                               << QStringLiteral("wrong CRC");
    // An exception reply is 5 bytes long, so the two zero bytes here sit where its CRC belongs.
    QTest::newRow("exception with wrong crc") << read1 << hex("0183020000") << S::Bad << QList<quint16>{} << 0
                                              << QStringLiteral("exception reply has a wrong CRC");
    // A single-register write is answered by an echo. Every field of the echo must match the
    // request, so a value of 07D1 (2001) is refused.
    QTest::newRow("echo of another value") << write << frame("010601A507D1") << S::Bad << QList<quint16>{} << 0
                                           << QStringLiteral("value 2001");
    QTest::newRow("echo of another register") << write << frame("010601A607D0") << S::Bad << QList<quint16>{} << 0
                                              << QStringLiteral("register 0x01A6");
    QTest::newRow("echo of another count") << writeMany << frame("011001A40002") << S::Bad << QList<quint16>{} << 0
                                           << QStringLiteral("count 2");
}

void TestModbusRequest::replies()
{
    QFETCH(ModbusRequest, request);
    QFETCH(QByteArray, reply);
    QFETCH(ReplyCheck::Status, status);
    QFETCH(QList<quint16>, registers);
    QFETCH(int, exception);
    QFETCH(QString, problem);

    // The whole reply is checked at once. The byte-by-byte growth is covered in growsByteByByte.
    const ReplyCheck check = request.checkReply(reply);
    QCOMPARE(check.status, status);
    QCOMPARE(check.registers, registers);
    QCOMPARE(int(check.exceptionCode), exception);
    if (problem.isEmpty())
        QVERIFY(check.problem.isEmpty());
    else
        QVERIFY2(check.problem.contains(problem), qPrintable(check.problem));
    // The check records the first byte of the reply as the station. For the station-0 row this is
    // 7, the module that answered.
    QCOMPARE(check.station, int(quint8(reply[0])));
}

void TestModbusRequest::growsByteByByte_data()
{
    QTest::addColumn<ModbusRequest>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<ReplyCheck::Status>("status");
    QTest::newRow("read") << ModbusRequest::readHolding(1, 0x01A4, 3) << frame("010306000100020003")
                          << ReplyCheck::Complete;
    QTest::newRow("write") << ModbusRequest::writeSingle(1, 0x0025, 0x55AA) << frame("0106002555AA")
                           << ReplyCheck::Complete;
    QTest::newRow("exception") << ModbusRequest::readHolding(1, 0x9999, 1) << frame("018302") << ReplyCheck::Exception;
}

// Each prefix of a good reply asks for more, and for exactly as many bytes as the reply has: the
// master can stop reading the moment the last byte is in.
void TestModbusRequest::growsByteByByte()
{
    QFETCH(ModbusRequest, request);
    QFETCH(QByteArray, reply);
    QFETCH(ReplyCheck::Status, status);
    // Every strict prefix is tried, from the empty one up to one byte short.
    for (qsizetype n = 0; n < reply.size(); ++n) {
        const ReplyCheck check = request.checkReply(reply.left(n));
        QVERIFY2(check.status == ReplyCheck::Incomplete, qPrintable(QStringLiteral("prefix of %1 bytes").arg(n)));
        // The full length can be known only once the header is in: after 3 bytes for a normal
        // reply, and after 2 for an exception, whose size is fixed. Example: reading 3 registers
        // gives 01 03 06, then 6 data bytes and 2 CRC bytes, so from n = 3 on, needed is 11.
        if (n >= 3 || (n >= 2 && status == ReplyCheck::Exception))
            QCOMPARE(check.needed, int(reply.size()));
    }
    QCOMPARE(request.checkReply(reply).status, status);
    // On the whole reply, needed equals its size exactly, neither more nor less.
    QCOMPARE(request.checkReply(reply).needed, int(reply.size()));
}

// Random bytes, and random damage to good replies, are judged without ever looking past the end:
// a verdict of Complete or Exception needs a good CRC over exactly `needed` bytes.
void TestModbusRequest::neverReadsPastTheBytesGiven()
{
    // A fixed seed gives every run the same 20000 cases, so a failure can be reproduced.
    QRandomGenerator random(22);
    const QList<ModbusRequest> requests = {ModbusRequest::readHolding(1, 0x1E, 1), ModbusRequest::readInput(0, 0, 8),
                                           ModbusRequest::writeSingle(3, 0x1A4, 7),
                                           ModbusRequest::writeMultiple(1, 0x1A4, {1, 2})};
    for (int round = 0; round < 20000; ++round) {
        const ModbusRequest &request = requests[round % requests.size()];
        // Lengths run from 0 to 29 bytes, with every byte value possible.
        QByteArray bytes(int(random.bounded(0, 30)), Qt::Uninitialized);
        for (auto &b : bytes)
            b = char(random.bounded(0, 256));
        // On every third round the first two bytes become a plausible header for this request.
        // Station 0 requests get station 1, since a reply never carries 0. On odd rounds the
        // function has its high bit set, to take the exception path.
        if (round % 3 == 0 && bytes.size() > 1) {
            bytes[0] = char(request.station() ? request.station() : 1);
            bytes[1] = char(request.function() | (round % 2 ? 0x80 : 0));
        }
        // On every fifth round a valid CRC is appended, so some random frames get past the CRC
        // test and reach the length and field checks.
        if (round % 5 == 0)
            bytes = appendCrc(bytes);
        // A copy exactly as long as the data, so that a read past the end is caught by the
        // sanitizers and by QByteArray's own asserts.
        const QByteArray exact(bytes.constData(), bytes.size());
        const ReplyCheck check = request.checkReply(exact);
        // A verdict of Complete or Exception must rest on a CRC that is good over the first needed
        // bytes, and those bytes must all be present.
        if (check.status == ReplyCheck::Complete || check.status == ReplyCheck::Exception) {
            QVERIFY(check.needed <= exact.size());
            QVERIFY(CheckCRC(exact, check.needed));
        }
        // Incomplete must always ask for more bytes than it was given; otherwise the master could
        // wait for nothing.
        if (check.status == ReplyCheck::Incomplete)
            QVERIFY(check.needed > exact.size());
    }
}

// Codes without a name fall back to their decimal number, so 0x7F reads as "exception 127".
void TestModbusRequest::exceptionNames()
{
    QCOMPARE(modbusExceptionName(1), QStringLiteral("illegal function"));
    QCOMPARE(modbusExceptionName(2), QStringLiteral("illegal data address"));
    QCOMPARE(modbusExceptionName(3), QStringLiteral("illegal data value"));
    QCOMPARE(modbusExceptionName(4), QStringLiteral("server device failure"));
    QCOMPARE(modbusExceptionName(0x0B), QStringLiteral("gateway target device failed to respond"));
    QCOMPARE(modbusExceptionName(0x7F), QStringLiteral("exception 127"));
}

KT22_TEST_GUILESS_MAIN(TestModbusRequest)
#include "tst_modbusrequest.moc"
