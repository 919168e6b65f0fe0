// The master's transaction on a scripted line: a reply ends the transaction once it is complete and
// the collision window after it has passed quietly; time-outs and bad replies are retried, exceptions
// are not; the rest of a bad reply is not taken for the next one; a second reply is a collision, and
// no reply is ever taken as the answer to another request.

#include "hexbytes.h"
#include "masterlink.h"
#include "scriptedlink.h"
#include "testmain.h"

#include "codec/crc16.h"

#include <QTest>

namespace {
const ModbusRequest ReadId = ModbusRequest::readHolding(1, 0x0021, 1);
const QByteArray IdReply = frame("0103021A2B");
} // namespace

class TestMasterLink : public QObject
{
    Q_OBJECT
private slots:
    void endsAsSoonAsTheReplyIsComplete();
    void replyInPieces();
    void silenceIsRetriedThenNoReply();
    void badCrcIsRetried();
    void exceptionIsNotRetried();
    void badReplyOutranksALaterSilence();
    void replyCutShort();
    void restOfABadReplyIsNotTheNextReply();
    void staleBytesAreThrownAway();
    void lostDeviceOrFailedWrite();
    void onceUsesItsOwnTimeout();
    void traceShowsFramesAsTheMonitor();
    void lateRepliesAreNeverTakenForAnotherRequest_data();
    void lateRepliesAreNeverTakenForAnotherRequest();
    void broadcastWriteIsSentOnce_data();
    void broadcastWriteIsSentOnce();
    void lineThatNeverFallsSilent();
    void secondReplyIsACollision_data();
    void secondReplyIsACollision();
    void wholeWindowForRequestsEveryModuleAnswers();
    void echoedRepliesAreNeverTakenForAnotherRequest_data();
    void echoedRepliesAreNeverTakenForAnotherRequest();
    void bytesBetweenExchanges_data();
    void bytesBetweenExchanges();
    void deferredProofRunsBesideTheRequests_data();
    void deferredProofRunsBesideTheRequests();
    void echoingLine_data();
    void echoingLine();
    void windowSizedByTheLine();
};

void TestMasterLink::endsAsSoonAsTheReplyIsComplete()
{
    ScriptedLink link;
    link.answers = {{{3, IdReply}}};
    MasterLink master(link, {500, 2});
    const qint64 start = link.clock;
    const TransactionResult r = master.transact(ReadId);
    QCOMPARE(r.outcome, TransactionResult::Ok);
    QCOMPARE(r.check.registers, QList<quint16>{0x1A2B});
    QCOMPARE(r.attempts, 1);
    QCOMPARE(link.written, QList<QByteArray>{ReadId.frame()});
    // 8 bytes out (8 ms at 9600) and the reply 3 ms later, then the collision window: no waiting for
    // a time-out.
    QCOMPARE(link.clock - start, 8 + 3 + MasterLink::DefaultCollisionMs);
}

void TestMasterLink::replyInPieces()
{
    ScriptedLink link;
    link.answers = {{{2, IdReply.left(1)}, {40, IdReply.mid(1, 3)}, {300, IdReply.mid(4)}}};
    MasterLink master(link, {500, 0});
    const TransactionResult r = master.transact(ReadId);
    QCOMPARE(r.outcome, TransactionResult::Ok);
    QCOMPARE(r.check.registers, QList<quint16>{0x1A2B});
}

void TestMasterLink::silenceIsRetriedThenNoReply()
{
    ScriptedLink link;
    MasterLink master(link, {200, 2});
    const qint64 start = link.clock;
    const TransactionResult r = master.transact(ReadId);
    QCOMPARE(r.outcome, TransactionResult::NoReply);
    QCOMPARE(r.attempts, 3);
    QCOMPARE(link.written.size(), 3);
    QVERIFY(!r.lateReply);
    // Each try: 8 ms to send, then the reply's 7 bytes (8 ms) plus the 200 ms time-out; then 200 ms
    // of silence before the next try.
    QCOMPARE(link.clock - start, 3 * (8 + 8 + 200 + 200));
}

void TestMasterLink::badCrcIsRetried()
{
    ScriptedLink link;
    QByteArray broken = IdReply;
    broken[broken.size() - 1] = char(broken.back() ^ 0x01);
    link.answers = {{{2, broken}}, {{2, IdReply}}};
    MasterLink master(link, {500, 2});
    const TransactionResult r = master.transact(ReadId);
    QCOMPARE(r.outcome, TransactionResult::Ok);
    QCOMPARE(r.attempts, 2);
    QCOMPARE(link.written.size(), 2);
}

