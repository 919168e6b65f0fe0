/*
 * Drives RequestCycle through a CycleFixture built fresh for each case. A command text becomes a
 * Modbus frame with its CRC; it is written to the fixture's fake layer and logged on the monitor,
 * or refused with a message. Reply bytes fed to the layer are picked up by the port's poll, and
 * each OnComm end of frame restarts the reply timer. Only that timer's tick, which the tests call
 * by hand, checks the bytes against the pending request. A matching reply goes, CRC included, to
 * the decoder registered for the pending command code and emits replyProcessed; any other is
 * logged with a reason line and emits replyDropped. A separate single-shot timer adds at most one
 * no-reply line per wait.
 */
#include "testrun.h"
#include "cyclefixture.h"
#include "codec/crc16.h"
#include "codec/hextext.h"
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
    void refusedRepliesSayWhy_data();
    void refusedRepliesSayWhy();
    void laterSecondReplyIsNotDecoded();
    void emptyWaitLogsNothing();
    void unlistedCodeIsOnlyLogged();
    void exceptionReplyReachesDecoder();
    void splitReplyIsDecodedOnce();
    void scanCodeIgnoresIntake();
    void onlyTheAnswerIsDecoded_data();
    void onlyTheAnswerIsDecoded();
    void lateReplyToEarlierStationIsNotDecoded();
    void noReplyIsLoggedOnce_data();
    void noReplyIsLoggedOnce();
    void newRequestTakesOverTheWait();
    void replyBytesGuardShortReplies();

private:
    // Rebuilt for each case in init, so timers, logs and the fake port start empty every time.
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
    // SendCommand takes the whole frame as spaced hex without a CRC; the cycle adds the two CRC
    // bytes before writing.
    QVERIFY(f->cycle->SendCommand(QStringLiteral("01 03 00 1E 00 01")));
    QCOMPARE(f->layer->written.size(), 1);
    QCOMPARE(f->layer->written.first(), QByteArray::fromHex("0103001E0001E40C"));
    // The log holds the send header line, then the frame with its CRC, each line ended by CRLF.
    QCOMPARE(f->monitorLog.text(),
             QStringLiteral("发送: \r\n01 03 00 1E 00 01 E4 0C\r\n"));
    QVERIFY(f->messages.messages.isEmpty());
}

void TestRequestCycle::portClosedRefusesAndKeepsCode()
{
    // With the port closed, sendRequest writes nothing and logs nothing. An information message
    // explains, and the command code set before is left as it was.
    f->comm->CloseComm();
    f->cycle->setPendingCommand(9);
    QVERIFY(!f->cycle->sendRequest(QStringLiteral(" 03 00 1E 00 01")));
    QVERIFY(f->layer->written.isEmpty());
    QCOMPARE(f->monitorLog.text(), QString());
    QCOMPARE(f->messages.texts(), QStringList{QStringLiteral("串口未打开!")});
    QCOMPARE(f->messages.messages.first().icon, MessageSink::Icon::Information);
    QCOMPARE(f->cycle->PendingCommand(), 9);
}

void TestRequestCycle::stationText_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("sent"); // empty: refused
    // sendRequest puts the station box in front of the rest of the frame as two hex digits: 17
    // becomes 11 and 255 becomes FF.
    QTest::newRow("broadcast") << "0" << "00 03 00 1E 00 01";
    QTest::newRow("255") << "255" << "FF 03 00 1E 00 01";
    QTest::newRow("spaces") << " 17 " << "11 03 00 1E 00 01";
    // Only whole decimal numbers from 0 to 255 are taken, with surrounding spaces allowed. 256
    // would wrap to station 0, the broadcast, so it is refused, as are signs, fractions, hex and
    // letters.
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
    f->station = box;
    const bool ok = f->cycle->sendRequest(QStringLiteral(" 03 00 1E 00 01"));
    QCOMPARE(ok, !sent.isEmpty());
    if (sent.isEmpty()) {
        QVERIFY(f->layer->written.isEmpty());
        QCOMPARE(f->messages.texts(), QStringList{RequestCycle::BadStationText});
        // The bad-station message comes with no icon, unlike the closed-port message.
        QCOMPARE(f->messages.messages.first().icon, MessageSink::Icon::None);
    } else {
        QCOMPARE(f->lastSent(), sent);
    }
}

