// Which device a port number names: links in the ports folder, then the system's serial devices.

#include "portholder.h"
#include "ptypair.h"
#include "serial/portmap.h"
#include "serial/portchoice.h"
#include "serial/portlayer.h"
#include "serial/qtseriallayer.h"
#include "testenv.h"
#include "testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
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
    void portChoice_data();
    void portChoice();
    void linksAndSystemDevices();
    void systemDevicesInPathOrder();
    void networkLinks();
    void atMostHundredPorts();
    void missingFolder();
    void configFolderFromEnvironment();
    void onlyLinkedPortsInTests();
    void consoleLists();
    void virtualConsoles_data();
    void virtualConsoles();
    void consolesAndLeftOutGetNoNumber();
    void matchesAny_data();
    void matchesAny();
    void excludeSetting();
    void busyByLockFile();
    void busyWhenHeldExclusively();
    void holderKeepsNothingElse();
    void openTarget();
};

// Writes `text` to `path`, creating its folder.
static bool writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

static PortMap::SystemFiles filesIn(const QString &root)
{
    PortMap::SystemFiles f;
    f.activeConsoles = root + "/sys/class/tty/console/active";
    f.consoles = root + "/proc/consoles";
    f.lockDirs = {root + "/run/lock", root + "/var/spool/locks"};
    return f;
}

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
    QCOMPARE(PortName::numberOf(name), number);
}

// A port as a user names it (kt22ctl --port, the window's list): the one reading of "COMn", held
// to the rule of link names, so that a name the ports folder would never give is refused, not
// read as another port.
void TestPortMap::portChoice_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");     // > 0: that port number
    QTest::addColumn<QString>("path");   // else a device path or an address, or (empty) refused
    QTest::addColumn<QString>("refusal"); // part of the reason given

    QTest::newRow("COM1") << "COM1" << 1 << "" << "";
    QTest::newRow("COM100") << "COM100" << 100 << "" << "";
    QTest::newRow("lower case") << "com3" << 3 << "" << "";
    QTest::newRow("number alone") << "3" << 3 << "" << "";
    QTest::newRow("space around") << " COM3 " << 3 << "" << "";
    QTest::newRow("leading zero") << "COM07" << 0 << "" << "no leading zero (COM7)";
    QTest::newRow("leading zeros, number alone") << "007" << 0 << "" << "no leading zero (COM7)";
    QTest::newRow("COM0") << "COM0" << 0 << "" << "run from COM1 to COM100";
    QTest::newRow("COM000") << "COM000" << 0 << "" << "run from COM1 to COM100";
    QTest::newRow("COM101") << "COM101" << 0 << "" << "run from COM1 to COM100";
    QTest::newRow("COM0101") << "COM0101" << 0 << "" << "run from COM1 to COM100";
    QTest::newRow("far too large") << "COM99999999999" << 0 << "" << "run from COM1 to COM100";
    QTest::newRow("no number") << "COM" << 0 << "" << "has no port number";
    QTest::newRow("empty") << "  " << 0 << "" << "no port";
    QTest::newRow("device path") << "/dev/ttyUSB0" << 0 << "/dev/ttyUSB0" << "";
    QTest::newRow("device name") << "ttyUSB0" << 0 << "ttyUSB0" << "";
    QTest::newRow("path of a COM-named file") << "./COM07" << 0 << "./COM07" << "";
    QTest::newRow("not a number") << "COMx" << 0 << "COMx" << "";
    QTest::newRow("full-width digit") << QStringLiteral("COM\uFF11") << 0 << QStringLiteral("COM\uFF11") << "";
    QTest::newRow("Modbus TCP") << "tcp://example.com:1502" << 0 << "tcp://example.com:1502" << "";
    QTest::newRow("Modbus TCP, port 502") << "tcp://example.com" << 0 << "tcp://example.com:502" << "";
    QTest::newRow("RTU over TCP") << "rtu+tcp://example.com:4001" << 0 << "rtu+tcp://example.com:4001" << "";
    QTest::newRow("address without host") << "tcp://" << 0 << "" << "not a whole network address";
    QTest::newRow("RTU over TCP without port") << "rtu+tcp://example.com" << 0 << "" << "not a whole network address";
}