void TestMasterLink::exceptionIsNotRetried()
{
    ScriptedLink link;
    link.answers = {{{2, frame("018302")}}, {{2, IdReply}}};
    MasterLink master(link, {500, 2});
    const TransactionResult r = master.transact(ReadId);
    QCOMPARE(r.outcome, TransactionResult::Exception);
    QCOMPARE(int(r.check.exceptionCode), 2);
    QCOMPARE(link.written.size(), 1);
}

void TestMasterLink::badReplyOutranksALaterSilence()
{
    ScriptedLink link;
    link.answers = {{{2, frame("0104021A2B")}}};
    MasterLink master(link, {100, 2});
    const TransactionResult r = master.transact(ReadId);
    QCOMPARE(r.outcome, TransactionResult::BadReply);
    QVERIFY2(r.problem.contains(QStringLiteral("function code 04")), qPrintable(r.problem));
    QCOMPARE(r.attempts, 3);
}

void TestMasterLink::replyCutShort()
{
    ScriptedLink link;
    link.answers = {{{2, IdReply.left(4)}}};
    MasterLink master(link, {100, 0});
    const TransactionResult r = master.transact(ReadId);
    QCOMPARE(r.outcome, TransactionResult::BadReply);
    QCOMPARE(r.problem, QStringLiteral("the reply stopped after 4 of 7 bytes"));
}

// A reply from another station is refused at its first byte; its remaining bytes trickle in and
// must be drained, not read as the start of the next try's reply.
void TestMasterLink::restOfABadReplyIsNotTheNextReply()
{
    ScriptedLink link;
    const QByteArray other = frame("0203021A2B");
    link.answers = {{{2, other.left(1)}, {5, other.mid(1, 3)}, {12, other.mid(4)}}, {{30, IdReply}}};
    QStringList trace;
    MasterLink master(link, {500, 1}, [&](const QString &line) { trace << line; });
    const TransactionResult r = master.transact(ReadId);
    QCOMPARE(r.outcome, TransactionResult::Ok);
    QCOMPARE(r.attempts, 2);
    QCOMPARE(trace.filter(QStringLiteral("接收: ")).join(QLatin1Char('|')),
             QStringLiteral("接收: 02|接收: 03 02 1A|接收: 2B ") + other.mid(5).toHex(' ').toUpper()
                 + QStringLiteral("|接收: 01 03 02 1A 2B ") + IdReply.mid(5).toHex(' ').toUpper());
}

void TestMasterLink::staleBytesAreThrownAway()
{
    ScriptedLink link;
    link.stale = QByteArray::fromHex("FF00");
    link.answers = {{{2, IdReply}}};
    MasterLink master(link, {500, 0});
    QCOMPARE(master.transact(ReadId).outcome, TransactionResult::Ok);
    QCOMPARE(link.discards, 1);
}

void TestMasterLink::lostDeviceOrFailedWrite()
{
    {
        ScriptedLink link;
        link.lostAt = link.clock + 50;
        MasterLink master(link, {500, 2});
        const TransactionResult r = master.transact(ReadId);
        QCOMPARE(r.outcome, TransactionResult::PortFailed);
        QCOMPARE(link.written.size(), 1); // no retries on a lost device
    }
    {
        ScriptedLink link;
        link.failWrites = true;
        MasterLink master(link, {500, 2});
        QCOMPARE(master.transact(ReadId).outcome, TransactionResult::PortFailed);
    }
}

void TestMasterLink::onceUsesItsOwnTimeout()
{
    ScriptedLink link;
    link.answers = {{{150, IdReply}}};
    MasterLink master(link, {500, 2});
    const qint64 start = link.clock;
    const TransactionResult r = master.transactOnce(ReadId, 100);
    QCOMPARE(r.outcome, TransactionResult::NoReply);
    QCOMPARE(link.written.size(), 1);
    // The answer came 150 ms after the request, after the 100 ms (+ 8 ms on the line) allowed: it is
    // let come and thrown away, and the line is then silent for the time-out.
    QVERIFY(r.lateReply);
    QCOMPARE(link.clock - start, 8 + 150 + 100);
}

