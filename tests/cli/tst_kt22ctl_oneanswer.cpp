// One answer per request, and a new station address proven at that address: kt22ctl as a child
// process against kt22-sim with the faults injected. Several modules on one line (two of them at
// one address, or all answering station 0), every reply sent a second time 30 ms or 300 ms after the
// first, a gateway that delivers each RTU reply twice, and modules that take a new station address
// only at their restart (or never).
//
// Whatever happens, kt22ctl never exits 0 with a value that is not the answer to the request just
// sent: a second reply fails the exchange (exit 4, "more than one module answered"), and `line`
// writes nothing while more than one module answers station 0.

#include "ctl.h"
#include "ctlrun.h"
#include "plainprofile.h"
#include "buildpath.h"
#include "simprocess.h"
#include "testenv.h"
#include "testmain.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace {

QJsonObject jsonOf(const QString &text)
{
    return QJsonDocument::fromJson(text.trimmed().toUtf8()).object();
}

QStringList rowsOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

const QString MoreThanOne = QStringLiteral("more than one module answered");

// A run that failed because a second reply came: exit 4, the reason on stderr and in the JSON
// "error", and no value.
bool refusedAsCollision(const CtlRun &r)
{
    const QJsonObject json = jsonOf(r.out);
    return r.code == 4 && r.err.contains(MoreThanOne) && json.value(QStringLiteral("ok")) == false
           && json.value(QStringLiteral("error")).toString().contains(MoreThanOne) && !json.contains(QStringLiteral("identifier"))
           && r.outLines().size() == 1;
}

} // namespace

class TestKt22ctlOneAnswer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void twoModulesAnswerOneRequest_data();
    void twoModulesAnswerOneRequest();
    void eachModuleAnswersAtItsOwnStation();
    void secondReplyIsNeverTheAnswer_data();
    void secondReplyIsNeverTheAnswer();
    void rtuOverTcpDeliveredTwice();
    void scanRefusesTwoModulesAtStationZero();
    void lineWritesNothingWhileTwoModulesAnswer();
    void newAddressIsProvenAtTheNewAddress_data();
    void newAddressIsProvenAtTheNewAddress();
    void lineProvesTheNewAddress_data();
    void lineProvesTheNewAddress();

private:
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // A profile saved from a plain module, for apply and line.
    QString profile();
    TestEnv m_env;
    QTemporaryDir m_dir;
    QString m_profile;
};

void TestKt22ctlOneAnswer::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestKt22ctlOneAnswer::profile()
{
    if (m_profile.isEmpty() && savePlainProfile(file(QStringLiteral("plain.json")), 20))
        m_profile = file(QStringLiteral("plain.json"));
    return m_profile;
}

void TestKt22ctlOneAnswer::twoModulesAnswerOneRequest_data()
{
    QTest::addColumn<QString>("stations");
    QTest::addColumn<QString>("command");

    QTest::newRow("two at station 1, asked at station 0") << "1,1" << "info";
    QTest::newRow("two at station 1, asked at station 1") << "1,1" << "--station 1 info";
    QTest::newRow("two at station 1, one get") << "1,1" << "--station 1 get baud";
    QTest::newRow("three modules, station 0") << "3,7,9" << "get id";
    QTest::newRow("three modules, a write to station 0") << "3,7,9" << "set output 1 2V";
    QTest::newRow("two at station 9, a raw read") << "3,9,9" << "--station 9 read 0x1E 6";
}

void TestKt22ctlOneAnswer::twoModulesAnswerOneRequest()
{
    QFETCH(QString, stations);
    QFETCH(QString, command);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("21"), QStringLiteral("--stations"), stations}), qPrintable(sim.errorText()));
    const CtlRun r = ctl(QStringLiteral("--port COM21 --json ") + command);
    QVERIFY2(refusedAsCollision(r), qPrintable(describe(r)));
    // The line was waited out: the next request gets its own answers (and fails the same way).
    const CtlRun again = ctl(QStringLiteral("--port COM21 ") + command);
    QCOMPARE(again.code, 4);
    QVERIFY(again.out.isEmpty());
    QVERIFY(sim.stop());
}