void TestPortMap::portChoice()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QFETCH(QString, path);
    QFETCH(QString, refusal);
    QString why;
    const auto choice = PortChoice::parse(text, &why);
    QCOMPARE(choice.has_value(), refusal.isEmpty());
    if (!choice) {
        QVERIFY2(why.contains(refusal), qPrintable(why));
        QVERIFY2(why.contains(text.trimmed()), qPrintable(why)); // names what was given
        QCOMPARE(PortChoice::parse(text).has_value(), false);     // the same without a reason asked
        return;
    }
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(choice->number(), number);
    QCOMPARE(choice->path(), path);
    QCOMPARE(choice->name(), number > 0 ? PortName::of(number) : path);
    // A port number is the one the link of that name gives.
    if (number > 0)
        QCOMPARE(PortName::numberOf(choice->name()), number);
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

// The kernel's two console lists, read from files a test writes: every name, once, as a device of
// /dev; nothing that climbs out of the device folder; no files, no consoles.
void TestPortMap::consoleLists()
{
    QTemporaryDir tmp;
    const auto files = filesIn(tmp.path());
    QCOMPARE(PortMap::consoleDevices(files), QStringList());
    QVERIFY(writeFile(files.activeConsoles, "tty0 ttyS0\n"));
    QVERIFY(writeFile(files.consoles, "ttyS0                -W- (EC  p a)    4:64\n"
                                      "ttyUSB3              -W- (E   p  )  188:3\n"
                                      "../etc/passwd        -W- (E   p  )    1:1\n"));
    QCOMPARE(PortMap::consoleDevices(files), (QStringList{"/dev/tty0", "/dev/ttyS0", "/dev/ttyUSB3"}));
    // The standard files of a test are below its own folder.
    TestEnv env;
    QCOMPARE(PortMap::SystemFiles::standard().consoles, env.systemRoot() + "/proc/consoles");
    QVERIFY(env.setConsoles({"pts/7"}));
    QCOMPARE(PortMap::consoleDevices(), QStringList{"/dev/pts/7"});
}

void TestPortMap::virtualConsoles_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("console");
    QTest::newRow("tty0") << "/dev/tty0" << true;
    QTest::newRow("tty1") << "/dev/tty1" << true;
    QTest::newRow("tty63") << "/dev/tty63" << true;
    QTest::newRow("tty") << "/dev/tty" << true;
    QTest::newRow("console") << "/dev/console" << true;
    QTest::newRow("serial port") << "/dev/ttyS0" << false;
    QTest::newRow("USB adapter") << "/dev/ttyUSB0" << false;
    QTest::newRow("ACM") << "/dev/ttyACM0" << false;
    QTest::newRow("pseudo-terminal") << "/dev/pts/3" << false;
    QTest::newRow("name only alike") << "/dev/tty1x" << false;
    QTest::newRow("elsewhere") << "/tmp/tty1" << false;
}

void TestPortMap::virtualConsoles()
{
    QFETCH(QString, device);
    QFETCH(bool, console);
    QCOMPARE(PortMap::isVirtualConsole(device), console);
}

