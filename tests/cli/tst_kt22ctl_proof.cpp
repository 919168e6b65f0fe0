// What kt22ctl takes as done, against kt22-sim with the faults injected: a second module at one
// address answering from a few milliseconds to just under the time-out after the first, a gateway
// that delivers each RTU reply twice, a line that echoes what is sent (alone, or with a module on
// it), and a module that acknowledges a write but keeps its old value.
//
// Never exit 0 with a value, a profile or a write that did not happen: a command that names a
// module or writes a record listens for the whole reply window after each station's first reply; a
// write is done when it reads back; an echo is named for what it is.

#include "ctl.h"
#include "ctlrun.h"
#include "plainprofile.h"
#include "buildpath.h"
#include "simprocess.h"
#include "testenv.h"
#include "testmain.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace {

const QString SecondAnswer = QStringLiteral("more than one module answered");
const QString EchoNamed = QStringLiteral("the line echoes what is sent (an RS-485 adapter without echo suppression)");

QStringList argsOf(const QString &line)
{
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Frames of function 06 or 10 hex among what the module received.
QStringList writeFramesIn(const QStringList &frames)
{
    return frames.filter(QRegularExpression(QStringLiteral("^[0-9A-F]{2} (06|10) ")));
}

} // namespace

class TestKt22ctlProof : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void secondModuleIsCaught_data();
    void secondModuleIsCaught();
    void watchReportsTheSecondModule();
    void secondReplyRightBehind_data();
    void secondReplyRightBehind();
    void echoingLine_data();
    void echoingLine();
    void writeNotKept_data();
    void writeNotKept();

private:
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // A profile saved from a plain module.
    QString profile();
    TestEnv m_env;
    QTemporaryDir m_dir;
    QString m_profile;
};

void TestKt22ctlProof::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestKt22ctlProof::profile()
{
    if (m_profile.isEmpty() && savePlainProfile(file(QStringLiteral("plain.json")), 30))
        m_profile = file(QStringLiteral("plain.json"));
    return m_profile;
}

// Two modules at station 1, the second answering each request `laterMs` after the first; the
// commands that name a module or write a record, at station 0 and addressed. The time-out is 400 ms.
void TestKt22ctlProof::secondModuleIsCaught_data()
{
    QTest::addColumn<QString>("command"); // PROFILE, OUT and METER stand for the files
    QTest::addColumn<int>("laterMs");
    QTest::addColumn<QString>("station");

    const QStringList commands{QStringLiteral("info"), QStringLiteral("save OUT"), QStringLiteral("diff PROFILE"),
                               QStringLiteral("apply PROFILE --all"),
                               QStringLiteral("loopcheck --unit V --channels 1 --points 0,100 --settle 20 --meter METER")};
    for (const QString &command : commands) {
        for (int laterMs : {5, 150, 380}) {
            for (const QString &station : {QStringLiteral("0"), QStringLiteral("1")})
                QTest::addRow("%s, %d ms later, station %s", qPrintable(command), laterMs, qPrintable(station))
                    << command << laterMs << station;
        }
    }
}

void TestKt22ctlProof::secondModuleIsCaught()
{
    QFETCH(QString, command);
    QFETCH(int, laterMs);
    QFETCH(QString, station);
    const QString path = profile();
    QVERIFY(!path.isEmpty());
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("31"), QStringLiteral("--stations"), QStringLiteral("1,1"),
                        QStringLiteral("--later-ms"), QString::number(laterMs)}),
             qPrintable(sim.errorText()));
    const QString out = file(QStringLiteral("out-%1-%2.json").arg(laterMs).arg(station));
    const QString meter = file(QStringLiteral("meter.sh"));
    if (!QFile::exists(meter)) {
        QFile script(meter);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\necho 0V\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    }
    QString line = command;
    line.replace(QStringLiteral("PROFILE"), path).replace(QStringLiteral("OUT"), out).replace(QStringLiteral("METER"), meter);
    const CtlRun r = ctl(QStringLiteral("--port COM31 --timeout 400 --station %1 %2").arg(station, line));
    QVERIFY2(r.code == 4, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(SecondAnswer), qPrintable(r.err));
    QVERIFY(!QFile::exists(out));
    if (command.startsWith(QLatin1String("loopcheck"))) {
        // Its proof window runs on while the first point settles: that point's write is out.
        QVERIFY2(!r.out.contains(QLatin1String("PASS")), qPrintable(r.out));
    } else {
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out)); // no value, no table, no "applied"
        QVERIFY2(writeFramesIn(sim.logLines()).isEmpty(), qPrintable(sim.logLines().join(QLatin1Char('\n'))));
    }
    QVERIFY(sim.stop());
}

// watch reports the second module instead of showing values, at its start.
void TestKt22ctlProof::watchReportsTheSecondModule()
{
    for (int laterMs : {40, 350}) {
        SimProcess sim;
        QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("32"), QStringLiteral("--stations"), QStringLiteral("1,1"),
                            QStringLiteral("--later-ms"), QString::number(laterMs)}),
                 qPrintable(sim.errorText()));
        QProcess watch;
        watch.start(buildPath(KT22CTL_PATH), argsOf(QStringLiteral("--port COM32 --timeout 400 --station 1 watch outputs")));
        QString out;
        const auto seen = [&] {
            out += QString::fromUtf8(watch.readAllStandardOutput());
            return out.contains(SecondAnswer);
        };
        QTRY_VERIFY_WITH_TIMEOUT(seen(), 15000);
        ::kill(pid_t(watch.processId()), SIGINT);
        QVERIFY(watch.state() == QProcess::NotRunning || watch.waitForFinished(10000));
        out += QString::fromUtf8(watch.readAllStandardOutput());
        QVERIFY2(!out.contains(QLatin1String("CH1=")), qPrintable(out));
        QVERIFY(sim.stop());
    }
}

