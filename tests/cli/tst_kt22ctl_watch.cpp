// kt22ctl watch end to end: the program polls kt22-sim over a pseudo-terminal while the test changes
// the module through the simulator's Modbus TCP port (the same module), takes the module off the
// line and puts a new one on (--modules-in-turn, SIGUSR1), and ends the watch with Ctrl-C. A bus of
// two modules (kt22-sim --stations 3,7) is watched with --stations, an absent station among them;
// two modules at one address (kt22-sim --stations 1,1) are a collision, never a value.

#include "ctl.h"
#include "ctlrun.h"
#include "buildpath.h"
#include "simprocess.h"
#include "testenv.h"
#include "testmain.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <csignal>

namespace {

constexpr int Port = 4;

// A running watch, read line by line.
class Watch
{
public:
    explicit Watch(const QStringList &args)
    {
        m_process.start(buildPath(KT22CTL_PATH), args);
    }
    ~Watch()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The next line on stdout, waiting up to `timeoutMs` for it; empty when none came.
    QString nextLine(int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!m_process.canReadLine()) {
            if (deadline.hasExpired() || !m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                return m_process.canReadLine() ? nextLine(0) : QString();
        }
        return QString::fromUtf8(m_process.readLine()).chopped(1);
    }

    // Ctrl-C (or another signal), and the exit code (-1 when it did not end by itself).
    int interrupt(int signal = SIGINT)
    {
        ::kill(pid_t(m_process.processId()), signal);
        if (!m_process.waitForFinished(10000) || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    QString rest() { return QString::fromUtf8(m_process.readAllStandardOutput()); }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }
    bool started() { return m_process.waitForStarted(); }

private:
    QProcess m_process;
};

// "12:00:03.500 CH2=2000": the time of day and the rest of the line.
const QRegularExpression TimedLine(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) (.+)$"));

QString textOf(const QString &line)
{
    const auto m = TimedLine.match(line);
    return m.hasMatch() ? m.captured(2) : QStringLiteral("(no time: %1)").arg(line);
}

QJsonObject jsonLine(const QString &line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    return error.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject();
}

} // namespace

class TestKt22ctlWatch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void changesLostAndBack();
    void jsonOneObjectPerEvent();
    void missingRegisterEndsTheWatch();
    void busStationsInTurn();
    void busJsonNamesTheStation();
    void stopEndsThePauseAtOnce_data();
    void stopEndsThePauseAtOnce();
    void twoModulesAtOneAddress_data();
    void twoModulesAtOneAddress();

private:
    QString tcp() const { return sim.networkAddress(QStringLiteral("tcp")); }
    QStringList com() const { return {QStringLiteral("--port"), QStringLiteral("COM%1").arg(Port), QStringLiteral("--station"), QStringLiteral("1")}; }

    TestEnv env;
    SimProcess sim;
};

void TestKt22ctlWatch::initTestCase()
{
    QVERIFY2(sim.start({QStringLiteral("--port"), QString::number(Port), QStringLiteral("--tcp"), QStringLiteral("0"),
                        QStringLiteral("--modules-in-turn")}),
             qPrintable(sim.errorText()));
    QVERIFY(!tcp().isEmpty());
}

void TestKt22ctlWatch::cleanupTestCase()
{
    QVERIFY(sim.stop());
}

void TestKt22ctlWatch::changesLostAndBack()
{
    Watch watch(com() + QStringList{QStringLiteral("watch"), QStringLiteral("outputs"), QStringLiteral("--interval"),
                                    QStringLiteral("50"), QStringLiteral("--timeout"), QStringLiteral("100")});
    QVERIFY(watch.started());

    // Every value at the start, with the time of day.
    const QString first = watch.nextLine();
    QVERIFY2(TimedLine.match(first).hasMatch(), qPrintable(first));
    QCOMPARE(textOf(first), QStringLiteral("CH1=0 CH2=0 CH3=0 CH4=0"));

    // A change made elsewhere: only the value that changed.
    const CtlRun set = ctl({QStringLiteral("--port"), tcp(), QStringLiteral("--station"), QStringLiteral("1"), QStringLiteral("set"),
                            QStringLiteral("output"), QStringLiteral("2"), QStringLiteral("2000raw")});
    QVERIFY2(set.code == 0, qPrintable(describe(set)));
    QCOMPARE(textOf(watch.nextLine()), QStringLiteral("CH2=2000"));

    // The module leaves the line: one line says so, and the watch goes on.
    QVERIFY(sim.signal(SIGUSR1));
    const QString lost = textOf(watch.nextLine());
    QVERIFY2(lost.startsWith(QStringLiteral("no reply from station 1 on COM%1").arg(Port)) && lost.endsWith(QLatin1String("; still watching")),
             qPrintable(lost));

    // A new module (at factory values) comes: every value again.
    QVERIFY(sim.signal(SIGUSR1));
    QCOMPARE(textOf(watch.nextLine()), QStringLiteral("answering again: CH1=0 CH2=0 CH3=0 CH4=0"));

    // Nothing more while nothing changes; Ctrl-C ends the watch cleanly.
    QCOMPARE(watch.nextLine(300), QString());
    QCOMPARE(watch.interrupt(), 0);
    QCOMPARE(watch.rest(), QString());
    QCOMPARE(watch.errors(), QString());
}

