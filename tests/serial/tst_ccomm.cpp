// The port object's logic on a scripted layer, with ticks and the clock driven by hand.

#include "fakeseriallayer.h"
#include "serial/ccomm.h"
#include "serial/global.h"
#include "testenv.h"
#include "testmain.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Test fixture: a cComm built over a fake layer, with a clock the test sets by hand. The timer is
// bound but left stopped, so polls happen only through tickAt.
struct Rig
{
    Rig()
    {
        auto scripted = std::make_unique<FakeSerialLayer>();
        // The raw pointer is taken before the move. From then on comm owns the layer, so the
        // pointer stays valid only as long as comm does.
        layer = scripted.get();
        comm = std::make_unique<cComm>(std::move(scripted));
        // The clock reads `now` through the captured this, so silence gaps are measured in the
        // times passed to tickAt and never in wall time.
        comm->setClock([this] { return now; });
        // InitObject stops the timer and sets its interval (see initObjectBindsTimer), so nothing
        // polls on its own.
        comm->InitObject(&timer);
    }
    // One poll at time `at`.
    void tickAt(qint64 at)
    {
        // The time is set before the poll, so bytes read by this poll count as received at `at`.
        now = at;
        comm->pollTick();
    }
    void open(int port = 1, int baud = 9600)
    {
        // Marks the port present so the fake layer lets it open.
        layer->present.insert(port);
        QCOMPARE(comm->OpenComm(port, baud, 0, 0), int(cComm::Opened));
        // Clears the setup calls so a test's call checks see only what came after opening. A
        // failing QCOMPARE here returns from this helper only.
        layer->clearCalls();
    }

    FakeSerialLayer *layer = nullptr;
    QTimer timer;
    qint64 now = 0;
    // Members are destroyed in reverse order of declaration, so comm goes first, while the timer
    // it was bound to and the `now` its clock reads still exist.
    std::unique_ptr<cComm> comm;
};

// Deterministic test bytes: byte i is (i*7 + seed) mod 256. For example, i = 40 gives 280 & 0xFF =
// 24. Because 7 is odd, the values repeat only every 256 bytes.
QByteArray pattern(int size, int seed = 0)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 7 + seed) & 0xFF);
    return out;
}

} // namespace

class TestCComm : public QObject
{
    Q_OBJECT
private slots:
    // Each *_data function fills the rows, and QtTest runs the test of the same name once per row.
    void baudTable_data();
    void baudTable();
    void initObjectBindsTimer();
    void openResults_data();
    void openResults();
    void openWhileOpenChangesNothing();
    void badRateKeepsNewSettings();
    void lineMode_data();
    void lineMode();
    void setupWriteTimeout_data();
    void setupWriteTimeout();
    void sendWriteTimeout_data();
    void sendWriteTimeout();
    void sendFailure_data();
    void sendFailure();
    void silence_data();
    void silence();
    void burstsFarApartGiveTwoEvents();
    void burstsCloseTogetherGiveOneEvent();
    void getDataWithNothingCollected();
    void closeMidBurst();
    void overflowIsDroppedAndCounted();
    void comPortListNone();
    void comPortListFound();
    void comPortListKeepsOwnPortOpen();
    void portLostClosesOnce();
    void portLostDuringSend();
    void endOfObject();

private:
    TestEnv env;
};

// Codes 0 to 19 follow the rates in ascending order, so 9600 is code 12 and 921600 is code 19, the
// codes seen in the ioctl calls below. Rates missing from the table, zero and negatives give -1.
void TestCComm::baudTable_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("code");
    const int rates[] = {50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
                         4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};
    for (int code = 0; code < 20; ++code)
        QTest::addRow("%d", rates[code]) << rates[code] << code;
    QTest::newRow("43000 absent") << 43000 << -1;
    QTest::newRow("56000 absent") << 56000 << -1;
    QTest::newRow("zero") << 0 << -1;
    QTest::newRow("negative") << -9600 << -1;
}

