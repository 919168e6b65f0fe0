#include "cyclefixture.h"
#include "codec/crc16.h"
#include "request/replybytes.h"

#include <QSignalSpy>
#include <QTest>

class TestRequestCycle : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void sendsFrameWithCrcAndLogs();
    void portClosedRefusesAndKeepsCode();
    void stationText_data();
    void stationText();
    void malformedCommandIsNotSent();
    void failedWriteIsNotLogged();
    void replyIsDecodedThenLogged();
    void badRepliesAreDropped_data();
    void badRepliesAreDropped();
    void unlistedCodeIsOnlyLogged();
    void exceptionReplyReachesDecoder();
    void splitReplyIsDecodedOnce();
    void scanCodeIgnoresIntake();
    void clrLeavesOneSpace();
    void replyBytesGuardShortReplies();

private:
    std::unique_ptr<CycleFixture> f;
};

void TestRequestCycle::init()
{
    f = std::make_unique<CycleFixture>();
}

void TestRequestCycle::cleanup()
{
    f.reset();
}

void TestRequestCycle::sendsFrameWithCrcAndLogs()
{
    QVERIFY(f->cycle->SendCommand(QStringLiteral("01 03 00 1E 00 01")));
    QCOMPARE(f->layer->written.size(), 1);
    QCOMPARE(f->layer->written.first(), QByteArray::fromHex("0103001E0001E40C"));
    QCOMPARE(f->monitor->text(),
             Monitor::InitialText + QStringLiteral("发送: \r\n01 03 00 1E 00 01 E4 0C\r\n"));
    QVERIFY(f->messages.messages.isEmpty());
}

void TestRequestCycle::portClosedRefusesAndKeepsCode()
{
    f->comm->CloseComm();
    f->cycle->setPendingCommand(9);
    QVERIFY(!f->cycle->sendRequest(QStringLiteral(" 03 00 1E 00 01")));
    QVERIFY(f->layer->written.isEmpty());
    QCOMPARE(f->monitor->text(), Monitor::InitialText);
    QCOMPARE(f->messages.texts(), QStringList{QStringLiteral("串口未打开!")});
    QCOMPARE(f->messages.messages.first().icon, MessageSink::Icon::Information);
    QCOMPARE(f->cycle->PendingCommand(), 9);
}

void TestRequestCycle::stationText_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("sent"); // empty: refused
    QTest::newRow("broadcast") << "0" << "00 03 00 1E 00 01";
    QTest::newRow("255") << "255" << "FF 03 00 1E 00 01";
    QTest::newRow("spaces") << " 17 " << "11 03 00 1E 00 01";
    QTest::newRow("256 would wrap to broadcast") << "256" << "";
    QTest::newRow("negative") << "-1" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("letters") << "abc" << "";
    QTest::newRow("fraction") << "1.5" << "";
    QTest::newRow("hex") << "0x10" << "";
}

void TestRequestCycle::stationText()
{
    QFETCH(QString, box);
    QFETCH(QString, sent);
    f->stationBox.setText(box);
    const bool ok = f->cycle->sendRequest(QStringLiteral(" 03 00 1E 00 01"));
    QCOMPARE(ok, !sent.isEmpty());
    if (sent.isEmpty()) {
        QVERIFY(f->layer->written.isEmpty());
        QCOMPARE(f->messages.texts(), QStringList{RequestCycle::BadStationText});
        QCOMPARE(f->messages.messages.first().icon, MessageSink::Icon::None);
    } else {
        QCOMPARE(f->lastSent(), sent);
    }
}

void TestRequestCycle::malformedCommandIsNotSent()
{
    QVERIFY(!f->cycle->SendCommand(QStringLiteral("01 03 0G")));
    QVERIFY(!f->cycle->SendCommand(QStringLiteral("01  03")));
    QVERIFY(f->layer->written.isEmpty());
    QCOMPARE(f->monitor->text(), Monitor::InitialText);
    QCOMPARE(f->messages.messages.size(), 2);
}

void TestRequestCycle::failedWriteIsNotLogged()
{
    f->layer->failWrites = true;
    QVERIFY(!f->cycle->SendCommand(QStringLiteral("01 03 00 1E 00 01")));
    QCOMPARE(f->monitor->text(), Monitor::InitialText);
}

void TestRequestCycle::replyIsDecodedThenLogged()
{
    QList<QByteArray> decoded;
    QString monitorAtDecode;
    f->cycle->registerDecoder(9, [&](const QByteArray &r) {
        decoded << r;
        monitorAtDecode = f->monitor->text();
    });
    f->cycle->setPendingCommand(9);
    f->cycle->SendCommand(QStringLiteral("01 03 00 1E 00 01"));
    const QString beforeReply = f->monitor->text();
    f->replyRaw(QByteArray::fromHex("0103020005 7847"));
    QCOMPARE(decoded, QList<QByteArray>{QByteArray::fromHex("01030200057847")});
    QCOMPARE(monitorAtDecode, beforeReply); // the reply is logged after its decoder ran
    QCOMPARE(f->monitor->text(),
             Monitor::InitialText
                 + QStringLiteral("发送: \r\n01 03 00 1E 00 01 E4 0C\r\n接收: \r\n01 03 02 00 05 78 47\r\n"));
    QCOMPARE(f->cycle->PendingCommand(), 9); // the reply handling never resets the code
}

