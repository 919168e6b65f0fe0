// The network serial layer against a gateway that the test plays on 127.0.0.1: what goes out, what
// is handed up, and when the port counts as lost.

#include "codec/crc16.h"
#include "hexbytes.h"
#include "serial/networklayer.h"
#include "testmain.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {
NetworkAddress address(NetworkAddress::Kind kind, quint16 port)
{
    NetworkAddress a;
    a.kind = kind;
    a.host = QStringLiteral("127.0.0.1");
    a.port = port;
    return a;
}

QByteArray readAll(NetworkSerialLayer &layer, int port)
{
    QByteArray out;
    char buffer[64];
    for (qint64 n; (n = layer.read(port, buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    return out;
}
} // namespace

class TestNetworkLayer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void openingAloneMakesNoConnection();
    void modbusTcpHandsUpTheAnswerToTheLastRequest();
    void rtuOverTcpPassesBytesUnchanged();
    void lineSettingsAreTakenAndIgnored();
    void garbageOrCloseIsALostPort_data();
    void garbageOrCloseIsALostPort();

private:
    QTcpSocket *acceptOne();
    std::unique_ptr<QTcpServer> server;
};

void TestNetworkLayer::init()
{
    server = std::make_unique<QTcpServer>();
    QVERIFY(server->listen(QHostAddress::LocalHost, 0));
}

QTcpSocket *TestNetworkLayer::acceptOne()
{
    if (!server->hasPendingConnections() && !server->waitForNewConnection(5000))
        return nullptr;
    return server->nextPendingConnection();
}

void TestNetworkLayer::openingAloneMakesNoConnection()
{
    // The window opens every port to list it: a network port must not connect for that.
    NetworkSerialLayer layer;
    QCOMPARE(layer.openAddress(1, address(NetworkAddress::Kind::ModbusTcp, server->serverPort())), 0);
    layer.close(1);
    QCOMPARE(layer.openAddress(2, address(NetworkAddress::Kind::ModbusTcp, server->serverPort())), 0);
    QVERIFY(layer.waitConnected(2));
    QVERIFY(acceptOne());
    QVERIFY(!server->hasPendingConnections()); // the one of port 2 only
}

void TestNetworkLayer::modbusTcpHandsUpTheAnswerToTheLastRequest()
{
    NetworkSerialLayer layer;
    QCOMPARE(layer.openAddress(1, address(NetworkAddress::Kind::ModbusTcp, server->serverPort())), 0);
    const QByteArray request = appendCrc(hex("07 03 00 21 00 01"));
    QCOMPARE(layer.write(1, request), request.size()); // queued while the connection is being made
    QTcpSocket *peer = acceptOne();
    QVERIFY(peer);
    QByteArray adu;
    QTRY_VERIFY_WITH_TIMEOUT((adu += peer->readAll()).size() >= 12, 5000);
    QCOMPARE(adu.mid(2).toHex(' '), hex("00 00 00 06 07 03 00 21 00 01").toHex(' '));
    const QByteArray id = adu.left(2);
    QByteArray stale = id;
    stale[1] = char(stale.at(1) ^ 1);
    // A reply with another transaction id, then ours split in two.
    peer->write(stale + hex("00 00 00 05 07 03 02 99 99") + id + hex("00 00"));
    peer->flush();
    QTest::qWait(0);
    peer->write(hex("00 05 07 03 02 1A 2B"));
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT((got += readAll(layer, 1)).size() >= 7, 5000);
    QCOMPARE(got.toHex(' '), appendCrc(hex("07 03 02 1A 2B")).toHex(' '));
    QVERIFY(!layer.deviceLost(1));
    // A frame that is no whole RTU frame cannot be put into a request.
    QCOMPARE(layer.write(1, hex("07 03 00 21 00 01 00 00")), qint64(-1));
}

void TestNetworkLayer::rtuOverTcpPassesBytesUnchanged()
{
    NetworkSerialLayer layer;
    QCOMPARE(layer.openAddress(1, address(NetworkAddress::Kind::RtuOverTcp, server->serverPort())), 0);
    QVERIFY(layer.waitConnected(1));
    QTcpSocket *peer = acceptOne();
    QVERIFY(peer);
    const QByteArray request = appendCrc(hex("01 03 00 21 00 01"));
    QCOMPARE(layer.write(1, request), request.size());
    QByteArray seen;
    QTRY_COMPARE_WITH_TIMEOUT(seen += peer->readAll(), request, 5000);
    const QByteArray reply = hex("01 03 02 1A 2B FF"); // bad CRC and all: the layer does not judge
    peer->write(reply);
    QByteArray got;
    QTRY_COMPARE_WITH_TIMEOUT(got += readAll(layer, 1), reply, 5000);
}

void TestNetworkLayer::lineSettingsAreTakenAndIgnored()
{
    NetworkSerialLayer layer;
    QCOMPARE(layer.openAddress(1, address(NetworkAddress::Kind::RtuOverTcp, server->serverPort())), 0);
    QCOMPARE(layer.ioctl(1, 6, 0x7F), 0); // any line mode
    QCOMPARE(layer.setDtr(1, 1), 0);
    QCOMPARE(layer.setRts(1, 0), 0);
    QCOMPARE(layer.flowCtrl(1, 0), 0);
    QVERIFY(layer.baud(1) > 0);
    QVERIFY(layer.ioctl(1, 999, 0) != 0); // not a speed code at all
}

void TestNetworkLayer::garbageOrCloseIsALostPort_data()
{
    QTest::addColumn<QByteArray>("answer"); // empty: the peer closes the connection
    QTest::addColumn<QString>("problem");
    QTest::newRow("peer closes") << QByteArray() << "closed the connection";
    QTest::newRow("wrong protocol id") << hex("00 01 00 09 00 05 01 03 02 12 34") << "protocol id 9";
    QTest::newRow("length too big") << hex("00 01 00 00 10 00 01") << "length of 4096";
}

void TestNetworkLayer::garbageOrCloseIsALostPort()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, problem);
    NetworkSerialLayer layer;
    QCOMPARE(layer.openAddress(1, address(NetworkAddress::Kind::ModbusTcp, server->serverPort())), 0);
    QVERIFY(layer.waitConnected(1));
    QTcpSocket *peer = acceptOne();
    QVERIFY(peer);
    QCOMPARE(layer.write(1, appendCrc(hex("01 03 00 21 00 01"))), 8);
    if (answer.isEmpty())
        peer->close();
    else
        peer->write(answer);
    QTRY_VERIFY_WITH_TIMEOUT(layer.deviceLost(1), 5000);
    QVERIFY2(layer.problem(1).contains(problem), qPrintable(layer.problem(1)));
    QVERIFY(readAll(layer, 1).isEmpty());
    QVERIFY(layer.write(1, appendCrc(hex("01 03 00 21 00 01"))) < 0);
}

KT22_TEST_GUILESS_MAIN(TestNetworkLayer)
#include "tst_networklayer.moc"
