// Which device a port number names: links in the ports folder, then the system's serial devices.

#include "ptypair.h"
#include "serial/portmap.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using Entries = QList<PortMap::Entry>;

static QStringList show(const Entries &entries)
{
    QStringList out;
    for (const auto &e : entries)
        out << QStringLiteral("%1=%2").arg(e.number).arg(e.device);
    return out;
}

class TestPortMap : public QObject
{
    Q_OBJECT
private slots:
    void linkNames_data();
    void linkNames();
    void linksAndSystemDevices();
    void systemDevicesInPathOrder();
    void networkLinks();
    void atMostHundredPorts();
    void missingFolder();
    void configFolderFromEnvironment();
    void onlyLinkedPortsInTests();
};

void TestPortMap::linkNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::newRow("COM1") << "COM1" << 1;
    QTest::newRow("COM42") << "COM42" << 42;
    QTest::newRow("COM100") << "COM100" << 100;
    QTest::newRow("COM0") << "COM0" << -1;
    QTest::newRow("COM101") << "COM101" << -1;
    QTest::newRow("COM1000") << "COM1000" << -1;
    QTest::newRow("leading zero") << "COM07" << -1;
    QTest::newRow("lower case") << "com7" << -1;
    QTest::newRow("no number") << "COM" << -1;
    QTest::newRow("sign") << "COM-1" << -1;
    QTest::newRow("space") << "COM 1" << -1;
    QTest::newRow("suffix") << "COM1.bak" << -1;
    QTest::newRow("prefix") << "xCOM1" << -1;
    QTest::newRow("full-width digit") << QStringLiteral("COM\uFF11") << -1;
}

void TestPortMap::linkNames()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QCOMPARE(PortMap::numberOfName(name), number);
}

void TestPortMap::linksAndSystemDevices()
{
    QTemporaryDir tmp;
    const QString ports = tmp.path() + "/ports";
    QVERIFY(QDir().mkpath(ports));
    PtyPair a, b;
    QVERIFY(a.isValid() && b.isValid());
    auto link = [&](const QString &target, const QString &name) {
        QVERIFY2(QFile::link(target, ports + "/" + name), qPrintable(name));
    };
    QFile plain(tmp.path() + "/plain");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();

    link(b.slavePath(), "COM1");
    link(a.slavePath(), "COM3");
    link(tmp.path() + "/nothing-here", "COM4");   // dangling
    link(ports + "/COM6", "COM5");                // loop inside the folder
    link(ports + "/COM5", "COM6");
    link(tmp.path() + "/loop-x", "COM8");         // loop outside the folder
    QVERIFY(QFile::link(tmp.path() + "/loop-y", tmp.path() + "/loop-x"));
    QVERIFY(QFile::link(tmp.path() + "/loop-x", tmp.path() + "/loop-y"));
    link("COM3", "COM9");                         // a link to another entry
    link(plain.fileName(), "COM10");              // not a device
    link(tmp.path(), "COM11");                    // a folder
    QVERIFY(QFile::link(b.slavePath(), tmp.path() + "/by-id"));
    link(tmp.path() + "/by-id", "COM13");         // a chain through a stable name is followed
    link(a.slavePath(), "COM0");
    link(a.slavePath(), "COM101");
    link(a.slavePath(), "modem");
    QFile regular(ports + "/COM12");               // a file, not a link
    QVERIFY(regular.open(QIODevice::WriteOnly));
    regular.close();

    const QStringList system{b.slavePath(), "/dev/ttyFAKE1", "/dev/ttyFAKE0"};
    const Entries entries = PortMap::mapPorts(ports, system);
    // Every COMn link keeps its number from the system devices, even one that leads nowhere; the
    // device that COM1 already names is not listed twice.
    QCOMPARE(show(entries),
             (QStringList{"1=" + b.slavePath(), "2=/dev/ttyFAKE0", "3=" + a.slavePath(), "7=/dev/ttyFAKE1",
                          "13=" + b.slavePath()}));
}

void TestPortMap::systemDevicesInPathOrder()
{
    QTemporaryDir tmp;
    const QStringList system{"/dev/ttyUSB1", "/dev/ttyS0", "/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyS0"};
    QCOMPARE(show(PortMap::mapPorts(tmp.path() + "/ports", system)),
             (QStringList{"1=/dev/ttyACM0", "2=/dev/ttyS0", "3=/dev/ttyUSB0", "4=/dev/ttyUSB1"}));
}