void TestMasterLink::traceShowsFramesAsTheMonitor()
{
    ScriptedLink link;
    link.answers = {{{2, QByteArray::fromHex("01030200057847")}}};
    QStringList trace;
    MasterLink master(link, {500, 0}, [&](const QString &line) { trace << line; });
    QVERIFY(master.transact(ModbusRequest::readHolding(1, 0x001E, 1)).ok());
    QCOMPARE(trace, (QStringList{QStringLiteral("发送: 01 03 00 1E 00 01 E4 0C"), QStringLiteral("接收: 01 03 02 00 05 78 47")}));

    trace.clear();
    MasterLink quiet(link, {100, 0}, [&](const QString &line) { trace << line; });
    QCOMPARE(quiet.transact(ReadId).outcome, TransactionResult::NoReply);
    QCOMPARE(trace.last(), QStringLiteral("(no reply within 108 ms)"));
}

// A module that answers every read `latencyMs` after the request with the value of the register read
// (register r holds r + 0x1000, so that a reply names the request it answers).
void TestMasterLink::lateRepliesAreNeverTakenForAnotherRequest_data()
{
    QTest::addColumn<int>("latencyMs");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("retries");
    QTest::addColumn<QString>("outcomes"); // per request: the value read, or "none"

    QTest::newRow("prompt module") << 30 << 500 << 2 << "1021 101e 101f 1023";
    QTest::newRow("just slower than the time-out") << 550 << 500 << 2 << "none none none none";
    QTest::newRow("350 ms late, 300 ms time-out") << 350 << 300 << 2 << "none none none none";
    // Late by more than the time-out and the silence after it: the second try takes the first
    // try's answer (the same question), and the second try's answer is waited for and dropped.
    QTest::newRow("twice the time-out") << 1100 << 500 << 2 << "1021 101e 101f 1023";
    QTest::newRow("three times the time-out") << 1600 << 500 << 3 << "1021 101e 101f 1023";
    QTest::newRow("no retries") << 550 << 500 << 0 << "none none none none";
}

void TestMasterLink::lateRepliesAreNeverTakenForAnotherRequest()
{
    QFETCH(int, latencyMs);
    QFETCH(int, timeoutMs);
    QFETCH(int, retries);
    QFETCH(QString, outcomes);

    ScriptedLink link;
    link.responder = [&](const QByteArray &frame) {
        const quint16 reg = quint16(quint8(frame[2]) << 8 | quint8(frame[3]));
        const quint16 value = quint16(0x1000 + reg);
        QByteArray body = frame.left(2);
        body.append(char(2)).append(char(value >> 8)).append(char(value & 0xFF));
        return ScriptedLink::Answer{{latencyMs, appendCrc(body)}};
    };
    MasterLink master(link, {timeoutMs, retries});
    QStringList seen;
    bool late = false;
    for (quint16 reg : {0x0021, 0x001E, 0x001F, 0x0023}) {
        const TransactionResult r = master.transact(ModbusRequest::readHolding(1, reg, 1));
        if (r.ok()) {
            seen << QString::number(r.check.registers.value(0), 16);
        } else {
            QCOMPARE(r.outcome, TransactionResult::NoReply);
            seen << QStringLiteral("none");
            late = late || r.lateReply;
        }
    }
    QCOMPARE(seen.join(QLatin1Char(' ')), outcomes);
    // A module that answered, only too late, is told apart from a silent one.
    QCOMPARE(late, outcomes.contains(QLatin1String("none")));
}

void TestMasterLink::broadcastWriteIsSentOnce_data()
{
    QTest::addColumn<int>("station");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("writes");
    QTest::newRow("station 0, no answer") << 0 << false << int(TransactionResult::NoReply) << 1;
    QTest::newRow("station 0, echo") << 0 << true << int(TransactionResult::Ok) << 1;
    QTest::newRow("station 1, no answer: retried") << 1 << false << int(TransactionResult::NoReply) << 3;
    QTest::newRow("station 1, echo") << 1 << true << int(TransactionResult::Ok) << 1;
}