void TestCComm::baudTable()
{
    QFETCH(int, rate);
    QFETCH(int, code);
    QCOMPARE(int(BaudToCode(rate)), code);
    if (code >= 0)
        QCOMPARE(CodeToBaud(code), rate);
    // Checked on every row: codes just below and just past the table map back to -1.
    QCOMPARE(CodeToBaud(-1), -1);
    QCOMPARE(CodeToBaud(BaudCodeCount), -1);
}

// A running timer is stopped and set to 50 ms. A fresh object is closed and empty, uses a 100 ms
// silence and has port 1.
void TestCComm::initObjectBindsTimer()
{
    QTimer timer;
    timer.start(1000);
    cComm comm(std::make_unique<FakeSerialLayer>());
    comm.InitObject(&timer);
    QVERIFY(!timer.isActive());
    QCOMPARE(timer.interval(), 50);
    QVERIFY(!comm.PortOpen());
    QCOMPARE(comm.DataLen(), 0);
    QCOMPARE(comm.silenceMs(), 100);
    QCOMPARE(comm.portNumber(), 1);
}

void TestCComm::openResults_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("failing"); // which setting the layer refuses
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("pollRunning");

    // Setup order on success: open, line mode (code 12 = 9600, mode 3 = 8N1), flow control off,
    // DTR on, RTS on, then the 100 ms write timeout. Each refusal below cuts this list after the
    // refused call and adds a close.
    const QStringList setup{"open 4", "ioctl 4 12 3", "flow 4 0", "dtr 4 1", "rts 4 1", "timeout 4 100"};
    QTest::newRow("opened") << true << "" << 9600 << 0 << setup << true;
    // Even when the open itself fails, close is still called. Result 1 stands for every setup
    // failure in these rows, and a failed setup also stops the poll timer.
    QTest::newRow("open refused") << false << "" << 9600 << 1 << QStringList{"open 4", "close 4"} << false;
    QTest::newRow("line mode refused") << true << "ioctl" << 9600 << 1
                                       << QStringList{"open 4", "ioctl 4 12 3", "close 4"} << false;
    QTest::newRow("flow control refused") << true << "flow" << 9600 << 1
                                          << QStringList{"open 4", "ioctl 4 12 3", "flow 4 0", "close 4"} << false;
    QTest::newRow("DTR refused") << true << "dtr" << 9600 << 1 << (setup.mid(0, 4) << "close 4") << false;
    QTest::newRow("RTS refused") << true << "rts" << 9600 << 1 << (setup.mid(0, 5) << "close 4") << false;
    // The timer was running before: a rate without a code leaves it alone and calls nothing.
    QTest::newRow("43000") << true << "" << 43000 << 3 << QStringList() << true;
    QTest::newRow("56000") << true << "" << 56000 << 3 << QStringList() << true;
}

void TestCComm::openResults()
{
    QFETCH(bool, present);
    QFETCH(QString, failing);
    QFETCH(int, baud);
    QFETCH(int, result);
    QFETCH(QStringList, calls);
    QFETCH(bool, pollRunning);

    Rig rig;
    if (present)
        rig.layer->present.insert(4);
    // Only the named setting returns -1; every other call succeeds.
    rig.layer->ioctlResult = failing == "ioctl" ? -1 : 0;
    rig.layer->flowResult = failing == "flow" ? -1 : 0;
    rig.layer->dtrResult = failing == "dtr" ? -1 : 0;
    rig.layer->rtsResult = failing == "rts" ? -1 : 0;
    // start() without an argument keeps the 50 ms interval set by InitObject.
    rig.timer.start(); // as after an earlier use of the object

    QCOMPARE(rig.comm->OpenComm(4, baud, 0, 0), result);
    QCOMPARE(rig.layer->calls, calls);
    QCOMPARE(rig.comm->PortOpen(), result == 0);
    QCOMPARE(rig.timer.isActive(), pollRunning);
    // The port number is stored whether or not the open succeeds.
    QCOMPARE(rig.comm->portNumber(), 4);
    // After any failure, nothing is left open in the layer.
    QCOMPARE(rig.layer->openPorts, result == 0 ? QSet<int>{4} : QSet<int>{});
}