void TestRequestCycle::badRepliesAreDropped_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("bad crc") << QByteArray::fromHex("01030200057848");
    QTest::newRow("one byte") << QByteArray::fromHex("01");
    QTest::newRow("two bytes") << QByteArray::fromHex("0103");
    QTest::newRow("two replies joined") << (appendCrc(QByteArray::fromHex("0103020005")) + appendCrc(QByteArray::fromHex("0103020006")));
}

void TestRequestCycle::badRepliesAreDropped()
{
    QFETCH(QByteArray, frame);
    int calls = 0;
    f->cycle->registerDecoder(9, [&](const QByteArray &) { ++calls; });
    f->cycle->setPendingCommand(9);
    f->replyRaw(frame);
    QCOMPARE(calls, 0);
    QCOMPARE(f->monitor->text(), Monitor::InitialText);
    QCOMPARE(f->comm->DataLen(), 0); // the bytes were consumed
    QVERIFY(f->messages.messages.isEmpty());
}

void TestRequestCycle::unlistedCodeIsOnlyLogged()
{
    int calls = 0;
    f->cycle->registerDecoder(9, [&](const QByteArray &) { ++calls; });
    for (int code : {0, 1, 99}) {
        f->cycle->setPendingCommand(code);
        f->reply(QByteArray::fromHex("0106001E0005"));
    }
    QCOMPARE(calls, 0);
    QCOMPARE(f->monitor->text().count(QStringLiteral("接收: ")), 3);
}

void TestRequestCycle::exceptionReplyReachesDecoder()
{
    QByteArray seen;
    f->cycle->registerDecoder(15, [&](const QByteArray &r) { seen = r; });
    f->cycle->setPendingCommand(15);
    f->reply(QByteArray::fromHex("018302"));
    QCOMPARE(seen, appendCrc(QByteArray::fromHex("018302")));
}

// Real timers: the reply wait restarts on each end of frame, so a reply in two parts is decoded once.
void TestRequestCycle::splitReplyIsDecodedOnce()
{
    QList<QByteArray> decoded;
    f->cycle->registerDecoder(15, [&](const QByteArray &r) { decoded << r; });
    f->cycle->setPendingCommand(15);
    const QByteArray frame = appendCrc(QByteArray::fromHex("01030230 39"));
    f->layer->feed(frame.left(3));
    f->comm->pollTick();
    emit f->comm->OnComm();
    QVERIFY(f->replyTimer.isActive());
    QTest::qWait(150);
    QVERIFY(decoded.isEmpty());
    f->layer->feed(frame.mid(3));
    f->comm->pollTick();
    emit f->comm->OnComm(); // restarts the 300 ms wait
    QTest::qWait(200);
    QVERIFY(decoded.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(decoded.size(), 1, 1000);
    QCOMPARE(decoded.first(), frame);
    QVERIFY(!f->replyTimer.isActive()); // one tick per start
    QTest::qWait(400);
    QCOMPARE(decoded.size(), 1);
}

void TestRequestCycle::scanCodeIgnoresIntake()
{
    int calls = 0;
    f->cycle->registerDecoder(-1, [&](const QByteArray &) { ++calls; });
    f->cycle->setPendingCommand(RequestCycle::ScanRunning);
    f->layer->feed(appendCrc(QByteArray::fromHex("0103020005")));
    f->comm->pollTick();
    emit f->comm->OnComm();
    QVERIFY(!f->replyTimer.isActive());
    f->replyTimer.start();
    f->cycle->onReplyTimer();
    QVERIFY(!f->replyTimer.isActive());
    QCOMPARE(calls, 0);
    QCOMPARE(f->comm->DataLen(), 7); // left for the scan engine
    QCOMPARE(f->monitor->text(), Monitor::InitialText);
}

void TestRequestCycle::clrLeavesOneSpace()
{
    f->cycle->SendCommand(QStringLiteral("01 03 00 1E 00 01"));
    f->monitor->clear();
    QCOMPARE(f->monitor->text(), QStringLiteral(" "));
    f->cycle->AppendMonitor(QStringLiteral("x"));
    QCOMPARE(f->monitor->text(), QStringLiteral(" x\r\n"));
}

void TestRequestCycle::replyBytesGuardShortReplies()
{
    const QByteArray r = appendCrc(QByteArray::fromHex("0103020005"));
    QCOMPARE(replyByte(r, 4).value_or(0xEE), quint8(0x05));
    QVERIFY(!replyByte(r, 5)); // CRC
    QVERIFY(!replyByte(r, -1));
    QCOMPARE(replyWord(r, 3).value_or(0xEEEE), quint16(0x0005));
    QVERIFY(!replyWord(r, 4));
    // An exception reply has no data bytes: its CRC is never read as a value.
    const QByteArray e = appendCrc(QByteArray::fromHex("018302"));
    QCOMPARE(replyByte(e, 2).value_or(0xEE), quint8(0x02));
    QVERIFY(!replyByte(e, 3));
    QVERIFY(!replyWord(e, 3));
}

QTEST_MAIN(TestRequestCycle)
#include "tst_requestcycle.moc"