// Several modules on one line, each with its own registers and identifier: an addressed request
// reaches one of them, and info says which station answered at which settings.
void TestKt22ctlOneAnswer::eachModuleAnswersAtItsOwnStation()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("22"), QStringLiteral("--stations"), QStringLiteral("3,7,9")}),
             qPrintable(sim.errorText()));
    QCOMPARE(sim.station(), 3);
    QVERIFY2(sim.startLine().contains(QLatin1String(" station 3,7,9 ")), qPrintable(sim.startLine()));
    const QList<QPair<int, int>> modules{{3, 6699}, {7, 6700}, {9, 6701}};
    for (const auto &[station, identifier] : modules) {
        const CtlRun r = ctl(QStringLiteral("--port COM22 --station %1 --json info").arg(station));
        QVERIFY2(r.code == 0, qPrintable(describe(r)));
        const QJsonObject json = jsonOf(r.out);
        QCOMPARE(json.value(QStringLiteral("identifier")).toInt(), identifier);
        QCOMPARE(json.value(QStringLiteral("station")).toInt(), station);
        const QJsonObject answered = json.value(QStringLiteral("answered")).toObject();
        QCOMPARE(answered.value(QStringLiteral("station")).toInt(), station);
        QCOMPARE(answered.value(QStringLiteral("baudRate")).toInt(), 9600);
        const CtlRun text = ctl(QStringLiteral("--port COM22 --station %1 info").arg(station));
        QVERIFY2(text.out.contains(QStringLiteral("answered: station %1 at 9600 8N1 on COM22").arg(station)), qPrintable(text.out));
    }
    // A write reaches only the module addressed.
    QCOMPARE(ctl(QStringLiteral("--port COM22 --station 7 set power-on 2 1234raw")).code, 0);
    QCOMPARE(ctl(QStringLiteral("--port COM22 --station 7 get power-on 2")).out.trimmed(), QStringLiteral("1234"));
    QCOMPARE(ctl(QStringLiteral("--port COM22 --station 9 get power-on 2")).out.trimmed(), QStringLiteral("0"));
    QVERIFY(sim.stop());
}

// Every reply sent a second time, 30 ms or 300 ms after the first, to station 0 and to an addressed
// request; a prompt module and one that takes 60 ms to answer (so that the second reply of one
// request lands while a later request of the same run waits: save reads three blocks). Each run
// either fails as a collision or shows the module's true values.
void TestKt22ctlOneAnswer::secondReplyIsNeverTheAnswer_data()
{
    QTest::addColumn<int>("echoMs");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("station");

    for (int echoMs : {30, 300}) {
        for (int delayMs : {0, 60}) {
            for (int station : {0, 1})
                QTest::addRow("second reply %d ms later, answer after %d ms, station %d", echoMs, delayMs, station)
                    << echoMs << delayMs << station;
        }
    }
}