void TestMasterLink::broadcastWriteIsSentOnce()
{
    QFETCH(int, station);
    QFETCH(bool, answers);
    QFETCH(int, outcome);
    QFETCH(int, writes);
    const ModbusRequest write = ModbusRequest::writeSingle(quint8(station), 0x01A5, 2000);
    ScriptedLink link;
    if (answers)
        link.answers = {{{3, write.frame()}}, {{3, write.frame()}}, {{3, write.frame()}}};
    MasterLink master(link, {100, 2});
    QCOMPARE(int(master.transact(write).outcome), outcome);
    QCOMPARE(link.written.size(), writes);

    // A read of station 0 is retried as any read.
    ScriptedLink quiet;
    MasterLink reader(quiet, {100, 2});
    QCOMPARE(reader.transact(ModbusRequest::readHolding(0, 0x01A5, 1)).outcome, TransactionResult::NoReply);
    QCOMPARE(quiet.written.size(), 3);
}

// Garbage that never stops: the master gives up instead of waiting for ever, and sends no more.
void TestMasterLink::lineThatNeverFallsSilent()
{
    ScriptedLink link;
    ScriptedLink::Answer noise;
    for (int t = 2; t < 20000; t += 50)
        noise.append({t, QByteArray::fromHex("FF")});
    link.answers = {noise};
    MasterLink master(link, {200, 2});
    const qint64 start = link.clock;
    const TransactionResult r = master.transact(ReadId);
    QCOMPARE(r.outcome, TransactionResult::BadReply);
    QVERIFY2(r.problem.contains(QLatin1String("did not fall silent")), qPrintable(r.problem));
    QCOMPARE(link.written.size(), 1);
    QVERIFY(link.clock - start <= 8 + 200 * MasterLink::SettleLimitFactor + MasterLink::SettleLimitSlackMs + 50);
}

// A second reply to one request, in the same read as the first, right after it or within the
// collision window: the exchange fails, is not retried, and the line is waited out and flushed.
void TestMasterLink::secondReplyIsACollision_data()
{
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("secondAfterMs"); // after the first reply came; -1: in the same read
    QTest::addColumn<int>("collisionMs");
    QTest::addColumn<bool>("collision");

    QTest::newRow("addressed, same read") << 1 << -1 << 20 << true;
    QTest::newRow("addressed, 2 ms later") << 1 << 2 << 20 << true;
    QTest::newRow("station 0, 19 ms later") << 0 << 19 << 20 << true;
    QTest::newRow("station 0, after the window") << 0 << 30 << 20 << false;
    QTest::newRow("a wider window") << 1 << 30 << 50 << true;
    QTest::newRow("no window") << 1 << 2 << 0 << false;
}

void TestMasterLink::secondReplyIsACollision()
{
    QFETCH(int, station);
    QFETCH(int, secondAfterMs);
    QFETCH(int, collisionMs);
    QFETCH(bool, collision);

    const ModbusRequest request = ModbusRequest::readHolding(quint8(station), 0x0021, 1);
    const QByteArray first = frame("0103021A2B");
    const QByteArray second = frame("0103021A2C"); // another module's identifier
    ScriptedLink link;
    if (secondAfterMs < 0)
        link.answers = {{{3, first + second}}};
    else
        link.answers = {{{3, first}, {3 + secondAfterMs, second}}};
    QStringList trace;
    MasterLink master(link, {200, 2, collisionMs}, [&](const QString &line) { trace << line; });
    const qint64 start = link.clock;
    const TransactionResult r = master.transact(request);
    QCOMPARE(link.written.size(), 1);
    if (!collision) {
        QCOMPARE(r.outcome, TransactionResult::Ok);
        QCOMPARE(r.check.registers, QList<quint16>{0x1A2B});
        QCOMPARE(link.clock - start, 8 + 3 + collisionMs);
        return;
    }
    QCOMPARE(r.outcome, TransactionResult::Collision);
    QVERIFY2(r.problem.startsWith(QLatin1String("more than one module answered")), qPrintable(r.problem));
    QVERIFY(!r.ok());
    // Both replies are traced, and the line was let fall silent for the time-out before returning.
    QCOMPARE(trace.filter(QStringLiteral("接收: ")).size(), 2);
    QVERIFY(link.clock - start >= 8 + 3 + qMax(0, secondAfterMs) + 200);
    QVERIFY(link.discards >= 1);
}