// The machine's serial console (here ttyS0) and the virtual consoles get no number, nor do the
// devices the user left out; a link names its device all the same, marked when it is a console.
void TestPortMap::consolesAndLeftOutGetNoNumber()
{
    QTemporaryDir tmp;
    const QString ports = tmp.path() + "/ports";
    QVERIFY(QDir().mkpath(ports));
    PtyPair a, b;
    QVERIFY(a.isValid() && b.isValid());
    QVERIFY(a.linkAs(ports, 5));
    QVERIFY(b.linkAs(ports, 9));
    const QStringList system{"/dev/ttyS0", "/dev/ttyS1", "/dev/tty1", "/dev/console", "/dev/ttyUSB0",
                             "/dev/ttyUSB1", "/dev/ttyACM0", "/dev/tty"};
    const Entries entries = PortMap::mapPorts(ports, system, {"/dev/ttyS0", a.slavePath()}, {"/dev/ttyUSB*"});
    QCOMPARE(show(entries), (QStringList{"1=/dev/ttyACM0", "2=/dev/ttyS1", "5=" + a.slavePath(), "9=" + b.slavePath()}));
    QList<bool> consoles;
    for (const auto &e : entries)
        consoles << e.console;
    QCOMPARE(consoles, (QList<bool>{false, false, true, false}));
    // Without the lists only the virtual consoles are left out.
    QCOMPARE(show(PortMap::mapPorts(QString(), system)),
             (QStringList{"1=/dev/ttyACM0", "2=/dev/ttyS0", "3=/dev/ttyS1", "4=/dev/ttyUSB0", "5=/dev/ttyUSB1"}));
}

void TestPortMap::matchesAny_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<bool>("matches");
    QTest::newRow("by number") << "/dev/ttyUSB0" << 3 << QStringList{"COM3"} << true;
    QTest::newRow("other number") << "/dev/ttyUSB0" << 4 << QStringList{"COM3"} << false;
    QTest::newRow("by path") << "/dev/ttyUSB0" << 1 << QStringList{"/dev/ttyUSB1", "/dev/ttyUSB0"} << true;
    QTest::newRow("wildcard") << "/dev/ttyS12" << 1 << QStringList{"/dev/ttyS*"} << true;
    QTest::newRow("wildcard stays in its folder") << "/dev/pts/3" << 1 << QStringList{"/dev/*3"} << false;
    QTest::newRow("one character") << "/dev/ttyS1" << 1 << QStringList{"/dev/ttyS?"} << true;
    QTest::newRow("no pattern") << "/dev/ttyS1" << 1 << QStringList{} << false;
    QTest::newRow("spaces around") << "/dev/ttyS1" << 1 << QStringList{" /dev/ttyS1 "} << true;
    QTest::newRow("network address") << "tcp://gw.example.com:502" << 7 << QStringList{"COM7"} << true;
}

void TestPortMap::matchesAny()
{
    QFETCH(QString, device);
    QFETCH(int, number);
    QFETCH(QStringList, patterns);
    QFETCH(bool, matches);
    QCOMPARE(PortMap::matchesAny(device, number, patterns), matches);
}

// ExcludePorts in the settings file: a list separated by commas, with or without quotes.
void TestPortMap::excludeSetting()
{
    TestEnv env;
    QCOMPARE(PortMap::excludedSetting(), QStringList());
    QVERIFY(writeFile(env.configHome() + "/kt22/kt22.conf", "[Config]\nExcludePorts=/dev/ttyS*, /dev/ttyUSB1\n"));
    QCOMPARE(PortMap::excludedSetting(), (QStringList{"/dev/ttyS*", "/dev/ttyUSB1"}));
    QVERIFY(writeFile(env.configHome() + "/kt22/kt22.conf", "[Config]\nExcludePorts=\"/dev/ttyACM0,/dev/ttyS0\"\n"));
    QCOMPARE(PortMap::excludedSetting(), (QStringList{"/dev/ttyACM0", "/dev/ttyS0"}));
}

