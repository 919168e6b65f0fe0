// kt22-sim end to end: the real program on a pseudo-terminal, driven by mbpoll (an independent
// Modbus master) and by raw reads and writes on the line.

#include "buildpath.h"
#include "codec/crc16.h"
#include "codec/hextext.h"
#include "hexbytes.h"
#include "serial/portmap.h"
#include "simprocess.h"
#include "testenv.h"
#include "testmain.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// How long the tests wait for an answer that must not come.
constexpr int NoAnswerMs = 300;

// The master's end of the line: the slave side of the simulator's terminal, opened raw.
class RawLine
{
public:
    ~RawLine() { close(); }

    bool open(const QString &path, speed_t speed = B9600, bool twoStopBits = false)
    {
        close();
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return m_fd >= 0 && setLine(speed, twoStopBits) && ::tcflush(m_fd, TCIOFLUSH) == 0;
    }

    bool setLine(speed_t speed, bool twoStopBits = false)
    {
        termios tio = {};
        if (::tcgetattr(m_fd, &tio) != 0)
            return false;
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, speed);
        tio.c_cflag |= CLOCAL | CREAD;
        if (twoStopBits)
            tio.c_cflag |= CSTOPB;
        else
            tio.c_cflag &= ~CSTOPB;
        return ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    bool send(const QByteArray &bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // What arrives until `count` bytes are there or `timeoutMs` have passed.
    QByteArray read(int count, int timeoutMs)
    {
        QByteArray got;
        QElapsedTimer clock;
        clock.start();
        while (got.size() < count) {
            const int left = timeoutMs - int(clock.elapsed());
            if (left <= 0 || !waitReadable(left))
                break;
            got += readAvailable();
        }
        return got;
    }

    // Blocks until a byte can be read, up to `timeoutMs`.
    bool waitReadable(int timeoutMs)
    {
        pollfd p = {m_fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
    }

    QByteArray readAvailable()
    {
        QByteArray got;
        char buffer[512];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0)
            got.append(buffer, n);
        return got;
    }

    // Sends a request and returns the reply (up to `replySize` bytes within a second).
    // Sends `request` and reads until `replySize` bytes have come. The bound only ends a wait for a
    // reply that will come (a loaded machine may deschedule the simulator for a second); where the
    // point is that nothing comes, the caller gives the silence it waits out.
    QByteArray ask(const QByteArray &request, int replySize, int timeoutMs = 10000)
    {
        if (!send(request))
            return QByteArray();
        return read(replySize, timeoutMs);
    }

private:
    int m_fd = -1;
};

bool soundFrame(const QByteArray &reply)
{
    return CheckCRC(reply, reply.size());
}

const QByteArray readIdRequest = frame("010300210001");
const QString readIdHex = QStringLiteral("01 03 00 21 00 01 D4 00");
} // namespace

class TestSimE2E : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void fixtureRunsThisBuildsSimulator();
    void mbpollReadsIdentifier();
    void mbpollWriteIsReadBack();
    void lineSettings_data();
    void lineSettings();
    void portLinkMadeAndRemoved();
    void portLinkAlreadyTaken_data();
    void portLinkAlreadyTaken();
    void endingRemovesLinks_data();
    void endingRemovesLinks();
    void probeAnswered();
    void logHoldsEveryFrame();
    void resyncAfterGarbageAndReopen();
    void badCrcEvery();
    void splitReply();
    void silent();
    void delayedReply();
    void broadcastWritesUnanswered();
    void severalModulesOnOneLine();
    void everyReplyTwice();
    void lineOptionsRefused_data();
    void lineOptionsRefused();
    void restartChangesSpeed();
    void resetWithinWindow();
    void exclusiveFlagGoesWithTheLastClose();
    void saysParityIsNotCarried();

private:
    // mbpoll against `device`; returns its exit code and fills `output`.
    int mbpoll(const QStringList &args, QString &output);
    QTemporaryDir m_dir;
    std::unique_ptr<TestEnv> m_env;
};