void TestRequestCycle::malformedCommandIsNotSent()
{
    // A non-hex digit and a doubled space are each refused before anything is written, each with
    // one message.
    QVERIFY(!f->cycle->SendCommand(QStringLiteral("01 03 0G")));
    QVERIFY(!f->cycle->SendCommand(QStringLiteral("01  03")));
    QVERIFY(f->layer->written.isEmpty());
    QCOMPARE(f->monitorLog.text(), QString());
    QCOMPARE(f->messages.messages.size(), 2);
}

void TestRequestCycle::failedWriteIsNotLogged()
{
    // The monitor line is written only after a write succeeds, so a failed write leaves the log
    // empty.
    f->layer->failWrites = true;
    QVERIFY(!f->cycle->SendCommand(QStringLiteral("01 03 00 1E 00 01")));
    QCOMPARE(f->monitorLog.text(), QString());
}

void TestRequestCycle::replyIsDecodedThenLogged()
{
    QList<QByteArray> decoded;
    QString monitorAtDecode;
    // The decoder records the monitor text at the moment it runs, which shows whether decoding or
    // logging came first.
    f->cycle->registerDecoder(9, [&](const QByteArray &r) {
        decoded << r;
        monitorAtDecode = f->monitorLog.text();
    });
    f->cycle->setPendingCommand(9);
    f->cycle->SendCommand(QStringLiteral("01 03 00 1E 00 01"));
    const QString beforeReply = f->monitorLog.text();
    // replyRaw feeds the bytes as given, CRC included; fromHex skips the space.
    f->replyRaw(QByteArray::fromHex("0103020005 7847"));
    // The decoder gets the whole frame, CRC bytes included.
    QCOMPARE(decoded, QList<QByteArray>{QByteArray::fromHex("01030200057847")});
    QCOMPARE(monitorAtDecode, beforeReply); // the reply is logged after its decoder ran
    QCOMPARE(f->monitorLog.text(),
             QStringLiteral("发送: \r\n01 03 00 1E 00 01 E4 0C\r\n接收: \r\n01 03 02 00 05 78 47\r\n"));
    QCOMPARE(f->cycle->PendingCommand(), 9); // the reply handling never resets the code
}