// A request that every module answers (station 0, where modules at factory settings may share the
// line) is listened to until the end of its reply window: a second module answering late is caught.
void TestMasterLink::wholeWindowForRequestsEveryModuleAnswers()
{
    const ModbusRequest request = ModbusRequest::readHolding(0, 0x0021, 1);
    const QByteArray first = frame("0103021A2B");
    const QByteArray second = frame("0203021A2C");
    for (const MasterLink::Listen listen : {MasterLink::Listen::CollisionWindow, MasterLink::Listen::WholeWindow}) {
        ScriptedLink link;
        link.answers = {{{3, first}, {250, second}}};
        MasterLink master(link, {500, 0});
        const qint64 start = link.clock;
        const TransactionResult r = master.transactOnce(request, 500, listen);
        if (listen == MasterLink::Listen::CollisionWindow) {
            QCOMPARE(r.outcome, TransactionResult::Ok);
            QCOMPARE(link.clock - start, 8 + 3 + MasterLink::DefaultCollisionMs);
        } else {
            QCOMPARE(r.outcome, TransactionResult::Collision);
        }
    }
    // Quiet to the end: a good reply, returned only when the reply window is over (8 ms to send,
    // 8 ms for the reply's bytes, the 500 ms time-out).
    ScriptedLink link;
    link.answers = {{{3, first}}};
    MasterLink master(link, {500, 0});
    const qint64 start = link.clock;
    const TransactionResult r = master.transactOnce(request, 500, MasterLink::Listen::WholeWindow);
    QCOMPARE(r.outcome, TransactionResult::Ok);
    QCOMPARE(link.clock - start, 8 + 8 + 500);
}

// A module (or gateway) that sends every reply a second time, `echoMs` after the first: whatever the
// timing, a reply that the master takes carries the value of the register it asked for (register r
// holds r + 0x1000), never the echo of another request's reply.
void TestMasterLink::echoedRepliesAreNeverTakenForAnotherRequest_data()
{
    QTest::addColumn<int>("station");
    QTest::addColumn<int>("latencyMs");
    QTest::addColumn<int>("echoMs");

    for (int station : {0, 1}) {
        for (int echoMs : {0, 5, 30, 300}) {
            for (int latencyMs : {1, 10, 40}) {
                QTest::addRow("station %d, answer after %d ms, echo %d ms later", station, latencyMs, echoMs)
                    << station << latencyMs << echoMs;
            }
        }
    }
}

void TestMasterLink::echoedRepliesAreNeverTakenForAnotherRequest()
{
    QFETCH(int, station);
    QFETCH(int, latencyMs);
    QFETCH(int, echoMs);

    ScriptedLink link;
    link.responder = [&](const QByteArray &frame) {
        const quint16 reg = quint16(quint8(frame[2]) << 8 | quint8(frame[3]));
        const quint16 value = quint16(0x1000 + reg);
        QByteArray body;
        body.append(char(1)).append(char(0x03)).append(char(2)).append(char(value >> 8)).append(char(value & 0xFF));
        const QByteArray reply = appendCrc(body);
        return ScriptedLink::Answer{{latencyMs, reply}, {latencyMs + 7 + echoMs, reply}};
    };
    MasterLink master(link, {500, 2});
    int taken = 0;
    int collisions = 0;
    for (int round = 0; round < 4; ++round) {
        for (quint16 reg : {0x0021, 0x001E, 0x001F, 0x0023, 0x0022}) {
            const TransactionResult r = master.transact(ModbusRequest::readHolding(quint8(station), reg, 1));
            if (r.ok()) {
                QCOMPARE(r.check.registers.value(0), quint16(0x1000 + reg));
                ++taken;
            } else {
                QCOMPARE(r.outcome, TransactionResult::Collision);
                ++collisions;
            }
        }
    }
    // An echo within the window fails the exchange; a later one lands on a later request, whose own
    // reply then makes it a collision too.
    QVERIFY(collisions > 0);
    QCOMPARE(taken + collisions, 20);
}