void TestSimE2E::init()
{
    // A fresh configuration folder per test; the previous one restores the variable first.
    m_env.reset();
    m_env = std::make_unique<TestEnv>();
}

int TestSimE2E::mbpoll(const QStringList &args, QString &output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("mbpoll"), QStringList{"-m", "rtu", "-P", "none", "-1"} + args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The fixture finds the simulator by itself (one library serves tests and benchmarks at several
// depths): it must be this build's, the one the test's own build settings name.
void TestSimE2E::fixtureRunsThisBuildsSimulator()
{
    const QFileInfo found(SimProcess::program());
    QVERIFY2(found.isExecutable(), qPrintable(found.filePath()));
    QCOMPARE(found.canonicalFilePath(), QFileInfo(buildPath(KT22_SIM_PATH)).canonicalFilePath());
}

void TestSimE2E::mbpollReadsIdentifier()
{
    const QString link = m_dir.filePath("kt22-a");
    SimProcess sim;
    QVERIFY2(sim.start({"--link", link, "--station", "1"}), qPrintable(sim.errorText()));
    QCOMPARE(sim.station(), 1);
    QCOMPARE(sim.baud(), 9600);
    QCOMPARE(sim.comPort(), 0);
    QCOMPARE(QFileInfo(link).symLinkTarget(), sim.devicePath());

    QString out;
    QCOMPARE(mbpoll({"-b", "9600", "-a", "1", "-r", "34", "-c", "1", link}, out), 0);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\[34\\]:\\s+(\\d+)")).match(out);
    QVERIFY2(m.hasMatch(), qPrintable(out));
    QCOMPARE(m.captured(1).toInt(), 0x1A2B);
    QCOMPARE(sim.logLines(), QStringList{readIdHex});
    QVERIFY(sim.stop());
}

void TestSimE2E::mbpollWriteIsReadBack()
{
    const QString link = m_dir.filePath("kt22-b");
    SimProcess sim;
    QVERIFY2(sim.start({"--link", link, "--station", "9"}), qPrintable(sim.errorText()));
    QString out;
    // Power-on value of CH2 (register 0x01F5, 1-based 502).
    QCOMPARE(mbpoll({"-b", "9600", "-a", "9", "-r", "502", link, "2000"}, out), 0);
    QCOMPARE(mbpoll({"-b", "9600", "-a", "9", "-r", "502", "-c", "1", link}, out), 0);
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral("\\[502\\]:\\s+2000"))), qPrintable(out));
    QCOMPARE(sim.logLines(), (QStringList{GetHEXString(frame("090601F507D0")), GetHEXString(frame("090301F50001"))}));
}

void TestSimE2E::lineSettings_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("line");
    QTest::addColumn<bool>("answered");

    QTest::newRow("same speed") << QStringList{} << QStringList{"-b", "9600"} << true;
    QTest::newRow("wrong speed") << QStringList{} << QStringList{"-b", "19200"} << false;
    QTest::newRow("wrong speed, any baud") << QStringList{"--any-baud"} << QStringList{"-b", "19200"} << true;
    QTest::newRow("module at 19200") << QStringList{"--baud", "19200"} << QStringList{"-b", "19200"} << true;
    QTest::newRow("module at 19200, master at 9600") << QStringList{"--baud", "19200"} << QStringList{"-b", "9600"} << false;
    QTest::newRow("two stop bits") << QStringList{} << QStringList{"-b", "9600", "-s", "2"} << false;
    QTest::newRow("two stop bits, any baud") << QStringList{"--any-baud"} << QStringList{"-b", "9600", "-s", "2"} << true;
}

void TestSimE2E::lineSettings()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, line);
    QFETCH(bool, answered);

    const QString link = m_dir.filePath("kt22-line");
    SimProcess sim;
    QVERIFY2(sim.start(simArgs + QStringList{"--link", link}), qPrintable(sim.errorText()));
    QString out;
    const int code = mbpoll(line + QStringList{"-o", "0.3", "-a", "1", "-r", "34", link}, out);
    QCOMPARE(code == 0 && out.contains("[34]:"), answered);
    // Heard or not, the frame is in the log.
    QCOMPARE(sim.logLines(), QStringList{readIdHex});
}