// Bytes taken at the end of a wait that are not the answer: logged as received, followed by one line
// that says why, and never decoded. request: the command text sent, empty for none; bytes: as
// received.
void TestRequestCycle::refusedRepliesSayWhy_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("bytes");
    // drop is the Drop value that replyDropped must carry; line is the refusal line written after
    // the received bytes.
    QTest::addColumn<int>("drop");
    QTest::addColumn<QString>("line");
    using D = RequestCycle::Drop;
    const QString read = QStringLiteral("01 03 00 1E 00 01");
    const QString idBroadcast = QStringLiteral("00 03 00 21 00 01");
    QTest::newRow("bad crc") << read << QByteArray::fromHex("01030200057848") << int(D::BadCrc) << "未采用: CRC校验错误";
    QTest::newRow("one byte") << read << QByteArray::fromHex("01") << int(D::WrongLength) << "未采用: 长度不符";
    QTest::newRow("two bytes") << read << QByteArray::fromHex("0103") << int(D::WrongLength) << "未采用: 长度不符";
    QTest::newRow("cut short") << read << appendCrc(QByteArray::fromHex("0103020005")).left(5) << int(D::WrongLength)
                               << "未采用: 长度不符";
    // A read of one register must be answered with byte count 2. A valid frame with count 4 still
    // has the wrong length for this request.
    QTest::newRow("byte count of two registers") << read << appendCrc(QByteArray::fromHex("01030400050006"))
                                                 << int(D::WrongLength) << "未采用: 长度不符";
    // One stray byte is a length fault, whereas a whole second frame with its own CRC, as below,
    // counts as a second reply.
    QTest::newRow("a stray byte behind the reply") << read << appendCrc(QByteArray::fromHex("0103020005")) + QByteArray(1, '\xFF')
                                                   << int(D::WrongLength) << "未采用: 长度不符";
    QTest::newRow("two modules answer the broadcast")
        << idBroadcast << appendCrc(QByteArray::fromHex("0103021234")) + appendCrc(QByteArray::fromHex("0203025678"))
        << int(D::TwoReplies) << "未采用: 收到两个应答";
    QTest::newRow("the same module twice") << read << appendCrc(QByteArray::fromHex("0103020005")) + appendCrc(QByteArray::fromHex("0103020005"))
                                           << int(D::TwoReplies) << "未采用: 收到两个应答";
    // The refusal line names the station that answered, 2.
    QTest::newRow("another station") << read << appendCrc(QByteArray::fromHex("0203020005")) << int(D::OtherStation)
                                     << "未采用: 来自其他站地址 2";
    // The CRC is checked before the station, so a corrupted station byte reads as a CRC fault, not
    // as another station.
    QTest::newRow("station byte corrupted") << read << QByteArray::fromHex("03030200057847") << int(D::BadCrc)
                                            << "未采用: CRC校验错误";
    // With two frames, the first decides: it comes from station 2, so the reason given is the
    // other station, not two replies.
    QTest::newRow("another station, then the station asked")
        << read << appendCrc(QByteArray::fromHex("0203020005")) + appendCrc(QByteArray::fromHex("0103020005"))
        << int(D::OtherStation) << "未采用: 来自其他站地址 2";
    // The station matches, but an echo of function 06 does not answer a read of function 03.
    QTest::newRow("a write's echo answering a read") << read << appendCrc(QByteArray::fromHex("0106001E0005"))
                                                     << int(D::NotTheAnswer) << "未采用: 不是本次请求的应答";
    QTest::newRow("another function") << read << appendCrc(QByteArray::fromHex("0104020005")) << int(D::NotTheAnswer)
                                      << "未采用: 不是本次请求的应答";
    QTest::newRow("echo of another value") << QStringLiteral("01 06 00 1E 00 05") << appendCrc(QByteArray::fromHex("0106001E0006"))
                                           << int(D::NotTheAnswer) << "未采用: 不是本次请求的应答";
    QTest::newRow("echo of another register") << QStringLiteral("01 06 00 1E 00 05") << appendCrc(QByteArray::fromHex("0106001F0005"))
                                              << int(D::NotTheAnswer) << "未采用: 不是本次请求的应答";
    // With no request sent, every reply is refused as nothing asked, even a well-formed one.
    QTest::newRow("nothing asked") << QString() << appendCrc(QByteArray::fromHex("0103020005")) << int(D::NothingAsked)
                                   << "未采用: 没有等待应答的请求";
}

void TestRequestCycle::refusedRepliesSayWhy()
{
    QFETCH(QString, request);
    QFETCH(QByteArray, bytes);
    QFETCH(int, drop);
    QFETCH(QString, line);
    int calls = 0;
    // Registered under the pending code 9, so any call would mean a refused reply was decoded.
    f->cycle->registerDecoder(9, [&](const QByteArray &) { ++calls; });
    f->cycle->setPendingCommand(9);
    if (!request.isEmpty())
        QVERIFY(f->cycle->SendCommand(request));
    // The spies are made after the send, so only the reply's signals are counted.
    QSignalSpy dropped(f->cycle.get(), &RequestCycle::replyDropped);
    QSignalSpy processed(f->cycle.get(), &RequestCycle::replyProcessed);
    const QString before = f->monitorLog.text();
    f->replyRaw(bytes);
    QCOMPARE(calls, 0);
    QCOMPARE(processed.size(), 0);
    QCOMPARE(dropped.size(), 1);
    // replyDropped carries the pending code, the bytes as received and the reason.
    QCOMPARE(dropped.first().at(0).toInt(), 9);
    QCOMPARE(dropped.first().at(1).toByteArray(), bytes);
    QCOMPARE(dropped.first().at(2).toInt(), drop);
    QCOMPARE(f->monitorLog.text(), before + QStringLiteral("接收: \r\n") + GetHEXString(bytes) + QStringLiteral("\r\n") + line
                                       + QStringLiteral("\r\n"));
    QCOMPARE(f->comm->DataLen(), 0); // the bytes were consumed
    QVERIFY(f->messages.messages.isEmpty());
}