void TestKt22ctlWatch::jsonOneObjectPerEvent()
{
    Watch watch(com() + QStringList{QStringLiteral("--json"), QStringLiteral("watch"), QStringLiteral("line"), QStringLiteral("--interval"),
                                    QStringLiteral("50")});
    QVERIFY(watch.started());
    const QJsonObject start = jsonLine(watch.nextLine());
    QCOMPARE(start.value(QStringLiteral("event")).toString(), QStringLiteral("start"));
    QCOMPARE(start.value(QStringLiteral("command")).toString(), QStringLiteral("watch line"));
    QCOMPARE(start.value(QStringLiteral("ok")).toBool(), true);
    QVERIFY(QDateTime::fromString(start.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs).isValid());
    const QJsonObject values = start.value(QStringLiteral("values")).toObject();
    QCOMPARE(values.value(QStringLiteral("station")).toInt(), 1);
    QCOMPARE(values.value(QStringLiteral("baudRate")).toInt(), 9600);
    QCOMPARE(values.value(QStringLiteral("parity")).toString(), QStringLiteral("none"));
    QCOMPARE(values.value(QStringLiteral("stopBits")).toDouble(), 1.0);
    QVERIFY(values.value(QStringLiteral("identifier")).isDouble());

    const QStringList tcpStation = {QStringLiteral("--port"), tcp(), QStringLiteral("--station"), QStringLiteral("1")};
    const CtlRun set = ctl(tcpStation + QStringList{QStringLiteral("set"), QStringLiteral("parity"), QStringLiteral("even")});
    QVERIFY2(set.code == 0, qPrintable(describe(set)));
    const QJsonObject change = jsonLine(watch.nextLine());
    QCOMPARE(change.value(QStringLiteral("event")).toString(), QStringLiteral("change"));
    QCOMPARE(change.value(QStringLiteral("values")).toObject(), QJsonObject({{QStringLiteral("parity"), QStringLiteral("even")}}));

    QCOMPARE(watch.interrupt(), 0);
    QCOMPARE(watch.rest(), QString());
    const CtlRun back = ctl(tcpStation + QStringList{QStringLiteral("set"), QStringLiteral("parity"), QStringLiteral("none")});
    QVERIFY2(back.code == 0, qPrintable(describe(back)));
}

void TestKt22ctlWatch::missingRegisterEndsTheWatch()
{
    // A register the module does not have is refused at every poll: the watch ends at once.
    const CtlRun r = ctl(com() + QStringList{QStringLiteral("watch"), QStringLiteral("read"), QStringLiteral("0x5000")});
    QCOMPARE(r.code, 5);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(QLatin1String("exception 02")), qPrintable(r.err));
}