// Bytes after an exchange ended: a second reply `laterMs` after the first (the time-out is 500 ms).
// With the proof window (the first reply of a station) it fails the next exchange, before anything is
// sent, or confirmQuiet() before a result is shown; without it, it fails whatever comes next once it
// is there. Only the late answer to an unanswered probe is dropped.
void TestMasterLink::bytesBetweenExchanges_data()
{
    QTest::addColumn<bool>("prove");
    QTest::addColumn<int>("laterMs");
    QTest::addColumn<bool>("thenQuietCheck"); // confirmQuiet() at once instead of a second request
    QTest::addColumn<bool>("caught");

    QTest::newRow("proof, 30 ms later, next request") << true << 30 << false << true;
    QTest::newRow("proof, 490 ms later, next request") << true << 490 << false << true;
    QTest::newRow("proof, 490 ms later, before the result") << true << 490 << true << true;
    QTest::newRow("short window, 30 ms later, next request") << false << 30 << false << true;
    QTest::newRow("short window, 490 ms later, before the result") << false << 490 << true << false;
}

void TestMasterLink::bytesBetweenExchanges()
{
    QFETCH(bool, prove);
    QFETCH(int, laterMs);
    QFETCH(bool, thenQuietCheck);
    QFETCH(bool, caught);
    ScriptedLink link;
    const QByteArray other = frame("0103021A2C");
    // The first answer to a request: the prompt module, then the second one; later requests answered
    // by the prompt one alone.
    link.answers = {{{3, IdReply}, {3 + laterMs, other}}, {{3, IdReply}}};
    MasterLink::Options options{500, 2, 20};
    options.prove = prove;
    MasterLink master(link, options);
    QCOMPARE(master.transact(ReadId).outcome, TransactionResult::Ok);
    if (!prove && !thenQuietCheck)
        link.clock += laterMs; // the program did other things before its next request
    const TransactionResult r = thenQuietCheck ? master.confirmQuiet() : master.transact(ReadId);
    QCOMPARE(link.written.size(), 1 + ((thenQuietCheck || caught) ? 0 : 1));
    if (!caught) {
        QCOMPARE(r.outcome, TransactionResult::Ok);
        return;
    }
    QCOMPARE(r.outcome, TransactionResult::Collision);
    QVERIFY2(r.problem.startsWith(QLatin1String("more than one module answered")), qPrintable(r.problem));
    QVERIFY2(r.problem.contains(QStringLiteral("01 03 02 1A 2C")), qPrintable(r.problem));
    // The station is proven once: its next reply is not followed by the whole window again.
    if (prove) {
        link.answers = {{{3, IdReply}}};
        const qint64 start = link.clock;
        QCOMPARE(master.transact(ReadId).outcome, TransactionResult::Ok);
        QCOMPARE(link.clock - start, 8 + 3 + 20);
    }
}

// A proof put off (a loop check): the program goes on with a request every 100 ms while the first
// reply's window runs. A second module answering that first request `laterMs` after the prompt one
// (the time-out is 500 ms) fails the exchange it falls in (95, 490 ms) or the one after the gap it
// falls in; without one no request
// waits for the window, and confirmQuiet() waits only for what is left of the first reply's window.
void TestMasterLink::deferredProofRunsBesideTheRequests_data()
{
    QTest::addColumn<int>("laterMs"); // -1: no second module
    QTest::addColumn<int>("requests");  // before confirmQuiet()

    for (int laterMs : {30, 95, 250, 490}) {
        QTest::addRow("second answer %d ms later", laterMs) << laterMs << 8;
        QTest::addRow("second answer %d ms later, one request", laterMs) << laterMs << 1;
    }
    QTest::newRow("one module, window over at the end") << -1 << 8;
    QTest::newRow("one module, result within the window") << -1 << 1;
}

void TestMasterLink::deferredProofRunsBesideTheRequests()
{
    QFETCH(int, laterMs);
    QFETCH(int, requests);
    ScriptedLink link;
    const QByteArray other = frame("0103021A2C");
    link.answers = {laterMs < 0 ? ScriptedLink::Answer{{3, IdReply}} : ScriptedLink::Answer{{3, IdReply}, {3 + laterMs, other}}};
    for (int i = 0; i < requests; ++i)
        link.answers.append({{3, IdReply}});
    MasterLink::Options options{500, 2, 20};
    options.prove = true;
    MasterLink master(link, options);
    master.deferProof();
    const qint64 start = link.clock;
    QCOMPARE(master.transact(ReadId).outcome, TransactionResult::Ok);
    // The end of the first reply's window: its request (8 ms) and reply (8 ms) on the line, the
    // time-out and the collision window.
    const qint64 windowEnd = start + 8 + 8 + 500 + 20;
    TransactionResult failed;
    failed.outcome = TransactionResult::Ok;
    for (int i = 0; i < requests && failed.ok(); ++i) {
        link.clock += 69; // settling, the meter
        const qint64 before = link.clock;
        const TransactionResult r = master.transact(ReadId);
        master.openProof();
        if (!r.ok())
            failed = r;
        else // sent at once and ended by its own collision window: nothing waited for the proof
            QCOMPARE(link.clock - before, 8 + 3 + 20);
    }
    if (failed.ok())
        failed = master.confirmQuiet();
    if (laterMs >= 0) {
        QCOMPARE(failed.outcome, TransactionResult::Collision);
        QVERIFY2(failed.problem.startsWith(QLatin1String("more than one module answered")), qPrintable(failed.problem));
        return;
    }
    QCOMPARE(failed.outcome, TransactionResult::Ok);
    QCOMPARE(link.clock, qMax<qint64>(windowEnd, start + 31 + requests * 100));
}

