// SIGINT, SIGTERM and SIGHUP at each stage of the commands that change a module (loop check,
// calibration, apply, the production line) and of a one-shot read, against kt22-sim: the module
// reads back as it was before, the exit code is 128 + the signal's number, a report says
// INTERRUPTED, and the next command opens the port (no stale lock, no exclusive flag left).

#include "buildpath.h"
#include "ctlrun.h"
#include "filetext.h"
#include "simprocess.h"
#include "testenv.h"
#include "testmain.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace SignalStages {

const QString ComPort = QStringLiteral("COM7");

CtlRun ctlRun(const QStringList &args)
{
    return runCtl(buildPath(KT22CTL_PATH), args, CtlWait::Blocking, 30000);
}

} // namespace SignalStages

using namespace SignalStages;

class TestSignals : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // One table of stages, run as a function per command and signal (so that they can run beside
    // each other).
    void loopCheckInt_data() { stages(QStringLiteral("loopcheck"), SIGINT); }
    void loopCheckInt() { runStage(); }
    void loopCheckTerm_data() { stages(QStringLiteral("loopcheck"), SIGTERM); }
    void loopCheckTerm() { runStage(); }
    void loopCheckHup_data() { stages(QStringLiteral("loopcheck"), SIGHUP); }
    void loopCheckHup() { runStage(); }
    void calibrateInt_data() { stages(QStringLiteral("calibrate"), SIGINT); }
    void calibrateInt() { runStage(); }
    void calibrateTerm_data() { stages(QStringLiteral("calibrate"), SIGTERM); }
    void calibrateTerm() { runStage(); }
    void calibrateHup_data() { stages(QStringLiteral("calibrate"), SIGHUP); }
    void calibrateHup() { runStage(); }
    void applyInt_data() { stages(QStringLiteral("apply"), SIGINT); }
    void applyInt() { runStage(); }
    void applyTerm_data() { stages(QStringLiteral("apply"), SIGTERM); }
    void applyTerm() { runStage(); }
    void applyHup_data() { stages(QStringLiteral("apply"), SIGHUP); }
    void applyHup() { runStage(); }
    void lineInt_data() { stages(QStringLiteral("line"), SIGINT); }
    void lineInt() { runStage(); }
    void lineTerm_data() { stages(QStringLiteral("line"), SIGTERM); }
    void lineTerm() { runStage(); }
    void lineHup_data() { stages(QStringLiteral("line"), SIGHUP); }
    void lineHup() { runStage(); }
    void oneShot_data() { stages(QStringLiteral("get"), 0); }
    void oneShot() { runStage(); }

private:
    // The rows of the table whose stage begins with `command`, for `signal` (0: every signal).
    void stages(const QString &command, int signal);
    void runStage();
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // What the module holds: the line block, the outputs, the trims and the power-on values.
    QString snapshot();

    TestEnv m_env;
    QTemporaryDir m_dir;
};

void TestSignals::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestSignals::snapshot()
{
    QString all;
    for (const char *block : {"0x1E 6", "0x1A4 4", "0x1B8 4", "0x1F4 4"}) {
        const CtlRun r = ctlRun(QStringList{QStringLiteral("--port"), SignalStages::ComPort, QStringLiteral("--station"), QStringLiteral("1"), QStringLiteral("read")}
                                + QString::fromLatin1(block).split(QLatin1Char(' ')));
        if (r.code != 0)
            return QStringLiteral("read %1 failed: %2").arg(QLatin1String(block), describe(r));
        all += r.out;
    }
    return all;
}