void TestKt22ctlWatch::busStationsInTurn()
{
    SimProcess bus;
    QVERIFY2(bus.start({QStringLiteral("--port"), QStringLiteral("5"), QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--stations"),
                        QStringLiteral("3,7"), QStringLiteral("--modules-in-turn")}),
             qPrintable(bus.errorText()));
    const QString busTcp = bus.networkAddress(QStringLiteral("tcp"));
    Watch watch({QStringLiteral("--port"), QStringLiteral("COM5"), QStringLiteral("--stations"), QStringLiteral("3,5,7"), QStringLiteral("--timeout"),
                 QStringLiteral("100"), QStringLiteral("watch"), QStringLiteral("outputs"), QStringLiteral("--interval"), QStringLiteral("50")});
    QVERIFY(watch.started());

    // Each station in turn: the two modules' values, and the absent one between them as not answering.
    QCOMPARE(textOf(watch.nextLine()), QStringLiteral("station 3: CH1=0 CH2=0 CH3=0 CH4=0"));
    const QString absent = textOf(watch.nextLine());
    QVERIFY2(absent.startsWith(QLatin1String("no reply from station 5 on COM5")) && absent.endsWith(QLatin1String("; still watching")),
             qPrintable(absent));
    QCOMPARE(textOf(watch.nextLine()), QStringLiteral("station 7: CH1=0 CH2=0 CH3=0 CH4=0"));

    // A change at station 7 shows with station 7, and only there.
    const CtlRun set = ctl({QStringLiteral("--port"), busTcp, QStringLiteral("--station"), QStringLiteral("7"), QStringLiteral("set"),
                            QStringLiteral("output"), QStringLiteral("2"), QStringLiteral("2000raw")});
    QVERIFY2(set.code == 0, qPrintable(describe(set)));
    QCOMPARE(textOf(watch.nextLine()), QStringLiteral("station 7: CH2=2000"));

    // The modules leave the line: each is reported once (station 5 was already), and again when
    // new ones answer; the absent station stays quiet. The round may be at either station when the
    // line changes, so the two lines of each event come in either order.
    const auto twoLines = [&watch] {
        QStringList lines{textOf(watch.nextLine()), textOf(watch.nextLine())};
        lines.sort();
        return lines;
    };
    QVERIFY(bus.signal(SIGUSR1));
    const QStringList lost = twoLines();
    QVERIFY2(lost[0].startsWith(QLatin1String("no reply from station 3 on COM5")) && lost[1].startsWith(QLatin1String("no reply from station 7 on COM5")),
             qPrintable(lost.join(QLatin1Char('\n'))));
    QVERIFY(bus.signal(SIGUSR1));
    QCOMPARE(twoLines(), (QStringList{QStringLiteral("station 3: answering again: CH1=0 CH2=0 CH3=0 CH4=0"),
                                      QStringLiteral("station 7: answering again: CH1=0 CH2=0 CH3=0 CH4=0")}));
    QCOMPARE(watch.nextLine(400), QString());

    QCOMPARE(watch.interrupt(), 0);
    QCOMPARE(watch.rest(), QString());
    QCOMPARE(watch.errors(), QString());

    // Every request was addressed to a station of the list, never to station 0, and all three were asked.
    QSet<int> asked;
    for (const QString &line : bus.logLines())
        asked.insert(line.left(2).toInt(nullptr, 16));
    QCOMPARE(asked, (QSet<int>{3, 5, 7}));
    QVERIFY(bus.stop());
}

void TestKt22ctlWatch::busJsonNamesTheStation()
{
    SimProcess bus;
    QVERIFY2(bus.start({QStringLiteral("--port"), QStringLiteral("6"), QStringLiteral("--stations"), QStringLiteral("3,7")}), qPrintable(bus.errorText()));
    Watch watch({QStringLiteral("--port"), QStringLiteral("COM6"), QStringLiteral("--stations"), QStringLiteral("7,4,3"), QStringLiteral("--timeout"),
                 QStringLiteral("100"), QStringLiteral("--json"), QStringLiteral("watch"), QStringLiteral("line"), QStringLiteral("--interval"),
                 QStringLiteral("50")});
    QVERIFY(watch.started());
    const QJsonObject seven = jsonLine(watch.nextLine());
    QCOMPARE(seven.value(QStringLiteral("station")).toInt(), 7);
    QCOMPARE(seven.value(QStringLiteral("event")).toString(), QStringLiteral("start"));
    QCOMPARE(seven.value(QStringLiteral("values")).toObject().value(QStringLiteral("station")).toInt(), 7);
    const QJsonObject four = jsonLine(watch.nextLine());
    QCOMPARE(four.value(QStringLiteral("station")).toInt(), 4);
    QCOMPARE(four.value(QStringLiteral("event")).toString(), QStringLiteral("lost"));
    QCOMPARE(four.value(QStringLiteral("ok")).toBool(true), false);
    QVERIFY(four.value(QStringLiteral("error")).toString().contains(QLatin1String("station 4")));
    const QJsonObject three = jsonLine(watch.nextLine());
    QCOMPARE(three.value(QStringLiteral("station")).toInt(), 3);
    QCOMPARE(three.value(QStringLiteral("event")).toString(), QStringLiteral("start"));
    QCOMPARE(three.value(QStringLiteral("values")).toObject().value(QStringLiteral("station")).toInt(), 3);
    // The two modules have their own identifiers: each object is the answer of its own station.
    QVERIFY(seven.value(QStringLiteral("values")).toObject().value(QStringLiteral("identifier"))
            != three.value(QStringLiteral("values")).toObject().value(QStringLiteral("identifier")));
    QCOMPARE(watch.interrupt(), 0);
    QCOMPARE(watch.rest(), QString());
    QVERIFY(bus.stop());
}

// Ctrl-C and SIGTERM end the watch in its pause between two polls at once, not at the next poll a
// minute later.
void TestKt22ctlWatch::stopEndsThePauseAtOnce_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("code");
    // Ctrl-C is how a watch ends; SIGTERM and SIGHUP end it too, with their own codes.
    QTest::newRow("Ctrl-C") << int(SIGINT) << 0;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 129;
}