void TestKt22ctlOneAnswer::secondReplyIsNeverTheAnswer()
{
    QFETCH(int, echoMs);
    QFETCH(int, delayMs);
    QFETCH(int, station);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("23"), QStringLiteral("--echo-twice-ms"), QString::number(echoMs),
                        QStringLiteral("--delay-ms"), QString::number(delayMs)}),
             qPrintable(sim.errorText()));
    const QJsonObject truth{{QStringLiteral("identifier"), 6699}, {QStringLiteral("station"), 1}, {QStringLiteral("baudCode"), 5},
                            {QStringLiteral("parityCode"), 0}, {QStringLiteral("stopCode"), 0}};
    int collisions = 0;
    for (int run = 0; run < 3; ++run) {
        const CtlRun r = ctl(QStringLiteral("--port COM23 --station %1 --json info").arg(station));
        if (r.code != 0) {
            QVERIFY2(refusedAsCollision(r), qPrintable(describe(r)));
            ++collisions;
            continue;
        }
        const QJsonObject json = jsonOf(r.out);
        for (auto it = truth.begin(); it != truth.end(); ++it)
            QVERIFY2(json.value(it.key()) == it.value(), qPrintable(it.key() + QLatin1String(": ") + describe(r)));
    }
    // A read of many registers in one request, then one of a single register: no reply of one
    // request is the answer to the other.
    const CtlRun raw = ctl(QStringLiteral("--port COM23 --station %1 --json read 0x1E 6").arg(station));
    QVERIFY2(raw.code == 0 || refusedAsCollision(raw), qPrintable(describe(raw)));
    // The module's own echo, landing while the next request of the run awaits its reply, is caught.
    // (info reads its values in one request: its echo comes after the run, and cannot be taken.)
    if (echoMs == 30 && delayMs == 60) {
        int saveCollisions = 0;
        for (int run = 0; run < 3; ++run) {
            const CtlRun save = ctl(QStringLiteral("--port COM23 --station %1 --json save %2").arg(station).arg(m_dir.filePath(QStringLiteral("echo.json"))));
            QVERIFY2(save.code == 0 || refusedAsCollision(save), qPrintable(describe(save)));
            saveCollisions += save.code == 0 ? 0 : 1;
        }
        QVERIFY(saveCollisions > 0);
    }
    Q_UNUSED(collisions);
    QVERIFY(sim.stop());
}

// A gateway that delivers each RTU reply twice; Modbus TCP has transaction ids and is not affected.
void TestKt22ctlOneAnswer::rtuOverTcpDeliveredTwice()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--rtu-tcp"), QStringLiteral("0"), QStringLiteral("--tcp"), QStringLiteral("0"),
                        QStringLiteral("--rtu-tcp-twice")}),
             qPrintable(sim.errorText()));
    const QString rtu = sim.networkAddress(QStringLiteral("rtu+tcp"));
    const QString tcp = sim.networkAddress(QStringLiteral("tcp"));
    QVERIFY(!rtu.isEmpty() && !tcp.isEmpty());
    for (const QString &command : {QStringLiteral("info"), QStringLiteral("--station 1 get stop")}) {
        const CtlRun r = ctl(QStringLiteral("--port %1 --json %2").arg(rtu, command));
        QVERIFY2(refusedAsCollision(r), qPrintable(describe(r)));
    }
    const CtlRun viaTcp = ctl(QStringLiteral("--port %1 --json info").arg(tcp));
    QVERIFY2(viaTcp.code == 0, qPrintable(describe(viaTcp)));
    QCOMPARE(jsonOf(viaTcp.out).value(QStringLiteral("identifier")).toInt(), 6699);
    QVERIFY(sim.stop());

    // The second copy 30 ms later.
    SimProcess later;
    QVERIFY2(later.start({QStringLiteral("--rtu-tcp"), QStringLiteral("0"), QStringLiteral("--rtu-tcp-twice"),
                          QStringLiteral("--echo-twice-ms"), QStringLiteral("30")}),
             qPrintable(later.errorText()));
    const CtlRun r = ctl(QStringLiteral("--port %1 --json info").arg(later.networkAddress(QStringLiteral("rtu+tcp"))));
    QVERIFY2(r.code == 0 ? jsonOf(r.out).value(QStringLiteral("baudCode")).toInt() == 5 : refusedAsCollision(r), qPrintable(describe(r)));
    QVERIFY(later.stop());
}

