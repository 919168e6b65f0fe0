// The real layer and the port object over pseudo-terminals: the master side plays the module, the
// slave side is linked as COMn in the test's own ports folder. These run in real time, briefly.

#include "ptypair.h"
#include "serial/ccomm.h"
#include "serial/qtseriallayer.h"
#include "testenv.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

class TestSerialPty : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openAndCloseByNumber_data();
    void openAndCloseByNumber();
    void openFailures();
    void layerArguments();
    void listedWhenLinked();
    void writeReachesModule();
    void framesCutBySilence();
    void staleInputDropped();
    void portLostWhenMasterCloses();
    void bytesBeforeLossKept();
    void writeGivesUpAfterTimeout();

private:
    TestEnv *env = nullptr;
    PtyPair *pty = nullptr;
    static constexpr int Port = 7;
};

void TestSerialPty::init()
{
    env = new TestEnv;
    pty = new PtyPair;
    QVERIFY(pty->isValid());
    QVERIFY(pty->linkAs(env->portsDir(), Port));
}

void TestSerialPty::cleanup()
{
    delete pty;
    pty = nullptr;
    delete env;
    env = nullptr;
}

void TestSerialPty::openAndCloseByNumber_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("stopBit");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("speed");
    // A pseudo-terminal takes no DTR, RTS or parity once open; that is no failure there.
    QTest::newRow("9600 8N1") << 9600 << 0 << 0 << int(B9600);
    QTest::newRow("19200 8E1") << 19200 << 0 << 2 << int(B19200);
    QTest::newRow("300 8O2") << 300 << 1 << 1 << int(B300);
    QTest::newRow("115200 8N2") << 115200 << 1 << 0 << int(B115200);
}

void TestSerialPty::openAndCloseByNumber()
{
    QFETCH(int, baud);
    QFETCH(int, stopBit);
    QFETCH(int, parity);
    QFETCH(int, speed);
    QTimer timer;
    cComm comm;
    comm.InitObject(&timer);
    QCOMPARE(comm.OpenComm(Port, baud, stopBit, parity), int(cComm::Opened));
    QVERIFY(comm.PortOpen());
    QVERIFY(timer.isActive());
    QCOMPARE(int(pty->slaveSpeed()), speed); // what a simulator on the master side sees
    comm.CloseComm();
    QVERIFY(!comm.PortOpen());
    // Closed for real: it opens again at once.
    QCOMPARE(comm.OpenComm(Port, baud, stopBit, parity), int(cComm::Opened));
}

void TestSerialPty::openFailures()
{
    QTimer timer;
    cComm comm;
    comm.InitObject(&timer);
    QCOMPARE(comm.OpenComm(Port + 1, 9600, 0, 0), int(cComm::OpenFailed)); // nothing mapped
    QVERIFY(!timer.isActive());
    // A character device that is not a terminal is no serial port.
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), env->portsDir() + "/COM9"));
    QCOMPARE(comm.OpenComm(9, 9600, 0, 0), int(cComm::OpenFailed));
    QVERIFY(!comm.PortOpen());

    // One process, one user of a port.
    QtSerialLayer other;
    QCOMPARE(other.open(Port), 0);
    QCOMPARE(other.open(Port), int(QtSerialLayer::AlreadyOpen));
    QCOMPARE(comm.OpenComm(Port, 9600, 0, 0), int(cComm::OpenFailed));
    other.close(Port);
    QCOMPARE(comm.OpenComm(Port, 9600, 0, 0), int(cComm::Opened));
}