void TestKt22ctlWatch::stopEndsThePauseAtOnce()
{
    QFETCH(int, signal);
    QFETCH(int, code);
    Watch watch(com() + QStringList{QStringLiteral("watch"), QStringLiteral("outputs"), QStringLiteral("--interval"), QStringLiteral("60000")});
    QVERIFY(watch.started());
    QVERIFY2(textOf(watch.nextLine()).startsWith(QLatin1String("CH1=")), qPrintable(watch.errors()));
    // waits 10 s at most: far less than the interval
    QCOMPARE(watch.interrupt(signal), code);
    QCOMPARE(watch.rest(), QString());
    if (code == 0)
        QCOMPARE(watch.errors(), QString());
    else
        QVERIFY2(watch.errors().contains(QLatin1String(signal == SIGTERM ? "SIGTERM came while 'watch outputs' ran" : "SIGHUP came")),
                 qPrintable(watch.errors()));
}

// Two modules answer one address: every poll of it is a collision, reported once as the station
// lost and never shown as a value; another station on the same line is watched as before.
void TestKt22ctlWatch::twoModulesAtOneAddress_data()
{
    QTest::addColumn<QString>("modules");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("json");

    const QStringList watchOutputs{QStringLiteral("watch"), QStringLiteral("outputs"), QStringLiteral("--interval"), QStringLiteral("50")};
    QTest::newRow("station 1") << "1,1" << QStringList{QStringLiteral("--station"), QStringLiteral("1")} + watchOutputs << false;
    QTest::newRow("station 0") << "1,1" << watchOutputs << false;
    QTest::newRow("station 1, JSON") << "1,1" << QStringList{QStringLiteral("--station"), QStringLiteral("1"), QStringLiteral("--json")} + watchOutputs
                                     << true;
    QTest::newRow("bus 3,7 with two at 7") << "3,7,7" << QStringList{QStringLiteral("--stations"), QStringLiteral("3,7")} + watchOutputs << false;
}

void TestKt22ctlWatch::twoModulesAtOneAddress()
{
    QFETCH(QString, modules);
    QFETCH(QStringList, args);
    QFETCH(bool, json);
    SimProcess pair;
    QVERIFY2(pair.start({QStringLiteral("--port"), QStringLiteral("8"), QStringLiteral("--stations"), modules}), qPrintable(pair.errorText()));
    const bool bus = args.contains(QStringLiteral("--stations"));
    Watch watch(QStringList{QStringLiteral("--port"), QStringLiteral("COM8"), QStringLiteral("--timeout"), QStringLiteral("100")} + args);
    QVERIFY(watch.started());

    QStringList lines{watch.nextLine()};
    if (bus)
        lines.append(watch.nextLine());
    // Several more polls of the crowded address: nothing new to say about it.
    const qsizetype mark = pair.logLines().size();
    QTRY_VERIFY_WITH_TIMEOUT(pair.logLines().size() >= mark + 6, 10000);
    QCOMPARE(watch.interrupt(), 0);
    lines += watch.rest().split(QLatin1Char('\n'), Qt::SkipEmptyParts);

    const QString all = lines.join(QLatin1Char('\n'));
    if (json) {
        QCOMPARE(lines.size(), 1);
        const QJsonObject o = jsonLine(lines[0]);
        QCOMPARE(o.value(QStringLiteral("event")).toString(), QStringLiteral("lost"));
        QCOMPARE(o.value(QStringLiteral("ok")).toBool(true), false);
        QVERIFY2(o.value(QStringLiteral("error")).toString().contains(QLatin1String("more than one module answered")), qPrintable(all));
        QVERIFY2(!o.contains(QStringLiteral("values")) && !all.contains(QLatin1String("CH1")), qPrintable(all));
    } else if (bus) {
        QCOMPARE(lines.size(), 2);
        QCOMPARE(textOf(lines[0]), QStringLiteral("station 3: CH1=0 CH2=0 CH3=0 CH4=0"));
        QVERIFY2(textOf(lines[1]).startsWith(QLatin1String("bad reply from station 7 on COM8"))
                     && lines[1].contains(QLatin1String("more than one module answered")),
                 qPrintable(all));
        QVERIFY2(!all.contains(QLatin1String("station 7: CH")), qPrintable(all));
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(QLatin1String("more than one module answered")) && lines[0].endsWith(QLatin1String("; still watching")),
                 qPrintable(all));
        QVERIFY2(!all.contains(QLatin1String("CH1")), qPrintable(all));
    }
    QCOMPARE(watch.errors(), QString());
    QVERIFY(pair.stop());
}

KT22_TEST_GUILESS_MAIN(TestKt22ctlWatch)
#include "tst_kt22ctl_watch.moc"
