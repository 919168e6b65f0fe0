// The main window on network ports: a ports-folder link to kt22-sim's Modbus TCP or RTU over TCP
// address on 127.0.0.1 is listed with its address, reads the module, shows RTU frames in the
// monitor, and a connection that fails or drops is a lost port.

#include "codec/crc16.h"
#include "codec/hextext.h"
#include "panels/monitor.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"
#include "simprocess.h"
#include "testenv.h"
#include "testmain.h"
#include "windowrig.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <sys/socket.h>

class TestE2eNetwork : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readThroughLink_data();
    void readThroughLink();
    void refusedConnectionIsALostPort();
    void peerGoesWhileAwaitingReply_data();
    void peerGoesWhileAwaitingReply();

private:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<SimProcess> sim;
    WindowRig rig;
};

void TestE2eNetwork::init()
{
    env = std::make_unique<TestEnv>();
    QVERIFY(QDir().mkpath(env->portsDir()));
}

void TestE2eNetwork::cleanup()
{
    rig.close();
    rig.messages.clear();
    sim.reset();
    env.reset();
}

void TestE2eNetwork::readThroughLink_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("Modbus TCP") << "tcp";
    QTest::newRow("RTU over TCP") << "rtu+tcp";
}

void TestE2eNetwork::readThroughLink()
{
    QFETCH(QString, scheme);
    sim = std::make_unique<SimProcess>();
    QVERIFY2(sim->start({"--tcp", "0", "--rtu-tcp", "0"}), qPrintable(sim->errorText()));
    const QString address = sim->networkAddress(scheme);
    QVERIFY(QFile::link(address, env->portsDir() + "/COM21"));

    QVERIFY2(rig.open(21), qPrintable(rig.error));
    QCOMPARE(rig.ui->ComboPort->currentData(Qt::ToolTipRole).toString(), address);
    QSignalSpy lost(rig.window->comm(), &cComm::portLost);
    rig.ui->Command23->click(); // CLR
    rig.ui->Command58->click(); // identifier
    QTRY_VERIFY_WITH_TIMEOUT(rig.ui->random_ID->text() != QLatin1String(" "), 5000);
    QCOMPARE(rig.ui->random_ID->text(), QStringLiteral("6699"));
    // The monitor shows RTU frames, CRC included, whatever the transport.
    const QString request = GetHEXString(appendCrc(QByteArray::fromHex("010300210001")));
    const QString reply = GetHEXString(appendCrc(QByteArray::fromHex("0103021A2B")));
    QCOMPARE(rig.window->monitor()->text(),
             QStringLiteral(" 发送: \r\n") + request + QStringLiteral("\r\n接收: \r\n") + reply + QStringLiteral("\r\n"));
    QVERIFY(rig.messages.messages.isEmpty());

    // The gateway goes away: the window loses the port as it would an unplugged adapter.
    QVERIFY(sim->stop());
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 5000);
    QVERIFY(!rig.window->comm()->PortOpen());
    QVERIFY(rig.ui->cmdOpenPort->isEnabled());
}

void TestE2eNetwork::refusedConnectionIsALostPort()
{
    quint16 port = 0;
    {
        QTcpServer server; // a port this test held and let go
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        port = server.serverPort();
    }
    QVERIFY(QFile::link(QStringLiteral("tcp://127.0.0.1:%1").arg(port), env->portsDir() + "/COM22"));
    QVERIFY2(rig.open(22), qPrintable(rig.error)); // opening does not wait for the connection
    QSignalSpy lost(rig.window->comm(), &cComm::portLost);
    rig.ui->Command58->click();
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 5000);
    QVERIFY(!rig.window->comm()->PortOpen());
    QCOMPARE(rig.ui->random_ID->text(), QStringLiteral(" "));
}

// The gateway takes the request and then closes the connection, or resets it, before any reply:
// the monitor shows the request and one line that the port was lost, and nothing more.
void TestE2eNetwork::peerGoesWhileAwaitingReply_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("reset");
    QTest::newRow("Modbus TCP, closed") << "tcp" << false;
    QTest::newRow("Modbus TCP, reset") << "tcp" << true;
    QTest::newRow("RTU over TCP, closed") << "rtu+tcp" << false;
    QTest::newRow("RTU over TCP, reset") << "rtu+tcp" << true;
}

void TestE2eNetwork::peerGoesWhileAwaitingReply()
{
    QFETCH(QString, scheme);
    QFETCH(bool, reset);
    QTcpServer gateway;
    QVERIFY(gateway.listen(QHostAddress::LocalHost, 0));
    const QString address = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(gateway.serverPort());
    QVERIFY(QFile::link(address, env->portsDir() + "/COM23"));
    QVERIFY2(rig.open(23), qPrintable(rig.error));
    QSignalSpy lost(rig.window->comm(), &cComm::portLost);
    rig.ui->Command23->click(); // CLR
    rig.ui->Command58->click(); // identifier
    QTRY_VERIFY_WITH_TIMEOUT(gateway.hasPendingConnections(), 5000);
    QTcpSocket *peer = gateway.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(peer->bytesAvailable() > 0, 5000); // the request has arrived
    QVERIFY(rig.window->cycle()->noReplyTimer()->isActive());        // and the window waits
    if (reset) {
        // Closing with a zero linger time sends a reset instead of an orderly close.
        const linger hard{1, 0};
        QCOMPARE(::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    }
    peer->close();

    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 5000);
    QVERIFY(!rig.window->comm()->PortOpen());
    QVERIFY(rig.ui->cmdOpenPort->isEnabled());
    QVERIFY(rig.ui->ComboPort->isEnabled());
    QVERIFY(!rig.ui->cmdClosePort->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!rig.window->cycle()->noReplyTimer()->isActive(), 5000);
    const QString request = GetHEXString(appendCrc(QByteArray::fromHex("010300210001")));
    QCOMPARE(rig.window->monitor()->text(), QStringLiteral(" 发送: \r\n") + request + QStringLiteral("\r\n")
                                            + frmMain::portLostLine(QStringLiteral("COM23"), address)
                                            + QStringLiteral("\r\n"));
    QCOMPARE(lost.size(), 1);
    QVERIFY(rig.messages.messages.isEmpty());
}

KT22_TEST_MAIN(TestE2eNetwork)
#include "tst_e2e_network.moc"