// A second module answering the broadcast after the first reply was taken: shown, said to be a
// second reply, and its value never replaces the first.
void TestRequestCycle::laterSecondReplyIsNotDecoded()
{
    QStringList shown;
    // replyWord(r, 3) reads the big-endian word after the station, function and byte count, so
    // 0x1234 shows as 4660.
    f->cycle->registerDecoder(15, [&](const QByteArray &r) {
        if (const auto v = replyWord(r, 3))
            shown << QString::number(*v);
    });
    f->cycle->setPendingCommand(15);
    QVERIFY(f->cycle->SendCommand(QStringLiteral("00 03 00 21 00 01")));
    QSignalSpy dropped(f->cycle.get(), &RequestCycle::replyDropped);
    // Each reply call is handled on its own: the first is decoded, and the second, 0x5678, is
    // dropped as a second reply to the same wait.
    f->reply(QByteArray::fromHex("0103021234"));
    f->reply(QByteArray::fromHex("0203025678"));
    QCOMPARE(shown, QStringList{QStringLiteral("4660")});
    QCOMPARE(dropped.size(), 1);
    QCOMPARE(dropped.first().at(2).toInt(), int(RequestCycle::Drop::TwoReplies));
    QVERIFY(f->monitorLog.text().endsWith(QStringLiteral("接收: \r\n") + GetHEXString(appendCrc(QByteArray::fromHex("0203025678")))
                                          + QStringLiteral("\r\n未采用: 收到两个应答\r\n")));
    // The next request is answered again.
    QVERIFY(f->cycle->SendCommand(QStringLiteral("00 03 00 21 00 01")));
    f->reply(QByteArray::fromHex("0103020007"));
    // After a new send the wait accepts one reply again, and 0x0007 shows as 7.
    QCOMPARE(shown, (QStringList{QStringLiteral("4660"), QStringLiteral("7")}));
}

// An end of frame whose bytes an earlier wait already took: nothing is logged.
void TestRequestCycle::emptyWaitLogsNothing()
{
    QVERIFY(f->cycle->SendCommand(QStringLiteral("01 03 00 1E 00 01")));
    QSignalSpy processed(f->cycle.get(), &RequestCycle::replyProcessed);
    QSignalSpy dropped(f->cycle.get(), &RequestCycle::replyDropped);
    const QString before = f->monitorLog.text();
    // ProcessReply is called with no bytes waiting, like an end of frame whose bytes were already
    // taken.
    f->cycle->ProcessReply();
    QCOMPARE(f->monitorLog.text(), before);
    QCOMPARE(processed.size(), 0);
    QCOMPARE(dropped.size(), 0);
}

void TestRequestCycle::unlistedCodeIsOnlyLogged()
{
    int calls = 0;
    f->cycle->registerDecoder(9, [&](const QByteArray &) { ++calls; });
    // Codes 0, 1 and 99 have no decoder. The write is echoed correctly, so each reply is logged
    // with no refusal line and no decoder runs.
    for (int code : {0, 1, 99}) {
        f->cycle->setPendingCommand(code);
        QVERIFY(f->cycle->SendCommand(QStringLiteral("01 06 00 1E 00 05")));
        f->reply(QByteArray::fromHex("0106001E0005"));
    }
    QCOMPARE(calls, 0);
    QCOMPARE(f->monitorLog.text().count(QStringLiteral("接收: ")), 3);
    QVERIFY(!f->monitorLog.text().contains(QStringLiteral("未采用")));
}

void TestRequestCycle::exceptionReplyReachesDecoder()
{
    QByteArray seen;
    f->cycle->registerDecoder(15, [&](const QByteArray &r) { seen = r; });
    f->cycle->setPendingCommand(15);
    QVERIFY(f->cycle->SendCommand(QStringLiteral("01 03 00 21 00 01")));
    // Function 0x83 is the exception form of 03, with the high bit set, carrying exception code
    // 02. It passes the check and reaches the decoder as received.
    f->reply(QByteArray::fromHex("018302"));
    QCOMPARE(seen, appendCrc(QByteArray::fromHex("018302")));
}