// A second reply right behind the first (two modules, or a gateway that delivers a reply twice):
// every command class fails, the short window included.
void TestKt22ctlProof::secondReplyRightBehind_data()
{
    QTest::addColumn<QString>("sim");
    QTest::addColumn<QString>("command");

    const QStringList commands{QStringLiteral("--station 1 get id"), QStringLiteral("get output 1"),
                               QStringLiteral("--station 1 read 0x1E 6"), QStringLiteral("--station 1 set output 1 5V"),
                               QStringLiteral("--station 1 write 0x1A4 7"), QStringLiteral("set output 1 5V"),
                               QStringLiteral("apply PROFILE --all")};
    for (const QString &command : commands) {
        QTest::addRow("two modules: %s", qPrintable(command)) << "--stations 1,1" << command;
        QTest::addRow("RTU over TCP twice: %s", qPrintable(command)) << "--rtu-tcp 0 --rtu-tcp-twice" << command;
    }
}

void TestKt22ctlProof::secondReplyRightBehind()
{
    QFETCH(QString, sim);
    QFETCH(QString, command);
    const QString path = profile();
    QVERIFY(!path.isEmpty());
    SimProcess module;
    QVERIFY2(module.start(QStringList{QStringLiteral("--port"), QStringLiteral("33")} + argsOf(sim)), qPrintable(module.errorText()));
    const QString port = sim.contains(QLatin1String("rtu-tcp")) ? module.networkAddress(QStringLiteral("rtu+tcp")) : QStringLiteral("COM33");
    QVERIFY(!port.isEmpty());
    const CtlRun r = ctl(QStringLiteral("--port %1 %2").arg(port, QString(command).replace(QStringLiteral("PROFILE"), path)));
    QVERIFY2(r.code == 4 && r.err.contains(SecondAnswer), qPrintable(describe(r)));
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    QVERIFY(module.stop());
}

// A line that echoes what is sent: alone (no module), and with a module on it; with and without
// --echo.
void TestKt22ctlProof::echoingLine_data()
{
    QTest::addColumn<QString>("sim");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text"); // on stdout (exit 0) or stderr

    const QString alone = QStringLiteral("--line-echo --silent");
    const QStringList writes{QStringLiteral("--station 1 set output 1 5V"), QStringLiteral("--station 1 set calibration 1 -5"),
                             QStringLiteral("--station 1 set station 7"),   QStringLiteral("--station 1 set baud 19200"),
                             QStringLiteral("--station 1 write 0x1A4 5"),   QStringLiteral("--station 1 restart"),
                             QStringLiteral("set output 2 5V"),             QStringLiteral("get id")};
    for (const QString &command : writes)
        QTest::addRow("echo alone: %s", qPrintable(command)) << alone << command << 4 << EchoNamed;
    QTest::newRow("echo alone, --echo: set output") << alone << "--echo --station 1 set output 1 5V" << 3 << "no reply";
    QTest::newRow("echo alone, --echo: get id") << alone << "--echo get id" << 3 << "no reply";

    const QString withModule = QStringLiteral("--line-echo");
    QTest::newRow("echo and module: set output") << withModule << "--station 1 set output 1 5V" << 4 << EchoNamed;
    QTest::newRow("echo and module: get id") << withModule << "get id" << 4 << EchoNamed;
    QTest::newRow("echo and module: info") << withModule << "info" << 4 << EchoNamed;
    QTest::newRow("echo and module, --echo: set output") << withModule << "--echo --station 1 set output 1 5V" << 0
                                                         << "CH1 output set to 5.0000 V (raw 2000) (confirmed by read-back)";
    QTest::newRow("echo and module, --echo: info") << withModule << "--echo info" << 0 << "identifier: 6699";
    QTest::newRow("echo and module, --echo: restart") << withModule << "--echo --station 1 restart" << 0
                                                      << "module restarted; it answers at station 1 at 9600 8N1";
}

void TestKt22ctlProof::echoingLine()
{
    QFETCH(QString, sim);
    QFETCH(QString, command);
    QFETCH(int, code);
    QFETCH(QString, text);
    SimProcess line;
    QVERIFY2(line.start(QStringList{QStringLiteral("--port"), QStringLiteral("34")} + argsOf(sim)), qPrintable(line.errorText()));
    const CtlRun r = ctl(QStringLiteral("--port COM34 --timeout 200 ") + command);
    QVERIFY2(r.code == code, qPrintable(describe(r)));
    if (code == 0) {
        QVERIFY2(r.out.contains(text), qPrintable(r.out));
    } else {
        QVERIFY2(r.err.contains(text), qPrintable(r.err));
        QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    }
    QVERIFY(line.stop());
}

// A module that acknowledges a write and keeps its old value: the read-back says so.
void TestKt22ctlProof::writeNotKept_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("set output, addressed") << "--station 1 set output 1 5V";
    QTest::newRow("set output, station 0") << "set output 1 5V";
    QTest::newRow("raw write, addressed") << "--station 1 write 0x1A4 7";
}

void TestKt22ctlProof::writeNotKept()
{
    QFETCH(QString, command);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("35"), QStringLiteral("--ignore-writes"), QStringLiteral("0x1A4")}),
             qPrintable(sim.errorText()));
    const CtlRun r = ctl(QStringLiteral("--port COM35 ") + command);
    QVERIFY2(r.code == 4, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(QLatin1String("reads back 0")), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    QVERIFY(sim.stop());
}

KT22_TEST_GUILESS_MAIN(TestKt22ctlProof)
#include "tst_kt22ctl_proof.moc"
