// kt22-sim's network ports: Modbus TCP and RTU over TCP on 127.0.0.1, answering from the same
// module as its line.

#include "codec/crc16.h"
#include "hexbytes.h"
#include "simprocess.h"
#include "testenv.h"
#include "testmain.h"

#include <QTcpSocket>
#include <QTest>
#include <QUrl>

class TestSimNet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void bothKindsOneModule();
    void modbusTcpRefusesGarbage();
    void rtuOverTcpRecoversAfterGarbage();
    void optionsChecked_data();
    void optionsChecked();

private:
    static QByteArray exchange(const QString &address, const QByteArray &request, int replySize);
    TestEnv m_env;
    SimProcess m_sim;
};

void TestSimNet::initTestCase()
{
    QVERIFY2(m_sim.start({"--tcp", "0", "--rtu-tcp", "0"}), qPrintable(m_sim.errorText()));
    QCOMPARE(m_sim.networkAddresses().size(), 2);
    QVERIFY(m_sim.networkAddress("tcp").startsWith("tcp://127.0.0.1:"));
    QVERIFY(m_sim.networkAddress("rtu+tcp").startsWith("rtu+tcp://127.0.0.1:"));
}

QByteArray TestSimNet::exchange(const QString &address, const QByteArray &request, int replySize)
{
    const QUrl url(address);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(5000))
        return "not connected";
    socket.write(request);
    QByteArray reply;
    while (reply.size() < replySize && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    return reply;
}

void TestSimNet::bothKindsOneModule()
{
    // A write over Modbus TCP is read back over RTU over TCP and on the line's own log.
    const QByteArray write = exchange(m_sim.networkAddress("tcp"), hex("AB CD 00 00 00 06 01 06 01 A4 07 D0"), 12);
    QCOMPARE(write.toHex(' '), hex("AB CD 00 00 00 06 01 06 01 A4 07 D0").toHex(' '));
    const QByteArray read = exchange(m_sim.networkAddress("rtu+tcp"), appendCrc(hex("01 03 01 A4 00 01")), 7);
    QCOMPARE(read.toHex(' '), appendCrc(hex("01 03 02 07 D0")).toHex(' '));
    // An exception reply keeps the transaction id and has no CRC.
    const QByteArray exception = exchange(m_sim.networkAddress("tcp"), hex("00 07 00 00 00 06 01 03 7F 00 00 01"), 9);
    QCOMPARE(exception.toHex(' '), hex("00 07 00 00 00 03 01 83 02").toHex(' '));
}

void TestSimNet::modbusTcpRefusesGarbage()
{
    const QUrl url(m_sim.networkAddress("tcp"));
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write(hex("00 01 12 34 00 06 01 03 00 21 00 01")); // protocol id 0x1234
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    QVERIFY(socket.readAll().isEmpty());
}

void TestSimNet::rtuOverTcpRecoversAfterGarbage()
{
    const QUrl url(m_sim.networkAddress("rtu+tcp"));
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    QVERIFY(socket.waitForConnected(5000));
    socket.write(hex("01 77 55 AA")); // an unknown function: waits for a pause, then is given up
    QVERIFY(socket.waitForBytesWritten(5000));
    // Requests keep coming until one is answered. Those sent before the pause are lost with the
    // garbage; an answer must come from the pause, long before the garbage and the requests behind
    // it fill the longest frame and are thrown away for that.
    QByteArray reply;
    const QByteArray request = appendCrc(hex("01 03 00 21 00 01"));
    int sent = 0;
    QTRY_VERIFY_WITH_TIMEOUT((++sent, socket.write(request), reply += socket.readAll()).size() >= 7, 5000);
    QVERIFY2(sent * request.size() + 4 < 256, qPrintable(QString::number(sent)));
    QCOMPARE(reply.right(7).toHex(' '), appendCrc(hex("01 03 02 1A 2B")).toHex(' '));
}

void TestSimNet::optionsChecked_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("tcp not a number") << QStringList{"--tcp", "x"};
    QTest::newRow("rtu-tcp too big") << QStringList{"--rtu-tcp", "65536"};
    QTest::newRow("tcp negative") << QStringList{"--tcp", "-1"};
}

void TestSimNet::optionsChecked()
{
    QFETCH(QStringList, arguments);
    SimProcess sim;
    QVERIFY(!sim.start(arguments));
    QVERIFY(sim.waitForEnd());
    QCOMPARE(sim.exitCode(), 2);
}

KT22_TEST_GUILESS_MAIN(TestSimNet)
#include "tst_sim_net.moc"