// The reply wait restarts on each end of frame and decodes only on its tick, so a reply in two
// parts is decoded once, whole. The test plays the timer's tick itself.
void TestRequestCycle::splitReplyIsDecodedOnce()
{
    QList<QByteArray> decoded;
    f->cycle->registerDecoder(15, [&](const QByteArray &r) { decoded << r; });
    f->cycle->setPendingCommand(15);
    QVERIFY(f->cycle->SendCommand(QStringLiteral("01 03 00 21 00 01")));
    // A seven-byte frame: five body bytes plus the CRC. The first feed gives three bytes and the
    // second the other four.
    const QByteArray frame = appendCrc(QByteArray::fromHex("01030230 39"));
    f->layer->feed(frame.left(3));
    f->comm->pollTick();
    emit f->comm->OnComm();
    QVERIFY(f->replyTimer.isActive());
    // Each end of frame starts the reply timer again with ReplyWaitMs.
    QCOMPARE(f->replyTimer.interval(), RequestCycle::ReplyWaitMs);
    QVERIFY(decoded.isEmpty()); // an end of frame alone decodes nothing
    f->layer->feed(frame.mid(3));
    f->comm->pollTick();
    emit f->comm->OnComm(); // restarts the wait
    QVERIFY(f->replyTimer.isActive());
    QVERIFY(decoded.isEmpty());
    f->cycle->onReplyTimer(); // the tick
    QCOMPARE(decoded, QList<QByteArray>{frame});
    QVERIFY(!f->replyTimer.isActive()); // one tick per start
    QCOMPARE(f->comm->DataLen(), 0);
    QCOMPARE(f->monitorLog.text().count(QStringLiteral("接收: ")), 1);
}

void TestRequestCycle::scanCodeIgnoresIntake()
{
    int calls = 0;
    // Counts any decoder call for code -1.
    f->cycle->registerDecoder(-1, [&](const QByteArray &) { ++calls; });
    f->cycle->setPendingCommand(RequestCycle::ScanRunning);
    f->layer->feed(appendCrc(QByteArray::fromHex("0103020005")));
    f->comm->pollTick();
    emit f->comm->OnComm();
    // With the scan code pending, an end of frame starts no reply wait.
    QVERIFY(!f->replyTimer.isActive());
    // Even a tick forced by hand takes nothing and decodes nothing.
    f->replyTimer.start();
    f->cycle->onReplyTimer();
    QVERIFY(!f->replyTimer.isActive());
    QCOMPARE(calls, 0);
    QCOMPARE(f->comm->DataLen(), 7); // left for the scan engine
    QCOMPARE(f->monitorLog.text(), QString());
}

void TestRequestCycle::replyBytesGuardShortReplies()
{
    const QByteArray r = appendCrc(QByteArray::fromHex("0103020005"));
    // r is 01 03 02 00 05 plus two CRC bytes. Offsets 0 to 4 are readable; 5 and 6 are the CRC and
    // give no value.
    QCOMPARE(replyByte(r, 4).value_or(0xEE), quint8(0x05));
    QVERIFY(!replyByte(r, 5)); // CRC
    QVERIFY(!replyByte(r, -1));
    // The word at 3 is bytes 3 and 4, 0x0005. A word at 4 would reach into the CRC, so it gives
    // none.
    QCOMPARE(replyWord(r, 3).value_or(0xEEEE), quint16(0x0005));
    QVERIFY(!replyWord(r, 4));
    // An exception reply has no data bytes: its CRC is never read as a value.
    const QByteArray e = appendCrc(QByteArray::fromHex("018302"));
    // Byte 2 of the exception reply is its code, 02.
    QCOMPARE(replyByte(e, 2).value_or(0xEE), quint8(0x02));
    QVERIFY(!replyByte(e, 3));
    QVERIFY(!replyWord(e, 3));
}