void TestCComm::openWhileOpenChangesNothing()
{
    Rig rig;
    rig.open(1);
    rig.layer->present.insert(2);
    // AlreadyOpen comes back before any layer call. Neither the port number nor the stop-bit and
    // parity arguments (1, 2) are kept.
    QCOMPARE(rig.comm->OpenComm(2, 19200, 1, 2), int(cComm::AlreadyOpen));
    QVERIFY(rig.layer->calls.isEmpty());
    QCOMPARE(rig.comm->portNumber(), 1);
    QVERIFY(rig.comm->PortOpen());
    // The codes were not touched either: reopening port 1 sets 8N1 at 9600 again.
    rig.comm->CloseComm();
    rig.layer->clearCalls();
    // Stop bit 9 and parity 9 lie outside the lists, so the stored codes apply. value(1) is the
    // second call, the ioctl after "open 1", and gives an empty string rather than crashing if the
    // list is short.
    QCOMPARE(rig.comm->OpenComm(1, 9600, 9, 9), 0);
    QCOMPARE(rig.layer->calls.value(1), QStringLiteral("ioctl 1 12 3"));
}

void TestCComm::badRateKeepsNewSettings()
{
    Rig rig;
    // The rate has no code, yet port 5 and the codes for 2 stop bits and even parity are stored
    // before the refusal.
    QCOMPARE(rig.comm->OpenComm(5, 43000, 1, 2), int(cComm::BadBaudrate));
    QCOMPARE(rig.comm->portNumber(), 5);
    QVERIFY(!rig.comm->PortOpen());
    // Positions outside the lists keep the stored codes: 2 stop bits and even parity from above.
    rig.layer->present.insert(6);
    QCOMPARE(rig.comm->OpenComm(6, 921600, 7, -1), 0);
    // Code 19 is 921600 and mode 31 is 8E2, the codes kept from the refused call, since 7 and -1
    // lie outside the lists.
    QCOMPARE(rig.layer->calls.value(1), QStringLiteral("ioctl 6 19 31"));
}

// The modes add up from bits: a base of 3 for 8N1, plus 4 for two stop bits, plus 8 when parity is
// on, plus 16 for even parity. So 8E2 is 3+4+8+16 = 31.
void TestCComm::lineMode_data()
{
    QTest::addColumn<int>("stopBit");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("mode");
    QTest::newRow("8N1") << 0 << 0 << 3;
    QTest::newRow("8O1") << 0 << 1 << 11;
    QTest::newRow("8E1") << 0 << 2 << 27;
    QTest::newRow("8N2") << 1 << 0 << 7;
    QTest::newRow("8O2") << 1 << 1 << 15;
    QTest::newRow("8E2") << 1 << 2 << 31;
}

void TestCComm::lineMode()
{
    QFETCH(int, stopBit);
    QFETCH(int, parity);
    QFETCH(int, mode);
    Rig rig;
    // 300 bit/s is code 5 in the table.
    QCOMPARE(rig.comm->OpenComm(1, 300, stopBit, parity), 0);
    QCOMPARE(rig.layer->calls.value(1), QStringLiteral("ioctl 1 5 %1").arg(mode));
}

// The timeout follows the rate the layer reports after opening, not the rate asked for: 3000 /
// rate ms, but never under 100. At 50 bit/s, the slowest code, 3000 / 50 = 60 is raised to 100. At
// 25 bit/s it is 120, at 10 bit/s 300, and a reported 0 gives 100.
void TestCComm::setupWriteTimeout_data()
{
    QTest::addColumn<int>("reportedBaud");
    QTest::addColumn<int>("timeout");
    for (int code = 0; code < BaudCodeCount; ++code)
        QTest::addRow("%d", CodeToBaud(code)) << CodeToBaud(code) << 100;
    // The rule itself shows only on lines slower than the table: three bit times, at least 100 ms.
    QTest::newRow("10 bit/s") << 10 << 300;
    QTest::newRow("25 bit/s") << 25 << 120;
    QTest::newRow("no speed reported") << 0 << 100;
}

