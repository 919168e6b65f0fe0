// kt22ctl through serial device servers: Modbus TCP and RTU over TCP against kt22-sim on loopback,
// named on the command line or by a link in the ports folder, and against a misbehaving gateway
// that the test plays itself on 127.0.0.1.

#include "ctlrun.h"
#include "buildpath.h"
#include "hexbytes.h"
#include "simprocess.h"
#include "testenv.h"
#include "testmain.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

using Run = CtlRun;

Run ctlServing(const QStringList &args)
{
    // This process's event loop keeps serving meanwhile: the fake gateway lives here.
    return runCtl(buildPath(KT22CTL_PATH), args, CtlWait::ServingEvents);
}

// A gateway on 127.0.0.1 that answers each whole Modbus TCP request (12 bytes for a read) with
// whatever `reply` makes of it; an empty answer closes the connection.
class FakeGateway : public QObject
{
public:
    using ReplyFn = std::function<QByteArray(const QByteArray &request)>;
    explicit FakeGateway(ReplyFn reply) : m_reply(std::move(reply))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_buffer += s->readAll();
                    if (m_buffer.size() < 12)
                        return;
                    const QByteArray request = m_buffer.left(12);
                    m_buffer.remove(0, 12);
                    ++requests;
                    const QByteArray answer = m_reply(request);
                    if (answer.isEmpty())
                        s->abort();
                    else
                        s->write(answer);
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    int requests = 0;

private:
    ReplyFn m_reply;
    QTcpServer m_server;
    QByteArray m_buffer;
};

} // namespace

class TestKt22ctlNet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void setThenGet_data();
    void setThenGet();
    void lineSettingsAreIgnored();
    void ports();
    void scan();
    void badAddressIsAUsageError_data();
    void badAddressIsAUsageError();
    void tcpWithoutPortMeans502();
    void refusedConnection();
    void withoutItsNetworkLayer();
    void plainSerialServerBySocat();
    void faultyGateway_data();
    void faultyGateway();

private:
    TestEnv env;
    SimProcess sim;
};

void TestKt22ctlNet::initTestCase()
{
    QVERIFY2(sim.start({"--tcp", "0", "--rtu-tcp", "0"}), qPrintable(sim.errorText()));
    QVERIFY(QDir().mkpath(env.portsDir()));
    QVERIFY(QFile::link(sim.networkAddress("tcp"), env.portsDir() + "/COM7"));
    QVERIFY(QFile::link(sim.networkAddress("rtu+tcp"), env.portsDir() + "/COM8"));
}

void TestKt22ctlNet::setThenGet_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("value");
    QTest::newRow("tcp address") << sim.networkAddress("tcp") << "5V";
    QTest::newRow("rtu+tcp address") << sim.networkAddress("rtu+tcp") << "2.5V";
    QTest::newRow("tcp link COM7") << "COM7" << "7.5V";
    QTest::newRow("rtu+tcp link COM8") << "COM8" << "1.25V";
}

void TestKt22ctlNet::setThenGet()
{
    QFETCH(QString, port);
    QFETCH(QString, value);
    const Run s = ctlServing({"--port", port, "--station", "1", "set", "output", "2", value});
    QVERIFY2(s.code == 0, qPrintable(describe(s)));
    // Read back through the other kind: one module behind both.
    const QString other = port.startsWith("tcp") || port == "COM7" ? sim.networkAddress("rtu+tcp") : sim.networkAddress("tcp");
    const Run g = ctlServing({"--port", other, "--station", "1", "get", "output", "2", "--unit", "V"});
    QVERIFY2(g.code == 0, qPrintable(describe(g)));
    QCOMPARE(g.out.trimmed().toDouble(), value.chopped(1).toDouble());
}

void TestKt22ctlNet::lineSettingsAreIgnored()
{
    const Run r = ctlServing({"--port", sim.networkAddress("tcp"), "--baud", "1200", "--parity", "even", "--stop", "2", "get", "id"});
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(r.out, QStringLiteral("6699\n"));
}