// request: the frame sent (without CRC), empty for none; reply: the body of the reply (CRC added).
void TestRequestCycle::onlyTheAnswerIsDecoded_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("decoded");
    // A write to station 0: the echo from station 7 is taken.
    QTest::newRow("broadcast: any station answers a write") << "00 06 00 1E 00 05" << QByteArray::fromHex("0706001E0005") << true;
    QTest::newRow("same station and function") << "05 03 00 1E 00 01" << QByteArray::fromHex("0503020005") << true;
    // The echo must carry the same start, 0x00C8, and the same count, 2.
    QTest::newRow("write of several registers") << "05 10 00 C8 00 02 04 00 42 00 43" << QByteArray::fromHex("051000C80002") << true;
    QTest::newRow("write of several registers, another count") << "05 10 00 C8 00 02 04 00 42 00 43"
                                                               << QByteArray::fromHex("051000C80001") << false;
    // Byte count 0x10 is 16 bytes, that is eight registers; fromHex skips the space inside.
    QTest::newRow("read of eight registers") << "05 03 00 28 00 08" << QByteArray::fromHex("050310000100020003000400050006000700 08") << true;
    QTest::newRow("exception of the function") << "05 03 00 1E 00 01" << QByteArray::fromHex("058302") << true;
    QTest::newRow("broadcast: any station answers") << "00 03 00 21 00 01" << QByteArray::fromHex("0703021234") << true;
    QTest::newRow("another station") << "05 03 00 1E 00 01" << QByteArray::fromHex("0603020005") << false;
    // Only a request to station 0 accepts any station. A reply from station 0 to a request for
    // station 5 is refused.
    QTest::newRow("station 0 answering station 5") << "05 03 00 1E 00 01" << QByteArray::fromHex("0003021234") << false;
    QTest::newRow("another function") << "05 03 00 1E 00 01" << QByteArray::fromHex("0506001E0005") << false;
    // 0x86 is the exception form of 06, not of the 03 that was asked.
    QTest::newRow("exception of another function") << "05 03 00 1E 00 01" << QByteArray::fromHex("058602") << false;
    QTest::newRow("input read answering a holding read") << "05 03 00 1E 00 01" << QByteArray::fromHex("0504020005") << false;
    QTest::newRow("nothing asked") << "" << QByteArray::fromHex("0103020005") << false;
}

void TestRequestCycle::onlyTheAnswerIsDecoded()
{
    QFETCH(QString, request);
    QFETCH(QByteArray, reply);
    QFETCH(bool, decoded);
    QList<QByteArray> seen;
    f->cycle->registerDecoder(9, [&](const QByteArray &r) { seen << r; });
    f->cycle->setPendingCommand(9);
    if (!request.isEmpty())
        QVERIFY(f->cycle->SendCommand(request));
    QSignalSpy processed(f->cycle.get(), &RequestCycle::replyProcessed);
    QSignalSpy dropped(f->cycle.get(), &RequestCycle::replyDropped);
    const QString before = f->monitorLog.text();
    f->reply(reply);
    // The decoder call and replyProcessed come together; a refused reply emits replyDropped
    // instead.
    QCOMPARE(seen.size(), decoded ? 1 : 0);
    QCOMPARE(processed.size(), decoded ? 1 : 0);
    QCOMPARE(dropped.size(), decoded ? 0 : 1);
    // Decoded or not, the reply is logged as received; a refused one says why on the next line.
    const QString received = before + QStringLiteral("接收: \r\n") + GetHEXString(appendCrc(reply)) + QStringLiteral("\r\n");
    if (decoded)
        QCOMPARE(f->monitorLog.text(), received);
    else
        QVERIFY(f->monitorLog.text().startsWith(received + QStringLiteral("未采用: ")));
    QVERIFY(f->messages.messages.isEmpty());
}

// A module answering late: the identifier read went to station 0, then the station read to station
// 5. The late identifier reply arrives while the station read waits and must not fill its box.
void TestRequestCycle::lateReplyToEarlierStationIsNotDecoded()
{
    QStringList shown;
    f->cycle->registerDecoder(20, [&](const QByteArray &r) {
        if (const auto v = replyWord(r, 3))
            shown << QString::number(*v);
    });
    // The first request goes to station 0 under command 21. The no-reply bound then passes, and
    // station 5 is asked under command 20, whose decoder is watched.
    f->station = QStringLiteral("0");
    f->cycle->setPendingCommand(21);
    QVERIFY(f->cycle->sendRequest(QStringLiteral(" 03 00 21 00 01")));
    f->cycle->onNoReplyTimer(); // a second passes without a byte
    f->station = QStringLiteral("5");
    f->cycle->setPendingCommand(20);
    QVERIFY(f->cycle->sendRequest(QStringLiteral(" 03 00 1E 00 01")));
    f->reply(QByteArray::fromHex("0003021234")); // the identifier, 4660, from the first request
    QVERIFY(shown.isEmpty());
    f->reply(QByteArray::fromHex("0503020005")); // the answer
    QCOMPARE(shown, QStringList{QStringLiteral("5")});
}