void TestSignals::stages(const QString &command, int signal)
{
    QTest::addColumn<QStringList>("simOptions");
    QTest::addColumn<QStringList>("args");     // after --port COM7 --station 1; {meter} {report} {profile} {marker} {count}
    QTest::addColumn<QString>("trigger");      // "marker": the meter made the marker; "log:HEX": the simulator received a frame so
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("code");             // -1: killed
    QTest::addColumn<QString>("reportHas");    // in the report file afterwards, or empty

    const QString readMeter = QStringLiteral("grep \"^CH$KT22_CHANNEL $KT22_UNIT \" '{outputs}' | cut -d' ' -f3");
    // Blocks at CH2's 50 % point; reads the outputs file before.
    const QString blockAtCh2 = QStringLiteral("if [ \"$KT22_CHANNEL\" = 2 ] && [ \"$KT22_EXPECTED\" = 10.0000 ]; then touch '{marker}'; exec sleep 30; fi; ")
                               + readMeter;
    // Blocks at the calibration's reading number {count} (0: the first).
    const QString blockAtReading = QStringLiteral("n=$(cat '{counter}' 2>/dev/null || echo 0); echo $((n + 1)) > '{counter}'; "
                                                  "if [ \"$n\" = {count} ]; then touch '{marker}'; exec sleep 30; fi; ")
                                   + readMeter;
    const QStringList loopcheck{QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--channels"),
                                QStringLiteral("1,2,3"), QStringLiteral("--report"), QStringLiteral("{report}")};
    const QStringList calibrate{QStringLiteral("calibrate"), QStringLiteral("1"), QStringLiteral("--unit"), QStringLiteral("mA"),
                                QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), blockAtReading};
    const QStringList apply{QStringLiteral("apply"), QStringLiteral("{profile}"), QStringLiteral("--with-calibration")};
    const QStringList line{QStringLiteral("line"), QStringLiteral("--profile"), QStringLiteral("{profile}"), QStringLiteral("--with-calibration"),
                           QStringLiteral("--first-station"), QStringLiteral("10"), QStringLiteral("--report"), QStringLiteral("{report}"),
                           QStringLiteral("--count"), QStringLiteral("1")};
    const QStringList slow{QStringLiteral("--delay-ms"), QStringLiteral("400")};

    const struct
    {
        const char *name;
        int number;
    } signalsToSend[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
    for (const auto &sig : signalsToSend) {
        if (signal != 0 && sig.number != signal)
            continue;
        const int code = 128 + sig.number;
        struct Row
        {
            const char *stage;
            QStringList simOptions;
            QStringList args;
            QString trigger;
            int code;
            QString reportHas;
        };
        const QList<Row> rows{
            {"loopcheck, meter reading", {}, loopcheck + QStringList{QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), blockAtCh2},
             QStringLiteral("marker"), code, QStringLiteral("INTERRUPTED")},
            {"loopcheck, settling", {}, loopcheck + QStringList{QStringLiteral("--settle"), QStringLiteral("60000"), QStringLiteral("--meter"), readMeter},
             QStringLiteral("log:01 06 01 A4 00 00"), code, QStringLiteral("INTERRUPTED")},
            {"loopcheck, in a transaction", slow, loopcheck + QStringList{QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), readMeter},
             QStringLiteral("log:01 06 01 A4 00 00"), code, QStringLiteral("INTERRUPTED")},
            {"calibrate, full scale reading", {}, QStringList(calibrate).replaceInStrings(QStringLiteral("{count}"), QStringLiteral("0")),
             QStringLiteral("marker"), code, QString()},
            {"calibrate, trim moved", {}, QStringList(calibrate).replaceInStrings(QStringLiteral("{count}"), QStringLiteral("1")),
             QStringLiteral("marker"), code, QString()},
            {"apply, first read", slow, apply, QStringLiteral("log:01 03 00 1E"), code, QString()},
            {"apply, between writes", slow, apply, QStringLiteral("log:01 06 01 F6"), code, QString()},
            {"apply --json, between writes", slow, apply + QStringList{QStringLiteral("--json")}, QStringLiteral("log:01 06 01 F6"), code,
             QString()},
            {"line, applying", slow, line, QStringLiteral("log:00 06 01 F6"), code, QStringLiteral("interrupted (")},
            // Waiting for a module (none answers at 19200): Ctrl-C is the run's own end there.
            {"line, waiting", {}, line + QStringList{QStringLiteral("--rates"), QStringLiteral("19200")}, QStringLiteral("log:00 03"),
             sig.number == SIGINT ? 0 : code, QString()},
            {"get, in a transaction", slow, {QStringLiteral("get"), QStringLiteral("output"), QStringLiteral("1")},
             QStringLiteral("log:01 03 01 A4"), code, QString()},
        };
        for (const Row &r : rows) {
            if (QLatin1String(r.stage).startsWith(command))
                QTest::addRow("%s, %s", r.stage, sig.name) << r.simOptions << r.args << r.trigger << sig.number << r.code << r.reportHas;
        }
    }
    // Killed outright, a program cannot clean up; the line is free all the same afterwards.
    if (command == QLatin1String("get"))
        QTest::newRow("get, killed") << slow << QStringList{QStringLiteral("get"), QStringLiteral("output"), QStringLiteral("1")} << "log:01 03 01 A4"
                                     << int(SIGKILL) << -1 << "";
}