void TestCComm::setupWriteTimeout()
{
    QFETCH(int, reportedBaud);
    QFETCH(int, timeout);
    Rig rig;
    // The layer reports this speed, while the open below always asks for 9600.
    rig.layer->baudRate = reportedBaud;
    QCOMPARE(rig.comm->OpenComm(1, 9600, 0, 0), 0);
    QCOMPARE(rig.layer->calls.last(), QStringLiteral("timeout 1 %1").arg(timeout));
    QCOMPARE(rig.layer->timeoutMs, timeout);
}

// During a send, the write timeout is raised and then put back to 100 ms. The rows follow 512000 /
// rate, rounded to the nearest ms and never under 512: 600 gives 853.3 → 853, 300 gives 1706.7 →
// 1707, and 1200 gives 426.7, which is raised to 512.
void TestCComm::sendWriteTimeout_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("temporary");
    QTest::newRow("115200") << 115200 << 512;
    QTest::newRow("9600") << 9600 << 512;
    QTest::newRow("1200") << 1200 << 512;
    QTest::newRow("600") << 600 << 853;
    QTest::newRow("300") << 300 << 1707;
    QTest::newRow("50") << 50 << 10240;
}

void TestCComm::sendWriteTimeout()
{
    QFETCH(int, baud);
    QFETCH(int, temporary);
    Rig rig;
    rig.layer->baudRate = baud;
    rig.open(1, baud);
    QSignalSpy sent(rig.comm.get(), &cComm::OnSend);
    const QByteArray frame = QByteArray::fromHex("01031E0001E40C");

    QVERIFY(rig.comm->SendData(frame));
    // The layer records the timeout in force at each write, so this shows the raised value applied
    // to the write itself, not merely that it was set.
    QCOMPARE(rig.layer->timeoutDuringWrite, QList<qint32>{temporary});
    // Raise, write, restore, in that order, with no other layer call.
    QCOMPARE(rig.layer->calls,
             (QStringList{QStringLiteral("timeout 1 %1").arg(temporary), "write 1 01 03 1E 00 01 E4 0C",
                          "timeout 1 100"}));
    QCOMPARE(rig.layer->timeoutMs, 100);
    QCOMPARE(sent.count(), 1);
    // OnSend carries the bytes that were sent.
    QCOMPARE(sent.at(0).at(0).toByteArray(), frame);
}

// A write that fails, writes nothing, or writes only 3 of 6 bytes all count as a failed send.
void TestCComm::sendFailure_data()
{
    QTest::addColumn<qint64>("written");
    QTest::newRow("write failed") << qint64(-1);
    QTest::newRow("nothing written") << qint64(0);
    QTest::newRow("part written") << qint64(3);
}

void TestCComm::sendFailure()
{
    QFETCH(qint64, written);
    Rig rig;
    rig.open();
    rig.layer->writeResult = written;
    QSignalSpy sent(rig.comm.get(), &cComm::OnSend);
    QSignalSpy lost(rig.comm.get(), &cComm::portLost);
    QVERIFY(!rig.comm->SendData(QByteArray::fromHex("0103001E0001")));
    QCOMPARE(sent.count(), 0);
    QCOMPARE(rig.layer->timeoutMs, 100); // restored all the same
    // The layer does not report the device lost here, so a failed write alone neither emits
    // portLost nor closes the port.
    QCOMPARE(lost.count(), 0);
    QVERIFY(rig.comm->PortOpen());

    // With no port open the write fails as well, and nothing is reported as sent.
    rig.comm->CloseComm();
    rig.layer->writeResult = -2;
    QVERIFY(!rig.comm->SendData(QByteArray::fromHex("01")));
    QCOMPARE(sent.count(), 0);
}

