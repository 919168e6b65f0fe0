// The reply check that the window's request cycle and kt22ctl share, on its own: which rule a bad
// reply broke. QtCore only: the test links the check's library and nothing of the window.

#include "testrun.h"
#include "modbusrequest.h"

#include "codec/crc16.h"

#include <QTest>

// Lets QTest data columns and QFETCH carry a ModbusRequest by value.
Q_DECLARE_METATYPE(ModbusRequest)

class TestReplyFaults : public QObject
{
    Q_OBJECT
private slots:
    void faults_data();
    void faults();
};

void TestReplyFaults::faults_data()
{
    QTest::addColumn<ModbusRequest>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("fault");
    // Turns a hex body into a frame by appending its CRC. Rows built with plain fromHex carry CRC
    // bytes that do not match.
    const auto body = [](const char *hex) { return appendCrc(QByteArray::fromHex(hex)); };
    const ModbusRequest read = ModbusRequest::readHolding(5, 0x1E, 1);
    const ModbusRequest write = ModbusRequest::writeSingle(5, 0x1E, 7);
    const ModbusRequest writeTwo = ModbusRequest::writeMultiple(5, 0xC8, {0x42, 0x43});
    QTest::newRow("read answered") << read << body("0503020005") << int(ReplyCheck::Complete) << int(ReplyCheck::NoFault);
    QTest::newRow("exception") << read << body("058302") << int(ReplyCheck::Exception) << int(ReplyCheck::NoFault);
    QTest::newRow("another station") << read << body("0603020005") << int(ReplyCheck::Bad) << int(ReplyCheck::OtherStation);
    // A request to station 0 accepts an answer from any station, here station 7.
    QTest::newRow("any station answers station 0") << ModbusRequest::readHolding(0, 0x21, 1) << body("0703021234")
                                                   << int(ReplyCheck::Complete) << int(ReplyCheck::NoFault);
    QTest::newRow("another function") << read << body("0504020005") << int(ReplyCheck::Bad) << int(ReplyCheck::OtherFunction);
    QTest::newRow("byte count") << read << body("05030400050006") << int(ReplyCheck::Bad) << int(ReplyCheck::ByteCount);
    QTest::newRow("crc") << read << QByteArray::fromHex("05030200050000") << int(ReplyCheck::Bad) << int(ReplyCheck::Crc);
    // The exception frame's CRC is checked too, so a bad CRC makes the reply Bad rather than an
    // Exception.
    QTest::newRow("exception crc") << read << QByteArray::fromHex("0583020000") << int(ReplyCheck::Bad) << int(ReplyCheck::Crc);
    // Five of seven bytes: a frame that is not yet whole is Incomplete and names no fault.
    QTest::newRow("short") << read << body("0503020005").left(5) << int(ReplyCheck::Incomplete) << int(ReplyCheck::NoFault);
    QTest::newRow("write echoed") << write << body("0506001E0007") << int(ReplyCheck::Complete) << int(ReplyCheck::NoFault);
    // A single-register write must be echoed with the same register and the same value.
    QTest::newRow("echo of another value") << write << body("0506001E0008") << int(ReplyCheck::Bad) << int(ReplyCheck::Echo);
    QTest::newRow("echo of another register") << write << body("0506001F0007") << int(ReplyCheck::Bad) << int(ReplyCheck::Echo);
    QTest::newRow("write of two answered") << writeTwo << body("051000C80002") << int(ReplyCheck::Complete) << int(ReplyCheck::NoFault);
    // A multi-register write is answered with its start and count, and the count must match.
    QTest::newRow("write of two, another count") << writeTwo << body("051000C80001") << int(ReplyCheck::Bad) << int(ReplyCheck::Echo);
}

void TestReplyFaults::faults()
{
    QFETCH(ModbusRequest, request);
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(int, fault);
    const ReplyCheck check = request.checkReply(reply);
    QCOMPARE(int(check.status), status);
    QCOMPARE(int(check.fault), fault);
    // A problem text is given exactly when a fault is named.
    QCOMPARE(check.problem.isEmpty(), fault == ReplyCheck::NoFault);
}

KT22_TEST_CORE_MAIN(TestReplyFaults)
#include "tst_replyfaults.moc"