void TestKt22ctlOneAnswer::scanRefusesTwoModulesAtStationZero()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("24"), QStringLiteral("--stations"), QStringLiteral("1,5")}),
             qPrintable(sim.errorText()));
    const CtlRun r = ctl(QStringLiteral("--port COM24 --rates 9600 scan"));
    QCOMPARE(r.code, 4);
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    QVERIFY2(r.err.contains(QLatin1String("more than one module answered station 0")), qPrintable(r.err));
    // Addressed, each module is found on its own.
    const CtlRun addressed = ctl(QStringLiteral("--port COM24 --rates 9600 --station 5 scan"));
    QVERIFY2(addressed.code == 0 && addressed.out.contains(QLatin1String("station 5")), qPrintable(describe(addressed)));
    QVERIFY(sim.stop());
}

// Two modules at factory settings on the production line: nothing is written, no row, the operator
// is told, and the tool keeps waiting.
void TestKt22ctlOneAnswer::lineWritesNothingWhileTwoModulesAnswer()
{
    const QString path = profile();
    QVERIFY(!path.isEmpty());
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("25"), QStringLiteral("--stations"), QStringLiteral("1,1")}),
             qPrintable(sim.errorText()));
    const QString report = file(QStringLiteral("two.csv"));
    QProcess line;
    line.start(buildPath(KT22CTL_PATH), {QStringLiteral("--port"), QStringLiteral("COM25"), QStringLiteral("--timeout"),
                                              QStringLiteral("200"), QStringLiteral("line"), QStringLiteral("--profile"), path,
                                              QStringLiteral("--report"), report, QStringLiteral("--first-station"), QStringLiteral("10")});
    QString out;
    const auto seen = [&](const QString &text) {
        out += QString::fromUtf8(line.readAllStandardOutput());
        return out.contains(text);
    };
    QTRY_VERIFY_WITH_TIMEOUT(seen(QStringLiteral("two modules on the line: take one off")), 20000);
    // It goes on asking, and writes nothing.
    const qsizetype asked = sim.logLines().size();
    QTRY_VERIFY_WITH_TIMEOUT(sim.logLines().size() > asked + 2, 20000);
    for (const QString &frame : sim.logLines())
        QVERIFY2(frame.startsWith(QLatin1String("00 03 ")), qPrintable(frame));
    QCOMPARE(rowsOf(report).size(), 1); // the header alone
    QVERIFY(!out.contains(QLatin1String("PASS")));
    QCOMPARE(out.count(QStringLiteral("two modules on the line")), 1);
    ::kill(pid_t(line.processId()), SIGINT);
    QVERIFY(line.state() == QProcess::NotRunning || line.waitForFinished(20000));
    QCOMPARE(line.exitCode(), 0);
    QVERIFY2(seen(QStringLiteral("0 modules, 0 failed")), qPrintable(out));
    QCOMPARE(rowsOf(report).size(), 1);
    QVERIFY(sim.stop());
}

// apply with a new station address: proven by an addressed request at the new address; a module that
// takes it only at its restart is restarted and asked again; one that never answers there fails.
void TestKt22ctlOneAnswer::newAddressIsProvenAtTheNewAddress_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("code");

    QTest::newRow("takes it at once") << "" << "--station-to 7" << 0;
    QTest::newRow("takes it at its restart") << "--address-at-restart" << "--station-to 7" << 0;
    QTest::newRow("takes it at its restart, asked at 1") << "--address-at-restart" << "--station 1 --station-to 7" << 0;
    QTest::newRow("at its restart, --restart") << "--address-at-restart" << "--station-to 7 --restart" << 0;
    QTest::newRow("never takes it") << "--ignore-writes 0x1E" << "--station-to 7" << 6;
    QTest::newRow("never takes it, --restart") << "--ignore-writes 0x1E" << "--station 1 --station-to 7 --restart" << 6;
}