// A burst ends only when the silence since the last bytes is strictly longer than 100 ms; exactly
// 100 does not end it.
void TestCComm::silence_data()
{
    QTest::addColumn<int>("gap");
    QTest::addColumn<bool>("frameEnds");
    QTest::newRow("99 ms") << 99 << false;
    QTest::newRow("exactly 100 ms") << 100 << false;
    QTest::newRow("101 ms") << 101 << true;
    QTest::newRow("150 ms") << 150 << true;
}

void TestCComm::silence()
{
    QFETCH(int, gap);
    QFETCH(bool, frameEnds);
    Rig rig;
    rig.open();
    QSignalSpy onComm(rig.comm.get(), &cComm::OnComm);
    rig.layer->chunks << QByteArray::fromHex("010302");
    // The bytes are read on this tick at t=1000; the half-way tick reads nothing new.
    rig.tickAt(1000);
    rig.tickAt(1000 + gap / 2);
    QCOMPARE(onComm.count(), 0);
    rig.tickAt(1000 + gap);
    QCOMPARE(onComm.count(), frameEnds ? 1 : 0);
    rig.tickAt(5000);
    QCOMPARE(onComm.count(), 1); // one event per burst, however long the silence
}

void TestCComm::burstsFarApartGiveTwoEvents()
{
    Rig rig;
    rig.open();
    QSignalSpy onComm(rig.comm.get(), &cComm::OnComm);
    rig.layer->chunks << QByteArray::fromHex("0103");
    // At t=100 the gap from t=0 is exactly 100, so nothing happens; at t=150 it is 150 > 100, and
    // the event fires.
    for (qint64 t = 0; t <= 250; t += 50)
        rig.tickAt(t);
    QCOMPARE(onComm.count(), 1);
    // The second chunk is read at t=300, and its burst ends at t=450.
    rig.layer->chunks = {QByteArray::fromHex("02AABB")};
    for (qint64 t = 300; t <= 550; t += 50)
        rig.tickAt(t);
    QCOMPARE(onComm.count(), 2);
    QCOMPARE(rig.comm->DataLen(), 5);
    // OnComm does not take the data: both bursts stay collected until GetData, which empties the
    // buffer.
    QCOMPARE(rig.comm->GetData(), QByteArray::fromHex("010302AABB"));
    QCOMPARE(rig.comm->DataLen(), 0);
}

void TestCComm::burstsCloseTogetherGiveOneEvent()
{
    Rig rig;
    rig.open();
    QSignalSpy onComm(rig.comm.get(), &cComm::OnComm);
    rig.layer->chunks << QByteArray::fromHex("0103");
    rig.tickAt(0);
    rig.tickAt(50);
    rig.layer->chunks << QByteArray::fromHex("02");
    rig.tickAt(100); // 100 ms after the first: the burst goes on
    rig.tickAt(150);
    // At t=200 the gap from the last read at t=100 is exactly 100, so the burst continues; at
    // t=250 it is 150, and the event fires.
    rig.tickAt(200);
    QCOMPARE(onComm.count(), 0);
    rig.tickAt(250);
    QCOMPARE(onComm.count(), 1);
    QCOMPARE(rig.comm->GetData(), QByteArray::fromHex("010302"));
}

void TestCComm::getDataWithNothingCollected()
{
    Rig rig;
    QByteArray data = rig.comm->GetData();
    // With nothing collected, GetData gives one zero byte, not an empty array.
    QCOMPARE(data, QByteArray(1, '\0'));
    QCOMPARE(rig.comm->DataLen(), 0);

    // After a frame has been taken, the one element is the first byte left from it.
    rig.open();
    rig.layer->chunks << QByteArray::fromHex("11223344");
    rig.tickAt(0);
    QCOMPARE(rig.comm->GetData(), QByteArray::fromHex("11223344"));
    data = rig.comm->GetData();
    QCOMPARE(data, QByteArray::fromHex("11"));
    QCOMPARE(rig.comm->DataLen(), 0);
}