// A lock file whose owner lives makes the device busy (both forms that serial programs write); one
// whose owner has ended is stale.
void TestPortMap::busyByLockFile()
{
    QTemporaryDir tmp;
    const auto files = filesIn(tmp.path());
    PtyPair pty;
    QVERIFY(pty.isValid());
    const QString name = QFileInfo(pty.slavePath()).fileName();
    const QString lockName = "LCK..pts_" + name; // /dev/pts/N
    QCOMPARE(PortMap::busyReason(pty.slavePath(), files), QString());

    PortHolder owner(pty.slavePath(), false); // a live process that does not take the device exclusively
    QVERIFY(owner.isHolding());
    QCOMPARE(PortMap::busyReason(pty.slavePath(), files), QString()); // merely open elsewhere: no lock

    QVERIFY(writeFile(files.lockDirs.at(0) + "/" + lockName, QByteArray::number(owner.pid()).rightJustified(10, ' ') + "\n"));
    QVERIFY(PortMap::busyReason(pty.slavePath(), files).contains(QString::number(owner.pid())));
    QVERIFY(QFile::remove(files.lockDirs.at(0) + "/" + lockName));
    // The form of QLockFile (pid, program, host), under the device's plain name, in another folder.
    QVERIFY(writeFile(files.lockDirs.at(1) + "/LCK.." + name, QByteArray::number(owner.pid()) + "\nholder\nhost\n"));
    QVERIFY(PortMap::busyReason(pty.slavePath(), files).startsWith("busy: held by process"));
    const qint64 gone = owner.pid();
    owner.release();
    QCOMPARE(PortMap::busyReason(pty.slavePath(), files), QString()); // stale: its owner has ended
    QVERIFY(writeFile(files.lockDirs.at(1) + "/LCK.." + name, "garbage\n"));
    QVERIFY(!PortMap::busyReason(pty.slavePath(), files).isEmpty()); // names nobody: taken as held
    Q_UNUSED(gone);
}

// A terminal that another process has taken exclusively is busy, for the super-user too, and the
// check leaves the holder's hold in place.
void TestPortMap::busyWhenHeldExclusively()
{
    QTemporaryDir tmp;
    const auto files = filesIn(tmp.path());
    PtyPair pty;
    QVERIFY(pty.isValid());
    {
        PortHolder holder(pty.slavePath());
        QVERIFY(holder.isHolding());
        QCOMPARE(PortMap::busyReason(pty.slavePath(), files), QStringLiteral("busy: held by another program"));
        QCOMPARE(PortMap::busyReason(pty.slavePath(), files), QStringLiteral("busy: held by another program"));
        // Qt's serial layer of this program refuses it without opening it.
        QtSerialLayer layer;
        QCOMPARE(layer.openDevice(1, pty.slavePath()), int(QtSerialLayer::Busy));
    }
    QCOMPARE(PortMap::busyReason(pty.slavePath(), files), QString());
    QtSerialLayer layer;
    QCOMPARE(layer.openDevice(1, pty.slavePath()), 0);
    layer.close(1);
}