// What happens between the request and the end of the no-reply bound; the test plays the timer.
void TestRequestCycle::noReplyIsLoggedOnce_data()
{
    QTest::addColumn<QByteArray>("bytes");   // arriving before the bound
    QTest::addColumn<bool>("scan");          // a scan starts meanwhile
    QTest::addColumn<bool>("logging");       // monitor lines allowed
    QTest::addColumn<bool>("noReplyLine");
    // noReplyLine says whether exactly one no-reply line is added after the bound passes twice.
    QTest::newRow("silence") << QByteArray() << false << true << true;
    QTest::newRow("silence, logging off") << QByteArray() << false << false << false;
    QTest::newRow("silence while a scan runs") << QByteArray() << true << true << false;
    // Even a single byte taken before the bound, not yet a frame, keeps the no-reply line away, as
    // does any reply that arrived, good or bad.
    QTest::newRow("one byte, not yet a frame") << QByteArray::fromHex("01") << false << true << false;
    QTest::newRow("bad crc reply") << QByteArray::fromHex("01030200057848") << false << true << false;
    QTest::newRow("good reply") << appendCrc(QByteArray::fromHex("0103020005")) << false << true << false;
}

void TestRequestCycle::noReplyIsLoggedOnce()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, scan);
    QFETCH(bool, logging);
    QFETCH(bool, noReplyLine);
    // Monitor lines are turned on or off as the row says.
    f->cycle->setAllowMonitor(logging);
    QVERIFY(!f->cycle->noReplyTimer()->isActive());
    QVERIFY(f->cycle->SendCommand(QStringLiteral("01 03 00 1E 00 01")));
    QVERIFY(f->cycle->noReplyTimer()->isActive());
    // The send starts a single-shot timer with the default bound.
    QVERIFY(f->cycle->noReplyTimer()->isSingleShot());
    QCOMPARE(f->cycle->noReplyTimer()->interval(), RequestCycle::DefaultNoReplyMs);
    if (scan)
        f->cycle->setPendingCommand(RequestCycle::ScanRunning);
    if (!bytes.isEmpty()) {
        f->layer->feed(bytes);
        f->comm->pollTick();
        if (bytes.size() > 1) { // a whole burst: its end is seen and the reply handled
            emit f->comm->OnComm();
            f->cycle->onReplyTimer();
        }
    }
    const QString before = f->monitorLog.text();
    f->cycle->onNoReplyTimer(); // the bound has passed
    f->cycle->onNoReplyTimer(); // and again: still one line at most
    QCOMPARE(f->monitorLog.text(), before + (noReplyLine ? QStringLiteral("接收: 无应答\r\n") : QString()));
    QVERIFY(f->messages.messages.isEmpty()); // never a message box
}

// Each request gets its own line; a request sent while the previous one waits takes over the wait,
// and the bound comes from the setting.
void TestRequestCycle::newRequestTakesOverTheWait()
{
    // The setting changes the timer's interval at once.
    f->cycle->setNoReplyMs(2500);
    QCOMPARE(f->cycle->noReplyTimer()->interval(), 2500);
    QVERIFY(f->cycle->SendCommand(QStringLiteral("01 03 00 1E 00 01")));
    // The first request's bound passes, adding one no-reply line.
    f->cycle->onNoReplyTimer();
    QVERIFY(f->cycle->SendCommand(QStringLiteral("01 03 00 1F 00 01")));
    QVERIFY(f->cycle->noReplyTimer()->isActive());
    // Sent while the second request still waits, so it takes over that wait: the second never gets
    // its own line, and the tick below belongs to the third. Three requests give two lines.
    QVERIFY(f->cycle->SendCommand(QStringLiteral("01 03 00 20 00 01")));
    f->cycle->onNoReplyTimer();
    QCOMPARE(f->monitorLog.text().count(RequestCycle::NoReplyLine), 2);
    // The last frame with its CRC bytes, followed by the no-reply line.
    QVERIFY(f->monitorLog.text().endsWith(QStringLiteral("01 03 00 20 00 01 85 C0\r\n接收: 无应答\r\n")));
}

KT22_TEST_CORE_MAIN(TestRequestCycle)
#include "tst_requestcycle.moc"
