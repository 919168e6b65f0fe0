// kt22ctl watch end to end: the program polls kt22-sim over a pseudo-terminal while the test changes
// the module through the simulator's Modbus TCP port (the same module), takes the module off the
// line and puts a new one on (--modules-in-turn, SIGUSR1), and ends the watch with Ctrl-C.

#include "ctlrun.h"
#include "simprocess.h"
#include "testenv.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

namespace {

constexpr int Port = 4;

CtlRun ctl(const QStringList &args)
{
    return runCtl(QStringLiteral(KT22CTL_PATH), args);
}

// A running watch, read line by line.
class Watch
{
public:
    explicit Watch(const QStringList &args)
    {
        m_process.start(QStringLiteral(KT22CTL_PATH), args);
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

    // Ctrl-C, and the exit code (-1 when it did not end by itself).
    int interrupt()
    {
        ::kill(pid_t(m_process.processId()), SIGINT);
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

QTEST_GUILESS_MAIN(TestKt22ctlWatch)
#include "tst_kt22ctl_watch.moc"