void TestSerialPty::layerArguments()
{
    QtSerialLayer layer;
    QCOMPARE(layer.ioctl(Port, 12, 3), int(QtSerialLayer::NotOpen));
    QVERIFY(layer.baud(Port) <= 0);
    QCOMPARE(layer.write(Port, "x"), qint64(QtSerialLayer::NotOpen));
    char buffer[8];
    QVERIFY(layer.read(Port, buffer, sizeof buffer) <= 0);

    QCOMPARE(layer.open(Port), 0);
    QVERIFY(layer.isPseudoTerminal(Port));
    QCOMPARE(layer.ioctl(Port, 20, 3), int(QtSerialLayer::BadArgument));  // no such speed code
    QCOMPARE(layer.ioctl(Port, -1, 3), int(QtSerialLayer::BadArgument));
    QCOMPARE(layer.ioctl(Port, 12, 16 | 3), int(QtSerialLayer::BadArgument)); // unknown parity bits
    QCOMPARE(layer.ioctl(Port, 12, 64 | 3), int(QtSerialLayer::BadArgument));
    QCOMPARE(layer.flowCtrl(Port, 1), int(QtSerialLayer::BadArgument));
    QCOMPARE(layer.ioctl(Port, 11, 3), 0); // 7200 bit/s, not a standard termios speed
    QCOMPARE(layer.baud(Port), 7200);
    QCOMPARE(layer.ioctl(Port, 19, 27), 0);
    QCOMPARE(layer.baud(Port), 921600);
    QCOMPARE(layer.setDtr(Port, 1), 0);
    QCOMPARE(layer.setRts(Port, 1), 0);
    QCOMPARE(layer.writeTimeout(Port), QtSerialLayer::DefaultWriteTimeoutMs);
    layer.setWriteTimeout(Port, 321);
    QCOMPARE(layer.writeTimeout(Port), 321);
    QCOMPARE(layer.write(Port, QByteArray()), qint64(0));
}

void TestSerialPty::listedWhenLinked()
{
    PtyPair second;
    QVERIFY(second.linkAs(env->portsDir(), 55));
    QTimer timer;
    cComm comm;
    comm.InitObject(&timer);
    QList<qint32> list;
    const int count = comm.GetComPortList(list);
    QCOMPARE(list.size(), 100);
    QVERIFY(count >= 2);
    const QList<qint32> found = list.mid(0, count);
    QVERIFY(found.contains(Port));
    QVERIFY(found.contains(55));
    QVERIFY(std::is_sorted(found.begin(), found.end()));
    QVERIFY(!list.mid(count).contains(Port));
    // Every probe was closed again.
    QCOMPARE(comm.OpenComm(55, 9600, 0, 0), 0);
}

void TestSerialPty::writeReachesModule()
{
    QTimer timer;
    cComm comm;
    comm.InitObject(&timer);
    QCOMPARE(comm.OpenComm(Port, 9600, 0, 0), 0);
    QSignalSpy sent(&comm, &cComm::OnSend);
    const QByteArray frame = QByteArray::fromHex("01030000001E05C2");
    QVERIFY(comm.SendData(frame));
    QCOMPARE(pty->read(frame.size(), 2000), frame);
    QCOMPARE(sent.count(), 1);
}

void TestSerialPty::framesCutBySilence()
{
    // Bytes travel over the real pseudo-terminal; the silence is measured on a driven clock and the
    // test polls itself, so a test descheduled for a while cannot turn a pause into a silence.
    QTimer timer;
    cComm comm;
    comm.InitObject(&timer);
    qint64 now = 0;
    comm.setClock([&now] { return now; });
    QCOMPARE(comm.OpenComm(Port, 9600, 0, 0), 0);
    timer.stop();
    QSignalSpy onComm(&comm, &cComm::OnComm);
    const auto pollUntil = [&comm](int bytes) {
        return QTest::qWaitFor([&] { comm.pollTick(); return comm.DataLen() >= bytes; }, 2000);
    };

    // One reply written in two pieces 30 ms apart is one frame.
    QVERIFY(pty->write(QByteArray::fromHex("010304")));
    QVERIFY(pollUntil(3));
    now += 30; // the pause inside the reply, shorter than the silence that ends a frame
    comm.pollTick();
    QVERIFY(pty->write(QByteArray::fromHex("0001000200")));
    QVERIFY(pollUntil(8));
    QCOMPARE(onComm.count(), 0);
    now += 100; // exactly the silence: not yet the end
    comm.pollTick();
    QCOMPARE(onComm.count(), 0);
    now += 1;
    comm.pollTick();
    QCOMPARE(onComm.count(), 1);
    QCOMPARE(comm.GetData(), QByteArray::fromHex("0103040001000200"));

    // Two bursts apart by more than the silence, not taken in between: two events, the bytes joined.
    QVERIFY(pty->write(QByteArray::fromHex("AA")));
    QVERIFY(pollUntil(1));
    now += 101;
    comm.pollTick();
    QCOMPARE(onComm.count(), 2);
    QVERIFY(pty->write(QByteArray::fromHex("BBCC")));
    QVERIFY(pollUntil(3));
    now += 101;
    comm.pollTick();
    QCOMPARE(onComm.count(), 3);
    QCOMPARE(comm.GetData(), QByteArray::fromHex("AABBCC"));
}

