// Floods, in real time over a pseudo-terminal: 1 MiB without a pause, and a stream that does not
// pause for 10 s, written as fast as the line takes it into the window's request cycle (the port
// object with its poll and the reply timer on the real serial layer). What waits unread must stay
// bounded, the event loop must keep answering, the flood's own burst must be dropped as a bad reply,
// and the next request's good reply must be decoded.

#include "residentmemory.h"
#include "recordingmessagesink.h"
#include "testenv.h"
#include "../serial/flooder.h"
#include "../serial/ptypair.h"
#include "testmain.h"

#include "codec/crc16.h"
#include "panels/monitor.h"
#include "panels/stationbox.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"
#include "serial/qtseriallayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <poll.h>
#include <thread>

namespace {

constexpr int Port = 7;

} // namespace

class TestFlood : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void flood_data();
    void flood();

private:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<PtyPair> pty;
    QtSerialLayer *layer = nullptr; // owned by comm
    std::unique_ptr<cComm> comm;
    std::unique_ptr<QTimer> pollTimer, replyTimer;
    std::unique_ptr<QPlainTextEdit> monitorBox;
    std::unique_ptr<QLineEdit> stationBox;
    std::unique_ptr<Monitor> monitor;
    RecordingMessageSink messages;
    std::unique_ptr<RequestCycle> cycle;
};

void TestFlood::init()
{
    env = std::make_unique<TestEnv>();
    pty = std::make_unique<PtyPair>();
    QVERIFY(pty->isValid());
    QVERIFY(pty->linkAs(env->portsDir(), Port));
    auto own = std::make_unique<QtSerialLayer>();
    layer = own.get();
    comm = std::make_unique<cComm>(std::move(own));
    pollTimer = std::make_unique<QTimer>();
    replyTimer = std::make_unique<QTimer>();
    comm->InitObject(pollTimer.get());
    monitorBox = std::make_unique<QPlainTextEdit>();
    stationBox = std::make_unique<QLineEdit>(QStringLiteral("1"));
    monitor = std::make_unique<Monitor>(monitorBox.get());
    cycle = std::make_unique<RequestCycle>(comm.get(), replyTimer.get(), monitor.get(), &messages, stationBoxText(stationBox.get()));
    QCOMPARE(comm->OpenComm(Port, 9600, 0, 0), int(cComm::Opened));
}

void TestFlood::cleanup()
{
    cycle.reset();
    comm.reset();
    monitor.reset();
    pollTimer.reset();
    replyTimer.reset();
    monitorBox.reset();
    stationBox.reset();
    pty.reset();
    env.reset();
    messages.clear();
}

void TestFlood::flood_data()
{
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("durationMs");
    QTest::newRow("1 MiB without a pause") << qint64(1 << 20) << 0;
    QTest::newRow("10 s without a pause") << qint64(0) << 10000;
}

void TestFlood::flood()
{
    QFETCH(qint64, total);
    QFETCH(int, durationMs);

    QSignalSpy onComm(comm.get(), &cComm::OnComm);
    QSignalSpy processed(cycle.get(), &RequestCycle::replyProcessed);
    cycle->setPendingCommand(15);

    const qint64 rssBefore = residentKiB();
    // How much waits unread, sampled all along (how late the event loop runs meanwhile is measured
    // by bench_lateness).
    qint64 maxPending = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer probe;
    probe.setInterval(10);
    connect(&probe, &QTimer::timeout, this, [&] { maxPending = qMax(maxPending, layer->pendingBytes(Port)); });
    probe.start();

    {
        Flooder flooder(pty->master(), total, durationMs);
        QTRY_VERIFY_WITH_TIMEOUT(flooder.done, durationMs + 30000);
        qInfo("flood: %lld bytes in %lld ms", qint64(flooder.written), clock.elapsed());
        if (total > 0)
            QCOMPARE(qint64(flooder.written), total);
        QCOMPARE(onComm.size(), 0); // the burst has not ended while bytes kept coming
    }

    // The flood's burst ends with one OnComm, waits, and is shown but not taken.
    QTRY_VERIFY_WITH_TIMEOUT(onComm.size() >= 1 && !replyTimer->isActive() && comm->DataLen() == 0
                                 && layer->pendingBytes(Port) == 0,
                             10000);
    probe.stop();
    const qint64 rssAfter = residentKiB();
    qInfo("pending at most %lld bytes, %lld discarded by the layer, %lld by the port object; "
          "resident %lld KiB -> %lld KiB",
          maxPending, layer->discardedBytes(Port), comm->droppedBytes(), rssBefore, rssAfter);

    QCOMPARE(processed.size(), 0);
    // Shown once, as far as the port object kept it, and said to be no answer.
    const QString shown = monitorBox->toPlainText();
    QCOMPARE(shown.count(QStringLiteral("接收: ")), 1);
    QVERIFY(shown.endsWith(QStringLiteral("\n未采用: 没有等待应答的请求\n")));
    QVERIFY(shown.size() < 4 * cComm::RecvCapacity);
    QVERIFY2(maxPending <= QtSerialLayer::MaxPendingBytes, qPrintable(QString::number(maxPending)));
    QVERIFY(layer->discardedBytes(Port) > 0);
    QVERIFY2(rssAfter - rssBefore < 16 * 1024, "resident memory stays bounded");
    QVERIFY(comm->PortOpen());

    // The next request's good reply is decoded.
    QVERIFY(cycle->sendRequest(QStringLiteral(" 03 00 21 00 01")));
    const QByteArray request = pty->read(8, 2000);
    QCOMPARE(request, appendCrc(QByteArray::fromHex("010300210001")));
    const QByteArray reply = appendCrc(QByteArray::fromHex("0103021A2B"));
    QVERIFY(pty->write(reply));
    QTRY_COMPARE_WITH_TIMEOUT(processed.size(), 1, 3000);
    QCOMPARE(processed.first().at(0).toInt(), 15);
    QCOMPARE(processed.first().at(1).toByteArray(), reply);
}

KT22_TEST_MAIN(TestFlood)
#include "tst_flood.moc"