void TestSimE2E::portLinkMadeAndRemoved()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--port", "7"}), qPrintable(sim.errorText()));
    QCOMPARE(sim.comPort(), 7);
    const QString com = m_env->portsDir() + "/COM7";
    QVERIFY(QFileInfo(com).isSymLink());
    QCOMPARE(QFileInfo(com).symLinkTarget(), sim.devicePath());
    // The tool finds it under its number.
    QCOMPARE(PortMap::devicePath(7), sim.devicePath());

    RawLine line;
    QVERIFY(line.open(com));
    QVERIFY(soundFrame(line.ask(readIdRequest, 7)));
    QVERIFY(sim.stop());
    QVERIFY(!QFileInfo(com).isSymLink());
    QVERIFY(PortMap::devicePath(7) != sim.devicePath());
}

void TestSimE2E::portLinkAlreadyTaken_data()
{
    QTest::addColumn<QString>("target"); // what COM8 links to before the start
    QTest::addColumn<bool>("starts");

    QTest::newRow("link to a live device") << "/dev/null" << false;
    QTest::newRow("stale link of a killed simulator") << "/dev/pts/does-not-exist" << true;
}

void TestSimE2E::portLinkAlreadyTaken()
{
    QFETCH(QString, target);
    QFETCH(bool, starts);

    const QString com = m_env->portsDir() + "/COM8";
    QVERIFY(QFile::link(target, com));
    SimProcess sim;
    QCOMPARE(sim.start({"--port", "8"}), starts);
    if (starts) {
        QCOMPARE(QFileInfo(com).symLinkTarget(), sim.devicePath());
        QVERIFY(sim.stop());
        QVERIFY(!QFileInfo(com).isSymLink());
    } else {
        QVERIFY2(sim.stderrText().contains("COM8"), qPrintable(sim.stderrText()));
        QVERIFY(!sim.isRunning());
        QCOMPARE(sim.exitCode(), 1);
        QCOMPARE(QFileInfo(com).symLinkTarget(), target);
    }
}

void TestSimE2E::endingRemovesLinks_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("removed");

    QTest::newRow("SIGTERM") << int(SIGTERM) << true;
    QTest::newRow("SIGINT") << int(SIGINT) << true;
    QTest::newRow("SIGHUP") << int(SIGHUP) << true;
    // Killed outright, as when an adapter is pulled: the links stay behind (and are replaced as
    // stale by the next simulator).
    QTest::newRow("SIGKILL") << int(SIGKILL) << false;
}

void TestSimE2E::endingRemovesLinks()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, removed);

    const QString link = m_dir.filePath("kt22-sig");
    SimProcess sim;
    QVERIFY2(sim.start({"--port", "9", "--link", link}), qPrintable(sim.errorText()));
    const QString com = m_env->portsDir() + "/COM9";
    QVERIFY(QFileInfo(com).isSymLink());
    QVERIFY(QFileInfo(link).isSymLink());
    if (signalNumber == SIGKILL) {
        sim.kill();
    } else {
        QVERIFY(sim.signal(signalNumber));
        QVERIFY(sim.waitForEnd());
        QCOMPARE(sim.exitCode(), 0);
    }
    QCOMPARE(!QFileInfo(com).isSymLink(), removed);
    QCOMPARE(!QFileInfo(link).isSymLink(), removed);
    if (!removed) {
        QFile::remove(link);
        // The link names the killed simulator's terminal /dev/pts/N, which the system may already
        // have handed to any other process of a busy machine; the link is then no longer stale and
        // the next simulator rightly refuses it. Point it at a device that nothing creates, so that
        // it stays what this case is about: a link whose device has gone.
        QVERIFY(QFile::remove(com));
        QVERIFY(QFile::link(m_dir.filePath("unplugged-device"), com));
        SimProcess next;
        QVERIFY2(next.start({"--port", "9"}), qPrintable(next.errorText()));
        QCOMPARE(QFileInfo(com).symLinkTarget(), next.devicePath());
    }
}