void TestSerialPty::staleInputDropped()
{
    // Bytes that reached the port while nobody had it open are no reply of ours.
    QVERIFY(pty->write(QByteArray::fromHex("DEADBEEF")));
    QTimer timer;
    cComm comm;
    comm.InitObject(&timer);
    QCOMPARE(comm.OpenComm(Port, 9600, 0, 0), 0);
    QSignalSpy onComm(&comm, &cComm::OnComm);
    QCOMPARE(comm.DataLen(), 0);
    // The first event after the open holds the new bytes alone: the stale ones came neither
    // before them nor with them.
    QVERIFY(pty->write(QByteArray::fromHex("0102")));
    QVERIFY(onComm.wait(2000));
    QCOMPARE(onComm.count(), 1);
    QCOMPARE(comm.GetData(), QByteArray::fromHex("0102"));
}

void TestSerialPty::portLostWhenMasterCloses()
{
    QTimer timer;
    cComm comm;
    comm.InitObject(&timer);
    QCOMPARE(comm.OpenComm(Port, 9600, 0, 0), 0);
    QSignalSpy lost(&comm, &cComm::portLost);
    QSignalSpy onComm(&comm, &cComm::OnComm);
    QVERIFY(pty->write(QByteArray::fromHex("0103")));
    QTRY_COMPARE_WITH_TIMEOUT(comm.DataLen(), 2, 2000); // taken, the frame not yet ended
    pty->closeMaster();
    QVERIFY(lost.wait(2000));
    QVERIFY(!comm.PortOpen());
    QTRY_COMPARE_WITH_TIMEOUT(onComm.count(), 1, 2000); // what came before the loss is still delivered
    QCOMPARE(lost.count(), 1);
    QCOMPARE(comm.GetData(), QByteArray::fromHex("0103"));
    QVERIFY(!comm.SendData(QByteArray::fromHex("01")));
}

void TestSerialPty::bytesBeforeLossKept()
{
    // The bytes had reached the port but were not yet taken when the device went away.
    QtSerialLayer layer;
    QCOMPARE(layer.open(Port), 0);
    QVERIFY(pty->write(QByteArray::fromHex("0103020005")));
    QTRY_COMPARE_WITH_TIMEOUT(layer.pendingBytes(Port), qint64(5), 2000);
    pty->closeMaster();
    QTRY_VERIFY_WITH_TIMEOUT(layer.deviceLost(Port), 2000);
    // The port closes from the event loop, in a posted call: deliver it.
    QCoreApplication::sendPostedEvents();
    char buffer[3];
    QCOMPARE(layer.read(Port, buffer, sizeof buffer), qint64(3));
    QCOMPARE(QByteArray(buffer, 3), QByteArray::fromHex("010302"));
    QCOMPARE(layer.read(Port, buffer, sizeof buffer), qint64(2));
    QCOMPARE(QByteArray(buffer, 2), QByteArray::fromHex("0005"));
    QVERIFY(layer.read(Port, buffer, sizeof buffer) <= 0);
    QCOMPARE(layer.write(Port, "x"), qint64(QtSerialLayer::NotOpen));
    layer.close(Port);
    QVERIFY(!layer.deviceLost(Port));
}

void TestSerialPty::writeGivesUpAfterTimeout()
{
    // Nobody reads the master side: the line fills up and the write must give up in time.
    QtSerialLayer layer;
    QCOMPARE(layer.open(Port), 0);
    layer.setWriteTimeout(Port, 200);
    const QByteArray big(4 * 1024 * 1024, 'x');
    QElapsedTimer clock;
    clock.start();
    const qint64 written = layer.write(Port, big);
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(written >= 0);
    QVERIFY(written < big.size());
    // What was not written does not trickle out later either (read for 300 ms more).
    const QByteArray arrived = pty->read(big.size(), 300);
    QVERIFY(arrived.size() <= written);
}

KT22_TEST_GUILESS_MAIN(TestSerialPty)
#include "tst_serialpty.moc"