void TestSignals::runStage()
{
    QFETCH(QStringList, simOptions);
    QFETCH(QStringList, args);
    QFETCH(QString, trigger);
    QFETCH(int, signal);
    QFETCH(int, code);
    QFETCH(QString, reportHas);

    const QString outputs = file(QStringLiteral("outputs.txt"));
    const QString marker = file(QStringLiteral("marker"));
    const QString counter = file(QStringLiteral("counter"));
    const QString report = file(QStringLiteral("report"));
    const QString profile = file(QStringLiteral("profile.json"));
    for (const QString &path : {outputs, marker, counter, report, profile})
        QFile::remove(path);
    SimProcess sim;
    QVERIFY2(sim.start(QStringList{QStringLiteral("--port"), QStringLiteral("7"), QStringLiteral("--outputs-file"), outputs} + simOptions),
             qPrintable(sim.errorText()));
    const QStringList base{QStringLiteral("--port"), SignalStages::ComPort, QStringLiteral("--station"), QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("2000")};
    // The profile holds the factory values; the module then differs from it in a power-on value
    // and a trim, and drives two outputs.
    QCOMPARE(ctlRun(base + QStringList{QStringLiteral("save"), profile}).code, 0);
    for (const char *set : {"set output 1 1111raw", "set output 2 2222raw", "set power-on 3 1500raw", "set calibration 1 3"})
        QCOMPARE(ctlRun(base + QString::fromLatin1(set).split(QLatin1Char(' '))).code, 0);
    const QString before = snapshot();
    QVERIFY2(before.contains(QLatin1String("0x01A4 = 1111")), qPrintable(before));

    for (QString &a : args)
        a.replace(QStringLiteral("{outputs}"), outputs).replace(QStringLiteral("{marker}"), marker).replace(QStringLiteral("{counter}"), counter)
            .replace(QStringLiteral("{report}"), report).replace(QStringLiteral("{profile}"), profile);
    const qsizetype logBefore = sim.logLines().size();
    QProcess p;
    p.start(buildPath(KT22CTL_PATH), base + args);
    QVERIFY(p.waitForStarted());
    const auto triggered = [&] {
        if (trigger == QLatin1String("marker"))
            return QFile::exists(marker);
        const QString frame = trigger.mid(4);
        const QStringList log = sim.logLines();
        for (qsizetype i = logBefore; i < log.size(); ++i) {
            if (log[i].startsWith(frame))
                return true;
        }
        return false;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(triggered() || p.state() == QProcess::NotRunning, qPrintable(QString::fromUtf8(p.readAllStandardError())), 20000);
    QVERIFY2(p.state() != QProcess::NotRunning, qPrintable(QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())));
    ::kill(pid_t(p.processId()), signal);
    QVERIFY(p.waitForFinished(20000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QString said = QStringLiteral("stdout: %1\nstderr: %2").arg(out, err);
    if (code < 0) {
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    } else {
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == code, qPrintable(QStringLiteral("exit %1, not %2\n%3").arg(p.exitCode()).arg(code).arg(said)));
        QVERIFY2(!out.contains(QLatin1String(": PASS")) && !out.contains(QLatin1String("check: PASS")), qPrintable(said));
        // With --json the run that failed is one object, and never "ok": true.
        if (args.contains(QLatin1String("--json"))) {
            const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QVERIFY2(lines.size() == 1, qPrintable(said));
            const QJsonObject json = QJsonDocument::fromJson(lines.first().toUtf8()).object();
            QVERIFY2(json.value(QStringLiteral("ok")) == QJsonValue(false), qPrintable(said));
            QCOMPARE(json.value(QStringLiteral("exitCode")).toInt(), code);
        }
    }
    if (!reportHas.isEmpty())
        QVERIFY2(fileText(report).contains(reportHas), qPrintable(fileText(report)));

    // The port opens at once for the next command, and the module is as it was. A killed program
    // leaves its exclusive flag on the line, which a real tty drops at the last close; the
    // simulator drops it when it has seen that close (an event it reads in its own time), so
    // after SIGKILL the next command may find the line held for a moment.
    if (code < 0)
        QTRY_COMPARE_WITH_TIMEOUT(snapshot(), before, 10000);
    else
        QCOMPARE(snapshot(), before);
    QVERIFY(sim.stop());
}

KT22_TEST_GUILESS_MAIN(TestSignals)
#include "tst_signals.moc"