void TestKt22ctlNet::ports()
{
    const Run r = ctlServing({"ports", "--json"});
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QMap<QString, QJsonObject> byPort;
    for (const QString &line : r.out.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        byPort.insert(o.value("port").toString(), o);
    }
    QCOMPARE(byPort.value("COM7").value("device").toString(), sim.networkAddress("tcp"));
    QCOMPARE(byPort.value("COM7").value("opens").toBool(), true);
    QCOMPARE(byPort.value("COM7").value("network").toBool(), true);
    QCOMPARE(byPort.value("COM8").value("device").toString(), sim.networkAddress("rtu+tcp"));
    QCOMPARE(byPort.value("COM8").value("opens").toBool(), true);
}

void TestKt22ctlNet::scan()
{
    // A network link finds the module once, at no rate (the line is the gateway's). Only the test's
    // own links are scanned, never a serial device of the machine.
    const QList<QPair<QString, QString>> ports{{"COM7", sim.networkAddress("tcp")}, {"COM8", sim.networkAddress("rtu+tcp")}};
    for (const auto &[port, address] : ports) {
        const Run r = ctlServing({"scan", "--port", port, "--json", "--rates", "9600,19200"});
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        const QJsonObject o = QJsonDocument::fromJson(lines.first().toUtf8()).object();
        QCOMPARE(o.value("port").toString(), port);
        QCOMPARE(o.value("device").toString(), address);
        QCOMPARE(o.value("network").toBool(), true);
        QCOMPARE(o.value("station").toInt(), 1);
        QCOMPARE(o.value("identifier").toInt(), 6699);
        QVERIFY(!o.contains("baudRate"));
    }
}

void TestKt22ctlNet::badAddressIsAUsageError_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("colon without a port number") << "tcp://127.0.0.1:";
    QTest::newRow("RTU over TCP has no default port") << "rtu+tcp://127.0.0.1";
    QTest::newRow("port 0") << "rtu+tcp://127.0.0.1:0";
    QTest::newRow("a path") << "tcp://127.0.0.1:502/x";
}

void TestKt22ctlNet::badAddressIsAUsageError()
{
    QFETCH(QString, port);
    const Run r = ctlServing({"--port", port, "get", "id"});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("network address"), qPrintable(r.err));
}

void TestKt22ctlNet::tcpWithoutPortMeans502()
{
    // Modbus TCP's own port when the address names none: the connection goes there.
    const Run r = ctlServing({"--port", "tcp://127.0.0.1", "--timeout", "200", "--retries", "0", "get", "id"});
    QVERIFY(r.code == 0 || r.code == 2 || r.code == 3); // whatever listens on 502 here, if anything
    if (r.code != 0)
        QVERIFY2(r.err.contains("tcp://127.0.0.1:502"), qPrintable(describe(r)));
}

void TestKt22ctlNet::refusedConnection()
{
    // A port this test held and let go: nobody listens there now.
    quint16 port = 0;
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        port = server.serverPort();
    }
    for (const QString &scheme : {QStringLiteral("tcp"), QStringLiteral("rtu+tcp")}) {
        const Run r = ctlServing({"--port", QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port), "get", "id"});
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("refused the connection"), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }
}

// kt22ctl loads its network layer from beside itself (or its library folder) when it opens a network
// port. A program copied away from it says so, sends nothing and does not take a value from anywhere.
void TestKt22ctlNet::withoutItsNetworkLayer()
{
#ifndef Q_OS_LINUX
    QSKIP("the network layer is linked into the program here");
#else
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString lonely = dir.filePath(QStringLiteral("kt22ctl"));
    QVERIFY(QFile::copy(buildPath(KT22CTL_PATH), lonely));
    FakeGateway gateway([](const QByteArray &) { return QByteArray("\x00\x01\x00\x00\x00\x05\x01\x03\x02\x00\x07", 11); });
    const Run r = runCtl(lonely, {"--port", QStringLiteral("tcp://127.0.0.1:%1").arg(gateway.port()), "get", "id"},
                         CtlWait::ServingEvents);
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains("the network layer could not be loaded"), qPrintable(describe(r)));
    QVERIFY(r.out.isEmpty());
    QCOMPARE(gateway.requests, 0);