// The request's own bytes coming back first: an echo, never a reply; with `echo` read past.
void TestMasterLink::echoingLine_data()
{
    QTest::addColumn<bool>("write");     // a function-06 write, whose reply is the same bytes
    QTest::addColumn<bool>("module");    // a module answers after the echo
    QTest::addColumn<bool>("echoOption");
    QTest::addColumn<int>("outcome");

    QTest::newRow("read, echo alone") << false << false << false << int(TransactionResult::BadReply);
    QTest::newRow("read, echo and reply") << false << true << false << int(TransactionResult::BadReply);
    QTest::newRow("write, echo and reply") << true << true << false << int(TransactionResult::Collision);
    QTest::newRow("read, echo and reply, --echo") << false << true << true << int(TransactionResult::Ok);
    QTest::newRow("write, echo and reply, --echo") << true << true << true << int(TransactionResult::Ok);
    QTest::newRow("read, echo alone, --echo") << false << false << true << int(TransactionResult::NoReply);
}

void TestMasterLink::echoingLine()
{
    QFETCH(bool, write);
    QFETCH(bool, module);
    QFETCH(bool, echoOption);
    QFETCH(int, outcome);
    const ModbusRequest request = write ? ModbusRequest::writeSingle(1, 0x01A4, 2000) : ReadId;
    const QByteArray reply = write ? request.frame() : IdReply;
    ScriptedLink link;
    link.responder = [&](const QByteArray &sent) {
        ScriptedLink::Answer answer{{0, sent}};
        if (module)
            answer.append({5, reply});
        return answer;
    };
    MasterLink::Options options{100, 0, 20};
    options.echo = echoOption;
    MasterLink master(link, options);
    const TransactionResult r = master.transact(request);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(r.echoed, outcome == int(TransactionResult::BadReply));
    if (r.echoed)
        QCOMPARE(r.problem, MasterLink::EchoProblem);
    // Echo and reply of a one-register write are the same bytes as two modules' replies: both named.
    if (outcome == int(TransactionResult::Collision))
        QVERIFY2(r.problem.startsWith(QLatin1String("more than one module answered, or ") + MasterLink::EchoProblem), qPrintable(r.problem));
    QCOMPARE(link.written.size(), 1); // an echo is not retried
}

// 3.5 characters at the line's rate (4 ms at 9600) plus the port's own buffering; none where the port
// matches replies itself; the option wins.
void TestMasterLink::windowSizedByTheLine()
{
    struct BufferedLink : ScriptedLink
    {
        double buffering = 0;
        bool matches = false;
        double bufferingMs() const override { return buffering; }
        bool matchesReplies() const override { return matches; }
    };
    BufferedLink link;
    QCOMPARE(MasterLink(link, {500, 2, MasterLink::LineSized}).collisionWindowMs(), 4);
    link.buffering = 16;
    QCOMPARE(MasterLink(link, {500, 2, MasterLink::LineSized}).collisionWindowMs(), 20);
    link.buffering = 1;
    QCOMPARE(MasterLink(link, {500, 2, MasterLink::LineSized}).collisionWindowMs(), 5);
    link.matches = true;
    QCOMPARE(MasterLink(link, {500, 2, MasterLink::LineSized}).collisionWindowMs(), 0);
    QCOMPARE(MasterLink(link, {500, 2, 30}).collisionWindowMs(), 30);
}

KT22_TEST_GUILESS_MAIN(TestMasterLink)
#include "tst_masterlink.moc"