void TestKt22ctlOneAnswer::newAddressIsProvenAtTheNewAddress()
{
    QFETCH(QString, fault);
    QFETCH(QString, options);
    QFETCH(int, code);
    const QString path = profile();
    QVERIFY(!path.isEmpty());
    SimProcess sim;
    QStringList simArgs{QStringLiteral("--port"), QStringLiteral("26")};
    simArgs += fault.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QVERIFY2(sim.start(simArgs), qPrintable(sim.errorText()));
    const qsizetype before = sim.logLines().size();
    QStringList apply = options.split(QLatin1Char(' '));
    const qsizetype stationOption = apply.indexOf(QStringLiteral("--station"));
    QString global;
    if (stationOption >= 0) {
        global = QStringLiteral("--station %1 ").arg(apply.at(stationOption + 1));
        apply.remove(stationOption, 2);
    }
    const CtlRun r = ctl(QStringLiteral("--port COM26 %1apply %2 %3").arg(global, path, apply.join(QLatin1Char(' '))));
    QVERIFY2(r.code == code, qPrintable(describe(r)));
    // The proof is a request addressed to station 7, never a read at station 0 after the write.
    QStringList frames = sim.logLines().mid(before);
    QVERIFY2(frames.filter(QRegularExpression(QStringLiteral("^07 03 00 1E "))).size() >= 1, qPrintable(frames.join(QLatin1Char('\n'))));
    if (code == 0) {
        QVERIFY2(r.out.contains(QLatin1String("station 7 answers at 9600 8N1")), qPrintable(r.out));
        const CtlRun at7 = ctl(QStringLiteral("--port COM26 --station 7 get station"));
        QVERIFY2(at7.code == 0 && at7.out.trimmed() == QLatin1String("7"), qPrintable(describe(at7)));
    } else {
        QVERIFY2(r.err.contains(QLatin1String("does not answer at station 7")), qPrintable(r.err));
        QVERIFY(!r.out.contains(QLatin1String("applied")));
    }
    QVERIFY(sim.stop());
}

// line gives each module the next station address and proves it there.
void TestKt22ctlOneAnswer::lineProvesTheNewAddress_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("pass");
    QTest::newRow("takes it at its restart") << "--address-at-restart" << true;
    QTest::newRow("takes it at a restart addressed to it") << "--address-at-restart --restart-addressed-only" << true;
    QTest::newRow("never takes it") << "--ignore-writes 0x1E" << false;
}

void TestKt22ctlOneAnswer::lineProvesTheNewAddress()
{
    QFETCH(QString, fault);
    QFETCH(bool, pass);
    const QString path = profile();
    QVERIFY(!path.isEmpty());
    SimProcess sim;
    const QStringList simArgs = QStringList{QStringLiteral("--port"), QStringLiteral("27")} + fault.split(QLatin1Char(' '));
    QVERIFY2(sim.start(simArgs), qPrintable(sim.errorText()));
    const QString report = file(QStringLiteral("prove-%1.csv").arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
    const CtlRun r = ctl(QStringLiteral("--port COM27 line --profile %1 --report %2 --first-station 10 --count 1").arg(path, report));
    const QStringList rows = rowsOf(report);
    QCOMPARE(rows.size(), 2);
    if (pass) {
        QVERIFY2(r.code == 0 && r.out.contains(QLatin1String("PASS: module 6699 is station 10")), qPrintable(describe(r)));
        QVERIFY2(rows[1].contains(QLatin1String(",10,PASS,,")), qPrintable(rows[1])); // then who ran it
        const CtlRun at10 = ctl(QStringLiteral("--port COM27 --station 10 get id"));
        QVERIFY2(at10.code == 0 && at10.out.trimmed() == QLatin1String("6699"), qPrintable(describe(at10)));
    } else {
        QVERIFY2(r.code == 6, qPrintable(describe(r)));
        QVERIFY2(rows[1].contains(QLatin1String(",10,FAIL,station,")), qPrintable(rows[1]));
    }
    QVERIFY(sim.stop());
}

KT22_TEST_GUILESS_MAIN(TestKt22ctlOneAnswer)
#include "tst_kt22ctl_oneanswer.moc"