void TestCComm::closeMidBurst()
{
    Rig rig;
    rig.open();
    // The timer is started so the test can see that close leaves it running.
    rig.timer.start();
    QSignalSpy onComm(rig.comm.get(), &cComm::OnComm);
    rig.layer->chunks << QByteArray::fromHex("0103");
    rig.tickAt(0);
    rig.comm->CloseComm();
    QVERIFY(!rig.comm->PortOpen());
    QCOMPARE(rig.layer->calls, QStringList{"close 1"});
    QVERIFY(rig.timer.isActive()); // the poll keeps running
    rig.layer->chunks << QByteArray::fromHex("FF"); // never read: the port is closed
    // The burst read before the close still ends by silence, at t=150, and its bytes stay
    // available.
    for (qint64 t = 50; t <= 400; t += 50)
        rig.tickAt(t);
    QCOMPARE(onComm.count(), 1);
    QCOMPARE(rig.comm->GetData(), QByteArray::fromHex("0103"));
}

void TestCComm::overflowIsDroppedAndCounted()
{
    Rig rig;
    rig.open();
    QSignalSpy onComm(rig.comm.get(), &cComm::OnComm);
    // 25 * 1024 + 100 = 25700 bytes, split into 26 chunks of 1024 with the last of 100, more than
    // the buffer holds.
    const QByteArray stream = pattern(25 * 1024 + 100);
    for (qsizetype at = 0; at < stream.size(); at += 1024)
        rig.layer->chunks << stream.mid(at, 1024);
    qint64 t = 0;
    // Ticks 10 ms apart keep every gap under 100 ms, so no burst ends while the stream is being
    // read.
    while (!rig.layer->chunks.isEmpty())
        rig.tickAt(t += 10);
    QCOMPARE(rig.comm->DataLen(), cComm::RecvCapacity);
    // The first RecvCapacity bytes are kept, and every later byte is counted as dropped.
    QCOMPARE(rig.comm->droppedBytes(), qint64(stream.size() - cComm::RecvCapacity));
    QCOMPARE(onComm.count(), 0);
    // The last chunk was read at t, so t + 101 is 101 ms of silence and ends the burst.
    rig.tickAt(t + 101);
    rig.tickAt(t + 500);
    QCOMPARE(onComm.count(), 1);
    QCOMPARE(rig.comm->GetData(), stream.left(cComm::RecvCapacity));

    // Once taken, there is room again.
    rig.layer->chunks << QByteArray::fromHex("0A0B");
    rig.tickAt(t + 600);
    rig.tickAt(t + 800);
    QCOMPARE(onComm.count(), 2);
    QCOMPARE(rig.comm->GetData(), QByteArray::fromHex("0A0B"));
    // GetData does not reset the dropped count.
    QCOMPARE(rig.comm->droppedBytes(), qint64(stream.size() - cComm::RecvCapacity));
}

void TestCComm::comPortListNone()
{
    Rig rig;
    rig.layer->present.clear();
    QList<qint32> list{7, 7, 7};
    QCOMPARE(rig.comm->GetComPortList(list), 0);
    // The list is resized to 100 entries and zero-filled, so the earlier 7s are gone.
    QCOMPARE(list, QList<qint32>(100, 0));
    // Every number is tried and closed again.
    QCOMPARE(rig.layer->calls.size(), 200);
    QCOMPARE(rig.layer->calls.first(), QStringLiteral("open 1"));
    QCOMPARE(rig.layer->calls.last(), QStringLiteral("close 100"));
}

void TestCComm::comPortListFound()
{
    Rig rig;
    rig.layer->present = {12, 3, 100};
    QList<qint32> list;
    // Found numbers come first, in ascending order whatever the order of the set; the remaining
    // entries stay 0.
    QCOMPARE(rig.comm->GetComPortList(list), 3);
    QList<qint32> expected(100, 0);
    expected[0] = 3;
    expected[1] = 12;
    expected[2] = 100;
    QCOMPARE(list, expected);
    QVERIFY(rig.layer->openPorts.isEmpty()); // nothing left open
}