#endif
}

// A plain serial server passes the line's bytes to a TCP connection: socat bridging a TCP port to
// the simulator's pseudo-terminal is one. RTU over TCP reaches the module through it.
// Each kt22ctl run gets a bridge of its own that serves one connection and then ends, so that no
// bridge process of an earlier connection is left reading the line when the next reply comes.
void TestKt22ctlNet::plainSerialServerBySocat()
{
    const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
    QVERIFY2(!socat.isEmpty(), "socat is installed by scripts/install-deps.sh");

    const auto throughBridge = [&](const QStringList &command, Run &run) {
        quint16 port = 0;
        {
            QTcpServer server; // a free port for socat, taken and let go by this test
            QVERIFY(server.listen(QHostAddress::LocalHost, 0));
            port = server.serverPort();
        }
        QProcess bridge;
        bridge.start(socat, {"-d", "-d", QStringLiteral("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr").arg(port),
                             QStringLiteral("FILE:%1,raw,echo=0").arg(sim.devicePath())});
        QVERIFY(bridge.waitForStarted());
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT((log += bridge.readAllStandardError()).contains("listening on"), 10000);
        const QString address = QStringLiteral("rtu+tcp://127.0.0.1:%1").arg(port);
        run = ctlServing(QStringList{"--port", address, "--station", "1"} + command);
        // The connection has closed: the bridge ends by itself and lets go of the line.
        QVERIFY2(bridge.waitForFinished(10000), log.constData());
    };

    Run set;
    throughBridge({"set", "output", "3", "4V"}, set);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(set.code == 0, qPrintable(describe(set)));
    QVERIFY2(sim.logLines().contains(QStringLiteral("01 06 01 A6 06 40 6A 45")), qPrintable(sim.logLines().join('\n')));
    Run get;
    throughBridge({"get", "output", "3"}, get);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(get.code == 0, qPrintable(describe(get)));
    QCOMPARE(get.out, QStringLiteral("1600\n"));
}

void TestKt22ctlNet::faultyGateway_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("closes mid-request") << 0 << 2 << "closed the connection";
    QTest::newRow("wrong transaction id") << 1 << 3 << "no reply";
    QTest::newRow("length zero") << 2 << 2 << "Modbus TCP length of 0";
    QTest::newRow("wrong protocol id") << 3 << 2 << "protocol id 7";
    QTest::newRow("length shorter than the reply") << 4 << 4 << "bad reply";
    QTest::newRow("good reply") << 5 << 0 << "";
}

void TestKt22ctlNet::faultyGateway()
{
    QFETCH(int, fault);
    QFETCH(int, code);
    QFETCH(QString, message);
    FakeGateway gateway([fault](const QByteArray &request) {
        const QByteArray id = request.left(2);
        const QByteArray unit = request.mid(6, 1);
        switch (fault) {
        case 0: return QByteArray();
        case 1: return QByteArray(1, char(id.at(0) ^ 0x40)) + id.mid(1) + hex("00 00 00 05") + unit + hex("03 02 1A 2B");
        case 2: return id + hex("00 00 00 00");
        case 3: return id + hex("00 07 00 05") + unit + hex("03 02 1A 2B");
        case 4: return id + hex("00 00 00 04") + unit + hex("03 02 1A 2B");
        default: return id + hex("00 00 00 05") + unit + hex("03 02 1A 2B");
        }
    });
    const Run r = ctlServing({"--port", QStringLiteral("tcp://127.0.0.1:%1").arg(gateway.port()), "--timeout", "300",
                       "--retries", "0", "get", "id"});
    QVERIFY2(r.code == code, qPrintable(describe(r)));
    QVERIFY(gateway.requests >= 1);
    if (code == 0) {
        QCOMPARE(r.out, QStringLiteral("6699\n")); // 1A2B hex
    } else {
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }
}

KT22_TEST_GUILESS_MAIN(TestKt22ctlNet)
#include "tst_kt22ctl_net.moc"