// A link whose text is a network address names a network port; a link text that only looks like
// one is a dangling link (its number reserved, nothing mapped).
void TestPortMap::networkLinks()
{
    QTemporaryDir tmp;
    const QString ports = tmp.path() + "/ports";
    QVERIFY(QDir().mkpath(ports));
    const QList<QPair<QString, QString>> links{{"COM7", "rtu+tcp://127.0.0.1:4001"},
                                                {"COM2", "tcp://gw.example.com:502"},
                                                {"COM3", "tcp://127.0.0.1"},
                                                {"COM4", "udp://127.0.0.1:502"},
                                                {"COM5", "tcp://127.0.0.1:"}};
    for (const auto &[name, target] : links)
        QVERIFY2(QFile::link(target, ports + "/" + name), qPrintable(name));
    QCOMPARE(show(PortMap::mapPorts(ports, {"/dev/ttyUSB0"})),
             (QStringList{"1=/dev/ttyUSB0", "2=tcp://gw.example.com:502", "3=tcp://127.0.0.1:502",
                          "7=rtu+tcp://127.0.0.1:4001"})); // "tcp://HOST" alone is Modbus TCP's port 502
}

void TestPortMap::atMostHundredPorts()
{
    QTemporaryDir tmp;
    PtyPair pty;
    QVERIFY(pty.isValid());
    QVERIFY(pty.linkAs(tmp.path(), 50));
    QStringList system;
    for (int i = 0; i < 150; ++i)
        system << QStringLiteral("/dev/ttyX%1").arg(i, 3, 10, QLatin1Char('0'));
    const Entries entries = PortMap::mapPorts(tmp.path(), system);
    QCOMPARE(entries.size(), 100);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(entries[i].number, i + 1);
    QCOMPARE(entries[48].device, QStringLiteral("/dev/ttyX048"));
    QCOMPARE(entries[49].device, pty.slavePath());
    QCOMPARE(entries[50].device, QStringLiteral("/dev/ttyX049"));
    QCOMPARE(entries[99].device, QStringLiteral("/dev/ttyX098"));
}

void TestPortMap::missingFolder()
{
    QCOMPARE(PortMap::mapPorts(QStringLiteral("/nonexistent/kt22/ports"), {}).size(), 0);
    QCOMPARE(show(PortMap::mapPorts(QString(), {"/dev/ttyS4"})), QStringList{"1=/dev/ttyS4"});
}

void TestPortMap::configFolderFromEnvironment()
{
    TestEnv env;
    QCOMPARE(PortMap::portsDirectory(), env.configHome() + "/kt22/ports");
    PtyPair pty;
    QVERIFY(pty.isValid());
    QVERIFY(pty.linkAs(env.portsDir(), 42));
    QCOMPARE(PortMap::devicePath(42), pty.slavePath());
    bool listed = false;
    for (const auto &e : PortMap::entries())
        listed |= e.number == 42 && e.device == pty.slavePath();
    QVERIFY(listed);
    QCOMPARE(PortMap::devicePath(0), QString());
    QCOMPARE(PortMap::devicePath(101), QString());
    QCOMPARE(PortMap::devicePath(-3), QString());
}

void TestPortMap::onlyLinkedPortsInTests()
{
    // A test's port map holds exactly the links of its own folder: no number reaches a serial
    // device of the machine, whatever the system lists.
    TestEnv env;
    QCOMPARE(qgetenv("KT22_ONLY_LINKED_PORTS"), QByteArray("1"));
    QCOMPARE(PortMap::systemDevices(), QStringList());
    PtyPair a;
    PtyPair b;
    QVERIFY(a.isValid() && b.isValid());
    QVERIFY(a.linkAs(env.portsDir(), 3));
    QVERIFY(b.linkAs(env.portsDir(), 9));
    QCOMPARE(show(PortMap::entries()), (QStringList{"3=" + a.slavePath(), "9=" + b.slavePath()}));
    for (int n : {1, 2, 4, 8, 10, 100})
        QVERIFY2(PortMap::devicePath(n).isEmpty(), qPrintable(QStringLiteral("COM%1").arg(n)));
}

QTEST_GUILESS_MAIN(TestPortMap)
#include "tst_portmap.moc"