void TestCComm::comPortListKeepsOwnPortOpen()
{
    Rig rig;
    rig.open(3);
    rig.layer->present = {3, 5};
    QList<qint32> list;
    // Port 3 is listed even though it is the object's own open port, and it is not closed by the
    // scan.
    QCOMPARE(rig.comm->GetComPortList(list), 2);
    QCOMPARE(list.mid(0, 3), (QList<qint32>{3, 5, 0}));
    QVERIFY(!rig.layer->calls.contains("close 3"));
    QVERIFY(rig.comm->PortOpen());
    QCOMPARE(rig.layer->openPorts, QSet<int>{3});
}

void TestCComm::portLostClosesOnce()
{
    Rig rig;
    rig.open();
    rig.timer.start();
    QSignalSpy lost(rig.comm.get(), &cComm::portLost);
    QSignalSpy onComm(rig.comm.get(), &cComm::OnComm);
    rig.layer->chunks << QByteArray::fromHex("0103");
    rig.tickAt(0);
    rig.layer->lost = true;
    // The lost device is noticed on this poll: portLost is emitted once and the port is closed.
    rig.tickAt(50);
    QCOMPARE(lost.count(), 1);
    QVERIFY(!rig.comm->PortOpen());
    QVERIFY(rig.layer->calls.contains("close 1"));
    for (qint64 t = 100; t <= 400; t += 50)
        rig.tickAt(t);
    // After the close, later polls do not report the loss again; the earlier burst ends at t=150.
    QCOMPARE(lost.count(), 1);
    QCOMPARE(onComm.count(), 1); // the bytes that came before are still delivered
    QCOMPARE(rig.comm->GetData(), QByteArray::fromHex("0103"));
    // The owner may open again.
    QCOMPARE(rig.comm->OpenComm(1, 9600, 0, 0), 0);
}

void TestCComm::portLostDuringSend()
{
    Rig rig;
    rig.open();
    QSignalSpy lost(rig.comm.get(), &cComm::portLost);
    // Unlike sendFailure, the layer reports the device lost, so the failed write closes the port
    // and emits portLost.
    rig.layer->writeResult = -1;
    rig.layer->lost = true;
    QVERIFY(!rig.comm->SendData(QByteArray::fromHex("0103")));
    QCOMPARE(lost.count(), 1);
    QVERIFY(!rig.comm->PortOpen());
}

void TestCComm::endOfObject()
{
    // A timer that tells how many connections its timeout signal has.
    struct ProbeTimer : QTimer
    {
        // receivers() is protected in QObject, hence the subclass that exposes it.
        int timeoutReceivers() const { return receivers(SIGNAL(timeout())); }
    };
    QStringList calls; // outlives the layer, which goes with the object
    auto scripted = std::make_unique<FakeSerialLayer>();
    scripted->mirror = &calls;
    ProbeTimer timer;
    {
        cComm comm(std::move(scripted));
        comm.InitObject(&timer);
        QVERIFY(timer.timeoutReceivers() >= 1);
        QCOMPARE(comm.OpenComm(1, 9600, 0, 0), 0);
        QVERIFY(timer.isActive());
        // Cleared so that only what the destructor does is left.
        calls.clear();
    }
    // Leaving the scope destroys comm, which stops the timer and closes its open port with no
    // other layer call.
    QVERIFY(!timer.isActive());
    QCOMPARE(calls, QStringList{"close 1"});
    // The timer outlives the object without a dangling connection: nothing is connected to it any
    // more, and when it fires, no call reaches the layer that went with the object.
    QCOMPARE(timer.timeoutReceivers(), 0);
    QSignalSpy fired(&timer, &QTimer::timeout);
    timer.start(1);
    // wait() runs the event loop until the timeout fires or 2000 ms pass.
    QVERIFY(fired.wait(2000));
    QCOMPARE(calls, QStringList{"close 1"});
}

KT22_TEST_GUILESS_MAIN(TestCComm)
#include "tst_ccomm.moc"