// The other program of these tests holds its device and nothing of the test's: a terminal that the
// test closes while it holds goes at once (its number free, its other side hung up), and a program
// that the test starts meanwhile gets no end of its pipes.
void TestPortMap::holderKeepsNothingElse()
{
    PtyPair held;
    PtyPair other;
    QVERIFY(held.isValid() && other.isValid());
    PortHolder holder(held.slavePath());
    QVERIFY(holder.isHolding());
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(holder.pid());
    QStringList targets;
    for (const QString &fd : QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot))
        targets.append(QFile::symLinkTarget(fdDir + QLatin1Char('/') + fd));
    QVERIFY2(targets.contains(held.slavePath()), qPrintable(targets.join(QLatin1Char(' '))));
    QVERIFY2(!targets.contains(QStringLiteral("/dev/ptmx")), qPrintable(targets.join(QLatin1Char(' '))));
    // Of the other terminal, only the test's own master side is open anywhere.
    const QStringList otherHolders = PtyLock::holders(other.slavePath());
    QCOMPARE(otherHolders.size(), 1);
    QVERIFY2(otherHolders[0].startsWith(QStringLiteral("master side")) && otherHolders[0].contains(QStringLiteral("by pid %1 ").arg(::getpid())),
             qPrintable(otherHolders.join(QLatin1Char('\n'))));
    const QString heldBy = PtyLock::holders(held.slavePath()).join(QLatin1Char('\n'));
    QVERIFY2(heldBy.contains(QRegularExpression(QStringLiteral("device open as fd 5 \\(flags \\d+\\) by pid %1 ").arg(holder.pid()))), qPrintable(heldBy));

    // The holder's pipes (its descriptors 3 and 4) reach no program that the test starts.
    const auto linkText = [&fdDir](const char *fd) {
        char text[256] = {};
        const ssize_t n = ::readlink(QFile::encodeName(fdDir + QLatin1Char('/') + QLatin1String(fd)).constData(), text, sizeof text - 1);
        return n > 0 ? QString::fromLatin1(text, n) : QString();
    };
    const QString answerPipe = linkText("3");
    const QString stayPipe = linkText("4");
    QVERIFY2(answerPipe.startsWith(QLatin1String("pipe:")) && stayPipe.startsWith(QLatin1String("pipe:")), qPrintable(answerPipe + QLatin1Char(' ') + stayPipe));
    QProcess child;
    child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("ls -l /proc/$$/fd")});
    QVERIFY(child.waitForFinished(10000));
    const QString listing = QString::fromLocal8Bit(child.readAllStandardOutput());
    QVERIFY2(listing.contains(QStringLiteral(" 2 -> ")), qPrintable(listing)); // the listing was read
    QVERIFY2(!listing.contains(QStringLiteral("/dev/ptmx")), qPrintable(listing));
    for (const QString &pipe : {answerPipe, stayPipe})
        QVERIFY2(!listing.contains(pipe), qPrintable(pipe + QLatin1String(" in\n") + listing));

    holder.release(); // ends at once: no other process keeps its pipe's other end
}

KT22_TEST_GUILESS_MAIN(TestPortMap)
// The one way a port is opened (the window's ports and kt22ctl's --port alike): the target decides
// the layer; only a terminal line is opened as a device, and what is no serial port is told apart
// from what is not there.
void TestPortMap::openTarget()
{
    QTemporaryDir tmp;
    QFile plain(tmp.path() + "/plain");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    PtyPair pty;
    QVERIFY(pty.isValid());
    QVERIFY(QFile::link(pty.slavePath(), tmp.path() + "/by-id"));

    PortLayer layer;
    QCOMPARE(layer.openTarget(1, tmp.path() + "/nothing-here"), int(PortTableLayer::NoSuchPort));
    QCOMPARE(layer.openTarget(1, QString()), int(PortTableLayer::NoSuchPort));
    QCOMPARE(layer.openTarget(1, plain.fileName()), int(PortTableLayer::NotASerialDevice));
    QCOMPARE(layer.openTarget(1, tmp.path()), int(PortTableLayer::NotASerialDevice));
    QCOMPARE(layer.openTarget(1, "/dev/null"), int(PortTableLayer::NotASerialDevice));
    QCOMPARE(layer.openTarget(1, "tcp://"), int(PortTableLayer::NoSuchPort));
    QVERIFY(!layer.isNetwork(1));

    // A device through a link: opened as the device itself, by the serial layer.
    QCOMPARE(layer.openTarget(1, tmp.path() + "/by-id"), 0);
    QVERIFY(!layer.isNetwork(1));
    QCOMPARE(layer.openTarget(1, pty.slavePath()), int(PortTableLayer::AlreadyOpen));
    QCOMPARE(layer.write(1, "x"), qint64(1));
    layer.close(1);

    // An address goes to the network layer; opening makes no connection yet.
    QCOMPARE(layer.openTarget(2, "rtu+tcp://127.0.0.1:9"), 0);
    QVERIFY(layer.isNetwork(2));
    QVERIFY(!layer.network().isConnected(2));
    layer.close(2);
    QVERIFY(!layer.isNetwork(2));
}

#include "tst_portmap.moc"