void TestSimE2E::probeAnswered()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--station", "17"}), qPrintable(sim.errorText()));
    RawLine line;
    QVERIFY(line.open(sim.devicePath()));
    const QByteArray reply = line.ask(QByteArray::fromHex("0003000000058418"), 15);
    QCOMPARE(reply.size(), 15);
    QVERIFY(soundFrame(reply));
    QCOMPARE(GetHEXString(reply.left(3)), QStringLiteral("11 03 0A"));
}

void TestSimE2E::logHoldsEveryFrame()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    RawLine line;
    QVERIFY(line.open(sim.devicePath()));
    QByteArray badCrc = readIdRequest;
    badCrc[7] = char(badCrc[7] ^ 0x0F);
    const QList<QByteArray> sent = {frame("020300210001"), badCrc, QByteArray::fromHex("55AA55"), readIdRequest};
    for (qsizetype i = 0; i < sent.size(); ++i) {
        QVERIFY(line.send(sent[i]));
        // The next goes out once the simulator has taken this one as a frame of its own.
        QTRY_COMPARE(sim.logLines().size(), i + 1);
    }
    // Only the last one is answered, and only once.
    const QByteArray replies = line.read(14, 500);
    QCOMPARE(GetHEXString(replies), GetHEXString(frame("0103021A2B")));
    QStringList expected;
    for (const QByteArray &f : sent)
        expected << GetHEXString(f);
    QTRY_COMPARE(sim.logLines(), expected);
}

void TestSimE2E::resyncAfterGarbageAndReopen()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    RawLine line;
    QVERIFY(line.open(sim.devicePath()));
    // Garbage that looks like the start of a request, then silence, then a request.
    QVERIFY(line.send(QByteArray::fromHex("0103002100")));
    QTRY_COMPARE(sim.logLines().size(), 1); // taken as a frame of its own
    QVERIFY(soundFrame(line.ask(readIdRequest, 7)));
    // The tool closes and opens the port again: the line is still there.
    line.close();
    QVERIFY(line.open(sim.devicePath()));
    QVERIFY(soundFrame(line.ask(readIdRequest, 7)));
    // Requests back to back in one write are both answered.
    QCOMPARE(line.ask(readIdRequest + readIdRequest, 14).size(), 14);
}

void TestSimE2E::badCrcEvery()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--bad-crc-every", "2"}), qPrintable(sim.errorText()));
    RawLine line;
    QVERIFY(line.open(sim.devicePath()));
    QList<bool> sound;
    for (int i = 0; i < 4; ++i) {
        const QByteArray reply = line.ask(readIdRequest, 7);
        QCOMPARE(reply.size(), 7);
        QCOMPARE(GetHEXString(reply.left(5)), QStringLiteral("01 03 02 1A 2B"));
        sound << soundFrame(reply);
    }
    QCOMPARE(sound, (QList<bool>{true, false, true, false}));
}

void TestSimE2E::splitReply()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--split-ms", "300"}), qPrintable(sim.errorText()));
    RawLine line;
    QVERIFY(line.open(sim.devicePath()));
    QVERIFY(line.send(readIdRequest));
    QVERIFY(line.waitReadable(2000));
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    const QByteArray first = line.readAvailable();
    QVERIFY2(first.size() > 0 && first.size() < 7, qPrintable(GetHEXString(first)));
    const QByteArray rest = line.read(7 - int(first.size()), 2000);
    // The rest cannot come before the pause (less the scheduling slack of the first read).
    QVERIFY2(sinceFirst.elapsed() >= 250, qPrintable(QString::number(sinceFirst.elapsed())));
    QVERIFY(soundFrame(first + rest));
    QCOMPARE((first + rest).size(), 7);
}

void TestSimE2E::silent()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--silent"}), qPrintable(sim.errorText()));
    RawLine line;
    QVERIFY(line.open(sim.devicePath()));
    QVERIFY(line.send(readIdRequest));
    QVERIFY(line.read(1, NoAnswerMs).isEmpty());
    QTRY_COMPARE(sim.logLines(), QStringList{readIdHex});
}

void TestSimE2E::delayedReply()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--delay-ms", "400"}), qPrintable(sim.errorText()));
    RawLine line;
    QVERIFY(line.open(sim.devicePath()));
    QElapsedTimer sinceRequest;
    sinceRequest.start();
    QVERIFY(line.send(readIdRequest));
    const QByteArray reply = line.read(7, 3000);
    // Not before the delay. The two processes count whole milliseconds on clocks of their own, so the
    // bound keeps a few of them in hand; an undelayed reply comes within a few milliseconds.
    QVERIFY2(sinceRequest.elapsed() >= 390, qPrintable(QString::number(sinceRequest.elapsed())));
    QVERIFY(soundFrame(reply));
    QCOMPARE(GetHEXString(reply.left(5)), QStringLiteral("01 03 02 1A 2B"));
}

void TestSimE2E::broadcastWritesUnanswered()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--broadcast-silent"}), qPrintable(sim.errorText()));
    RawLine line;
    QVERIFY(line.open(sim.devicePath()));
    // A write to station 0 lands but is not answered ...
    QVERIFY(line.ask(frame("000601A407D0"), 1, 1000).isEmpty());
    // ... reads to station 0 and writes to the module's own station still are.
    QCOMPARE(GetHEXString(line.ask(frame("000301A40001"), 7).left(5)), QStringLiteral("01 03 02 07 D0"));
    const QByteArray write = frame("010601A40064");
    QCOMPARE(line.ask(write, 8), write);
}

// --stations: each module answers its own address with its own identifier; a shared address and
// station 0 are answered by every module that has it, one reply after the other.
void TestSimE2E::severalModulesOnOneLine()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--stations", "3,7,7"}), qPrintable(sim.errorText()));
    QVERIFY2(sim.startLine().contains(QLatin1String(" station 3,7,7 9600 baud")), qPrintable(sim.startLine()));
    RawLine line;
    QVERIFY(line.open(sim.devicePath()));
    QCOMPARE(GetHEXString(line.ask(frame("030300210001"), 7).left(5)), QStringLiteral("03 03 02 1A 2B"));
    QVERIFY(line.read(1, NoAnswerMs).isEmpty());
    const QByteArray two = line.ask(frame("070300210001"), 14);
    QCOMPARE(two.size(), 14);
    QCOMPARE(GetHEXString(two.left(5)), QStringLiteral("07 03 02 1A 2C"));
    QCOMPARE(GetHEXString(two.mid(7, 5)), QStringLiteral("07 03 02 1A 2D"));
    const QByteArray all = line.ask(frame("000300210001"), 21);
    QCOMPARE(all.size(), 21);
    QVERIFY(soundFrame(all.left(7)) && soundFrame(all.mid(7, 7)) && soundFrame(all.mid(14)));
    QVERIFY(line.read(1, NoAnswerMs).isEmpty());
}

// --echo-twice-ms: the same reply once more, that long after the first.
void TestSimE2E::everyReplyTwice()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--echo-twice-ms", "300"}), qPrintable(sim.errorText()));
    RawLine line;
    QVERIFY(line.open(sim.devicePath()));
    const QByteArray first = line.ask(readIdRequest, 7);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    QVERIFY(soundFrame(first));
    const QByteArray second = line.read(7, 3000);
    QVERIFY2(sinceFirst.elapsed() >= 250, qPrintable(QString::number(sinceFirst.elapsed())));
    QCOMPARE(second, first);
    QVERIFY(line.read(1, NoAnswerMs).isEmpty());
}

void TestSimE2E::lineOptionsRefused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("station 0") << QStringList{"--stations", "3,0"};
    QTest::newRow("not a number") << QStringList{"--stations", "3,x"};
    QTest::newRow("both") << QStringList{"--station", "2", "--stations", "3,4"};
    QTest::newRow("echo too late") << QStringList{"--echo-twice-ms", "70000"};
}

void TestSimE2E::lineOptionsRefused()
{
    QFETCH(QStringList, arguments);
    SimProcess sim;
    QVERIFY(!sim.start(arguments));
    QVERIFY(sim.waitForEnd());
    QCOMPARE(sim.exitCode(), 2);
}

void TestSimE2E::restartChangesSpeed()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    RawLine line;
    QVERIFY(line.open(sim.devicePath()));
    const QByteArray setBaud = frame("0106001F0006");
    QCOMPARE(line.ask(setBaud, 8), setBaud);
    // Stored only: still 9600.
    QVERIFY(soundFrame(line.ask(readIdRequest, 7)));
    const QByteArray restart = frame("0106002555AA");
    QCOMPARE(line.ask(restart, 8), restart);
    QVERIFY(line.ask(readIdRequest, 1, 1000).isEmpty());
    QVERIFY(line.setLine(B19200));
    QVERIFY(soundFrame(line.ask(readIdRequest, 7)));
}

void TestSimE2E::resetWithinWindow()
{
    SimProcess sim;
    QVERIFY2(sim.start({"--baud", "19200", "--station", "5", "--reset-window-ms", "60000"}),
             qPrintable(sim.errorText()));
    RawLine line;
    QVERIFY(line.open(sim.devicePath(), B19200));
    const QByteArray reset = frame("05060109AA55");
    QCOMPARE(line.ask(reset, 8), reset);
    QVERIFY(line.setLine(B9600));
    QCOMPARE(GetHEXString(line.ask(frame("0103001E0002"), 9)), GetHEXString(frame("01030400010005")));
}

// A program that took the line exclusively and ended without giving it back (killed) leaves the
// flag only until the last program has closed the line, as on a real tty; while one still holds
// it, another's close leaves it alone.
void TestSimE2E::exclusiveFlagGoesWithTheLastClose()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    const QByteArray device = QFile::encodeName(sim.devicePath());
    const auto exclusive = [&] {
        // Opening a terminal held exclusively needs root: without it the refused open tells.
        const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return errno == EBUSY ? 1 : -1;
        int flag = 0;
        const int result = ::ioctl(fd, TIOCGEXCL, &flag) == 0 ? flag : -1;
        ::close(fd);
        return result;
    };
    // Another program has the line open before the holder takes it exclusively, and closes it
    // while the holder keeps it (no root needed).
    const int other = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(other >= 0);
    const int holder = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(holder >= 0);
    QCOMPARE(::ioctl(holder, TIOCEXCL), 0);
    QCOMPARE(exclusive(), 1);
    ::close(other);
    QTest::qWait(300);
    QCOMPARE(exclusive(), 1);
    // Closed without TIOCNXCL, as a killed program's descriptors are.
    ::close(holder);
    QTRY_COMPARE_WITH_TIMEOUT(exclusive(), 0, 5000);
    QVERIFY(sim.stop());
}

// A pseudo-terminal carries no parity bit: the simulator says so when it starts and in its help.
void TestSimE2E::saysParityIsNotCarried()
{
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.errorText()));
    QTRY_VERIFY_WITH_TIMEOUT(sim.stderrText().contains(QLatin1String("carries no parity bit")), 5000);
    QVERIFY(sim.stop());
    QProcess help;
    help.start(SimProcess::program(), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(10000));
    QVERIFY(QString::fromUtf8(help.readAllStandardOutput()).contains(QLatin1String("proves nothing about parity")));
}

KT22_TEST_GUILESS_MAIN(TestSimE2E)
#include "tst_sim_e2e.moc"
