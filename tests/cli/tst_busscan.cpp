// Several modules on one line: kt22ctl scan --stations and save/diff/apply --stations, end to end
// against kt22-sim --stations (two modules at one address, a slow module) on pseudo-terminals linked
// as COM ports in an isolated ports folder; and the station list on the command line.

#include "commandline.h"
#include "buildpath.h"
#include "ctl.h"
#include "ctlrun.h"
#include "simprocess.h"
#include "smalldisk.h"
#include "stationlist.h"
#include "testenv.h"
#include "testmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace {

QList<QJsonObject> jsonLines(const QString &out)
{
    QList<QJsonObject> objects;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        objects.append(QJsonDocument::fromJson(line.toUtf8()).object());
    return objects;
}

// The station address of every frame the simulator received.
QList<int> stationsAsked(const SimProcess &sim)
{
    QList<int> stations;
    for (const QString &line : sim.logLines())
        stations.append(line.left(2).toInt(nullptr, 16));
    return stations;
}

// The row of the bus table for `station`: "7        6700        differs   CH1 power-on".
QString busRow(const QString &out, int station)
{
    const QStringList lines = out.split(QLatin1Char('\n'));
    qsizetype table = lines.size() - 1;
    while (table >= 0 && !lines[table].contains(QRegularExpression(QStringLiteral("^station +identifier +result"))))
        --table;
    for (qsizetype i = table + 1; table >= 0 && i < lines.size(); ++i) {
        if (lines[i].section(QLatin1Char(' '), 0, 0) == QString::number(station))
            return lines[i];
    }
    return QString();
}

} // namespace

class TestBusScan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stationLists_data();
    void stationLists();
    void refusedCommandLines_data();
    void refusedCommandLines();
    void scanFindsStationsAndACollision();
    void slowModuleIsAskedAgain();
    void slownessIsEachStationsOwn();
    void noisyLineIsNamedOnceAndScannedAtTheProbesPace();
    void eachAnswerIsPutToItsStation_data();
    void eachAnswerIsPutToItsStation();
    void plainScanPointsToTheStations();
    void ctrlCEndsWithWhatWasFound();
    void saveDiffApplyAcrossTheBus();
    void saveOnAFullDiskKeepsTheProfiles();

private:
    TestEnv env;
    QTemporaryDir dir;
};

void TestBusScan::initTestCase()
{
    QVERIFY(dir.isValid());
}

void TestBusScan::stationLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("stations"); // empty: refused
    QTest::newRow("one") << "7" << QList<int>{7};
    QTest::newRow("list") << "3,7,9" << QList<int>{3, 7, 9};
    QTest::newRow("range and more") << "1-3, 9" << QList<int>{1, 2, 3, 9};
    QTest::newRow("each once") << "3,1-4" << QList<int>{3, 1, 2, 4};
    QTest::newRow("whole bus") << "1-247" << [] { QList<int> l; for (int s = 1; s <= 247; ++s) l.append(s); return l; }();
    QTest::newRow("station 0") << "0-5" << QList<int>{};
    QTest::newRow("backwards") << "9-3" << QList<int>{};
    QTest::newRow("past the last") << "250-255" << QList<int>{};
    QTest::newRow("negative") << "-3" << QList<int>{};
    QTest::newRow("empty entry") << "3,,7" << QList<int>{};
    QTest::newRow("words") << "all" << QList<int>{};
}

void TestBusScan::stationLists()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, stations);
    const StationList::Result r = StationList::parse(text);
    if (stations.isEmpty()) {
        QVERIFY(!r.stations);
        QVERIFY(!r.error.isEmpty());
    } else {
        QVERIFY2(r.stations, qPrintable(r.error));
        QCOMPARE(*r.stations, stations);
    }
}

void TestBusScan::refusedCommandLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error");
    QTest::newRow("both") << "--port COM1 --station 3 --stations 3,4 scan" << "either --station N or --stations";
    QTest::newRow("one address for all") << "--port COM1 --stations 3,4 apply p.json --station-to 5" << "same address";
    QTest::newRow("profile's address for all") << "--port COM1 --stations 3,4 apply p.json --with-station" << "same address";
    QTest::newRow("no port") << "scan --stations 1-10" << "needs a port";
    QTest::newRow("station 0") << "--port COM1 scan --stations 0,1" << "station 0";
    QTest::newRow("probe time-out alone") << "--port COM1 scan --probe-timeout 20" << "--probe-timeout";
    QTest::newRow("not for get") << "--port COM1 --stations 3 get id" << "does not apply";
    QTest::newRow("dry run") << "--port COM1 --stations 3,4 apply p.json --dry-run" << "--dry-run";
}

void TestBusScan::refusedCommandLines()
{
    QFETCH(QString, line);
    QFETCH(QString, error);
    const CommandLine::Result r = CommandLine::parse(line.split(QLatin1Char(' ')));
    QVERIFY(!r.invocation);
    QVERIFY2(r.error.contains(error), qPrintable(r.error));
}

void TestBusScan::scanFindsStationsAndACollision()
{
    // 3 and 7 alone, 9 twice, nothing at 1, 2, 4-6, 8, 10.
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("21"), QStringLiteral("--stations"), QStringLiteral("3,7,9,9")}),
             qPrintable(sim.errorText()));
    const CtlRun json = ctl(QStringLiteral("--port COM21 scan --stations 1-10 --json"));
    QCOMPARE(json.code, 4);
    const QList<QJsonObject> objects = jsonLines(json.out);
    QCOMPARE(objects.size(), 4); // 3, 7, the collision at 9, the closing error
    QCOMPARE(objects[0].value(QStringLiteral("station")).toInt(), 3);
    QCOMPARE(objects[0].value(QStringLiteral("identifier")).toInt(), 0x1A2B);
    QCOMPARE(objects[0].value(QStringLiteral("baudRate")).toInt(), 9600);
    QCOMPARE(objects[0].value(QStringLiteral("parity")).toString(), QStringLiteral("none"));
    QCOMPARE(objects[0].value(QStringLiteral("stopBits")).toInt(), 1);
    QCOMPARE(objects[0].value(QStringLiteral("rate")).toInt(), 9600);
    QVERIFY(objects[0].value(QStringLiteral("ok")).toBool());
    QCOMPARE(objects[1].value(QStringLiteral("station")).toInt(), 7);
    QCOMPARE(objects[1].value(QStringLiteral("identifier")).toInt(), 0x1A2C);
    // Two modules at 9: reported as such, with neither identifier.
    QCOMPARE(objects[2].value(QStringLiteral("station")).toInt(), 9);
    QVERIFY(!objects[2].value(QStringLiteral("ok")).toBool());
    QVERIFY(objects[2].value(QStringLiteral("collision")).toBool());
    QVERIFY(!objects[2].contains(QStringLiteral("identifier")));
    QVERIFY(objects[2].value(QStringLiteral("error")).toString().contains(QStringLiteral("more than one module")));
    QCOMPARE(objects[3].value(QStringLiteral("exitCode")).toInt(), 4);
    // Every station asked once, addressed, in order: never station 0.
    QCOMPARE(stationsAsked(sim), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));

    // The table: a header, a row per module, the collision as a row of its own.
    const CtlRun text = ctl(QStringLiteral("--port COM21 scan --stations 3,7-9"));
    QCOMPARE(text.code, 4);
    const QStringList rows = text.outLines();
    QCOMPARE(rows.size(), 4);
    QVERIFY(rows[0].startsWith(QLatin1String("port")));
    QVERIFY2(rows[1].simplified() == QLatin1String("COM21 9600 3 6699 9600 none 1"), qPrintable(rows[1]));
    QVERIFY2(rows[2].simplified() == QLatin1String("COM21 9600 7 6700 9600 none 1"), qPrintable(rows[2]));
    QVERIFY2(rows[3].contains(QLatin1String("more than one module answers")), qPrintable(rows[3]));

    // Without the pair: exit 0; absent stations between present ones cost the probe's time-out only.
    const CtlRun clean = ctl(QStringLiteral("--port COM21 scan --stations 1-8 --json"));
    QCOMPARE(clean.code, 0);
    QCOMPARE(jsonLines(clean.out).size(), 2);
    QVERIFY(sim.stop());
}

void TestBusScan::slowModuleIsAskedAgain()
{
    // 7 answers 150 ms late: after the probe's 50 ms, so its reply arrives while 8 is asked.
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("22"), QStringLiteral("--stations"), QStringLiteral("3,7,9"),
                        QStringLiteral("--delay-ms"), QStringLiteral("150"), QStringLiteral("--slow-stations"), QStringLiteral("7")}),
             qPrintable(sim.errorText()));
    const CtlRun r = ctl(QStringLiteral("--port COM22 scan --stations 1-10 --json"));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    const QList<QJsonObject> objects = jsonLines(r.out);
    QCOMPARE(objects.size(), 3);
    QCOMPARE(objects[0].value(QStringLiteral("station")).toInt(), 3);
    QCOMPARE(objects[1].value(QStringLiteral("station")).toInt(), 7);
    QCOMPARE(objects[1].value(QStringLiteral("identifier")).toInt(), 0x1A2C);
    QVERIFY(objects[1].value(QStringLiteral("slow")).toBool());
    QVERIFY(!objects[0].contains(QStringLiteral("slow")));
    QCOMPARE(objects[2].value(QStringLiteral("station")).toInt(), 9);
    QVERIFY2(r.err.contains(QStringLiteral("station 7 answered only after the probe's time-out")), qPrintable(r.err));

    // The last station slow: its answer comes after the last probe and is waited for.
    const CtlRun last = ctl(QStringLiteral("--port COM22 scan --stations 3,7 --json"));
    QVERIFY2(last.code == 0, qPrintable(describe(last)));
    QCOMPARE(jsonLines(last.out).size(), 2);
    QVERIFY(sim.stop());
}

void TestBusScan::slownessIsEachStationsOwn()
{
    // 7 answers 300 ms late, into the middle of the probe window of 8 (200 ms on top of the reply's
    // line time), whose own reply follows it: 8 is asked again as well, and answers in time; only 7
    // is slow.
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("26"), QStringLiteral("--stations"), QStringLiteral("7,8,9"),
                        QStringLiteral("--delay-ms"), QStringLiteral("300"), QStringLiteral("--slow-stations"), QStringLiteral("7")}),
             qPrintable(sim.errorText()));
    const CtlRun r = ctl(QStringLiteral("--port COM26 scan --stations 6-10 --probe-timeout 200 --json"));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    const QList<QJsonObject> objects = jsonLines(r.out);
    QCOMPARE(objects.size(), 3);
    QCOMPARE(objects[0].value(QStringLiteral("station")).toInt(), 7);
    QVERIFY(objects[0].value(QStringLiteral("slow")).toBool());
    QCOMPARE(objects[1].value(QStringLiteral("station")).toInt(), 8);
    QVERIFY2(!objects[1].contains(QStringLiteral("slow")), qPrintable(r.out));
    QCOMPARE(objects[2].value(QStringLiteral("station")).toInt(), 9);
    QVERIFY2(!objects[2].contains(QStringLiteral("slow")), qPrintable(r.out));
    QVERIFY2(r.err.contains(QStringLiteral("station 7 answered only after the probe's time-out")), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QStringLiteral("station 8 answered")), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QStringLiteral("station 9 answered")), qPrintable(r.err));
    QVERIFY(sim.stop());
}

void TestBusScan::noisyLineIsNamedOnceAndScannedAtTheProbesPace()
{
    // A byte of noise every 5 ms: no probe window is ever silent. Waiting for silence and asking
    // each station again would cost seconds per absent station; the scan names the noise once and
    // finds the modules whose replies came whole.
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("28"), QStringLiteral("--stations"), QStringLiteral("3,7"),
                        QStringLiteral("--noise-ms"), QStringLiteral("5")}),
             qPrintable(sim.errorText()));
    QElapsedTimer clock;
    clock.start();
    const CtlRun r = ctl(QStringLiteral("--port COM28 scan --stations 1-30 --json"));
    const qint64 ms = clock.elapsed();
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    const QList<QJsonObject> objects = jsonLines(r.out);
    QCOMPARE(objects.size(), 2);
    QCOMPARE(objects[0].value(QStringLiteral("station")).toInt(), 3);
    QCOMPARE(objects[0].value(QStringLiteral("identifier")).toInt(), 0x1A2B);
    QCOMPARE(objects[1].value(QStringLiteral("station")).toInt(), 7);
    QCOMPARE(r.err.count(QStringLiteral("the line carries noise")), 1);
    QVERIFY2(!r.err.contains(QLatin1String("more than one module")), qPrintable(r.err));
    // 30 probe windows of about 70 ms, the noise found once (about 1.3 s) and the closing listen;
    // seconds per station would be minutes.
    QVERIFY2(ms < 15000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
    // Every station was asked once, and the one that met the noise first once more.
    const QList<int> asked = stationsAsked(sim);
    for (int s = 1; s <= 30; ++s)
        QVERIFY2(asked.count(s) >= 1 && asked.count(s) <= 2, qPrintable(QString::number(s)));

    // Nothing on the line but noise: no module, and the noise named in the hint.
    const CtlRun none = ctl(QStringLiteral("--port COM28 scan --stations 10-12"));
    QVERIFY2(none.code == 3, qPrintable(describe(none)));
    QVERIFY2(none.err.contains(QLatin1String("the line carries noise: check the termination")), qPrintable(none.err));
    QVERIFY(sim.stop());
}

void TestBusScan::eachAnswerIsPutToItsStation_data()
{
    QTest::addColumn<QStringList>("simArgs"); // besides --port
    QTest::addColumn<QString>("scanArgs");    // besides --port
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("listed");  // stations listed as one module
    QTest::addColumn<QList<int>>("crowded"); // stations reported as more than one module
    const QString plain = QStringLiteral("scan --stations 8-11 --json");
    // The second module at 9 answers 10 ms after the first: its reply comes while 10 is asked (or
    // just before), 40 ms: in the middle of 10's window, 100 ms: while 11 is asked. It is 9's, never
    // 10's or 11's.
    for (int later : {10, 40, 100}) {
        QTest::addRow("second answer %d ms later", later)
            << QStringList{QStringLiteral("--stations"), QStringLiteral("3,9,9"), QStringLiteral("--later-ms"), QString::number(later)}
            << plain << 4 << QList<int>{} << QList<int>{9};
    }
    QTest::newRow("second answer on a noisy line")
        << QStringList{QStringLiteral("--stations"), QStringLiteral("3,9,9"), QStringLiteral("--later-ms"), QStringLiteral("30"),
                       QStringLiteral("--noise-ms"), QStringLiteral("5")}
        << QStringLiteral("scan --stations 2-11 --json") << 4 << QList<int>{3} << QList<int>{9};
    // With --echo the request's own bytes are read past, as in every other command.
    QTest::newRow("echoing line") << QStringList{QStringLiteral("--stations"), QStringLiteral("3,9"), QStringLiteral("--line-echo")}
                                  << QStringLiteral("scan --stations 2-4,8-10 --echo --json") << 0 << QList<int>{3, 9} << QList<int>{};
    QTest::newRow("echoing noisy line")
        << QStringList{QStringLiteral("--stations"), QStringLiteral("3,9"), QStringLiteral("--line-echo"), QStringLiteral("--noise-ms"),
                       QStringLiteral("5")}
        << QStringLiteral("scan --stations 2-4,8-10 --echo --json") << 0 << QList<int>{3, 9} << QList<int>{};
}

void TestBusScan::eachAnswerIsPutToItsStation()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QString, scanArgs);
    QFETCH(int, code);
    QFETCH(QList<int>, listed);
    QFETCH(QList<int>, crowded);
    SimProcess sim;
    QVERIFY2(sim.start(QStringList{QStringLiteral("--port"), QStringLiteral("29")} + simArgs), qPrintable(sim.errorText()));
    const CtlRun r = ctl(QStringLiteral("--port COM29 ") + scanArgs);
    QVERIFY2(r.code == code, qPrintable(describe(r)));
    QList<int> seenListed;
    QList<int> seenCrowded;
    for (const QJsonObject &object : jsonLines(r.out)) {
        if (!object.contains(QStringLiteral("station")))
            continue;
        if (object.value(QStringLiteral("ok")).toBool())
            seenListed.append(object.value(QStringLiteral("station")).toInt());
        else if (object.value(QStringLiteral("collision")).toBool())
            seenCrowded.append(object.value(QStringLiteral("station")).toInt());
        else
            QFAIL(qPrintable(r.out));
    }
    QVERIFY2(seenListed == listed, qPrintable(describe(r)));
    QVERIFY2(seenCrowded == crowded, qPrintable(describe(r)));
    QVERIFY(sim.stop());
}

void TestBusScan::plainScanPointsToTheStations()
{
    // Modules that all answer station 0: the plain scan cannot tell them apart, and says which scan
    // can. That scan, run as printed, lists each.
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("27"), QStringLiteral("--stations"), QStringLiteral("3,7")}),
             qPrintable(sim.errorText()));
    const CtlRun r = ctl(QStringLiteral("scan --rates 9600,19200"));
    QVERIFY2(r.code == 4, qPrintable(describe(r)));
    const QString hint = QStringLiteral("'kt22ctl --port COM27 scan --stations 1-247'");
    QVERIFY2(r.err.contains(hint), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QLatin1String("give --station")), qPrintable(r.err));
    const CtlRun stations = ctl(hint.mid(QStringLiteral("'kt22ctl ").size()).chopped(1) + QStringLiteral(" --json"));
    QVERIFY2(stations.code == 0, qPrintable(describe(stations)));
    const QList<QJsonObject> objects = jsonLines(stations.out);
    QCOMPARE(objects.size(), 2);
    QCOMPARE(objects[0].value(QStringLiteral("station")).toInt(), 3);
    QCOMPARE(objects[1].value(QStringLiteral("station")).toInt(), 7);
    QVERIFY(sim.stop());
}

void TestBusScan::ctrlCEndsWithWhatWasFound()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("23"), QStringLiteral("--stations"), QStringLiteral("2")}),
             qPrintable(sim.errorText()));
    QProcess scan;
    scan.start(buildPath(KT22CTL_PATH), {QStringLiteral("--port"), QStringLiteral("COM23"), QStringLiteral("scan"),
                                              QStringLiteral("--stations"), QStringLiteral("1-247"), QStringLiteral("--json")});
    // Past station 2, well before the end of the list.
    QTRY_VERIFY_WITH_TIMEOUT(sim.logLines().size() >= 5, 20000);
    ::kill(pid_t(scan.processId()), SIGINT);
    QVERIFY(scan.state() == QProcess::NotRunning || scan.waitForFinished(20000));
    QCOMPARE(scan.exitStatus(), QProcess::NormalExit);
    QCOMPARE(scan.exitCode(), 130);
    const QList<QJsonObject> objects = jsonLines(QString::fromUtf8(scan.readAllStandardOutput()));
    QCOMPARE(objects.size(), 1);
    QCOMPARE(objects[0].value(QStringLiteral("station")).toInt(), 2);
    QVERIFY(QString::fromUtf8(scan.readAllStandardError()).contains(QStringLiteral("interrupted after")));
    QVERIFY(sim.logLines().size() < 247);
    QVERIFY(sim.stop());
}

void TestBusScan::saveDiffApplyAcrossTheBus()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("24"), QStringLiteral("--stations"), QStringLiteral("3,7,9")}),
             qPrintable(sim.errorText()));
    const QString folder = dir.filePath(QStringLiteral("bus/"));

    // One profile per module, named by station and identifier; the absent 5 is a row of its own.
    const CtlRun save = ctl(QStringLiteral("--port COM24 --timeout 100 save --stations 3,5,7 ") + folder);
    QCOMPARE(save.code, 6);
    QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{QStringLiteral("station-003-6699.json"), QStringLiteral("station-007-6700.json")}));
    QVERIFY2(busRow(save.out, 3).contains(QLatin1String("saved")), qPrintable(save.out));
    QVERIFY2(busRow(save.out, 5).contains(QLatin1String("no reply")), qPrintable(save.out));
    QVERIFY2(busRow(save.out, 7).contains(QLatin1String("6700")), qPrintable(save.out));

    // 7 changed: the diff names it and its field, 3 and 9 hold the profile's values.
    QCOMPARE(ctl(QStringLiteral("--port COM24 --station 7 set power-on 2 1000raw")).code, 0);
    const QString profile = QDir(folder).filePath(QStringLiteral("station-003-6699.json"));
    const qsizetype before = sim.logLines().size();
    const CtlRun diff = ctl(QStringLiteral("--port COM24 diff --stations 3,7,9 ") + profile);
    QCOMPARE(diff.code, 6);
    QVERIFY2(busRow(diff.out, 3).contains(QLatin1String(" equal")), qPrintable(diff.out));
    QVERIFY2(busRow(diff.out, 7).contains(QLatin1String("differs")) && busRow(diff.out, 7).contains(QLatin1String("CH2 power-on")),
             qPrintable(diff.out));
    QVERIFY2(!busRow(diff.out, 9).contains(QLatin1String("power-on")), qPrintable(diff.out));

    // Apply writes 7's field at station 7 and reads it back; nothing goes to station 0.
    const CtlRun apply = ctl(QStringLiteral("--port COM24 apply --stations 3,7,9 --json ") + profile);
    QVERIFY2(apply.code == 0, qPrintable(describe(apply)));
    const QList<QJsonObject> objects = jsonLines(apply.out);
    int busRows = 0;
    for (const QJsonObject &o : objects) {
        if (!o.value(QStringLiteral("bus")).toBool())
            continue;
        ++busRows;
        QVERIFY(o.value(QStringLiteral("ok")).toBool());
        QCOMPARE(o.value(QStringLiteral("result")).toString(), QStringLiteral("applied"));
    }
    QCOMPARE(busRows, 3);
    const QList<int> asked = stationsAsked(sim).mid(before);
    QVERIFY(!asked.contains(0));
    const CtlRun after = ctl(QStringLiteral("--port COM24 diff --stations 7 ") + profile);
    QVERIFY2(!busRow(after.out, 7).contains(QLatin1String("power-on")), qPrintable(after.out));

    // Two modules at one address: that station fails, the others are done.
    QVERIFY(sim.stop());
    SimProcess pair;
    QVERIFY2(pair.start({QStringLiteral("--port"), QStringLiteral("24"), QStringLiteral("--stations"), QStringLiteral("3,7,7")}),
             qPrintable(pair.errorText()));
    const CtlRun crowded = ctl(QStringLiteral("--port COM24 apply --stations 3,7 ") + profile);
    QCOMPARE(crowded.code, 6);
    QVERIFY2(busRow(crowded.out, 3).contains(QLatin1String("applied")), qPrintable(crowded.out));
    QVERIFY2(busRow(crowded.out, 7).contains(QLatin1String("FAIL")) && busRow(crowded.out, 7).contains(QLatin1String("more than one module")),
             qPrintable(crowded.out));
    QVERIFY(pair.stop());
}

// The disk fills up between two saves of the bus: no station is reported saved, the exit code says
// a file was not written, and each profile saved before is still there as it was, no temporary
// file beside it.
void TestBusScan::saveOnAFullDiskKeepsTheProfiles()
{
    SmallDisk disk;
    SMALLDISK_OR_SKIP(disk);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("25"), QStringLiteral("--stations"), QStringLiteral("3,7")}),
             qPrintable(sim.errorText()));
    const QString folder = disk.filePath(QStringLiteral("bus"));
    const CtlRun first = ctl(QStringLiteral("--port COM25 save --stations 3,7 ") + folder);
    QVERIFY2(first.code == 0, qPrintable(describe(first)));
    const QStringList names{QStringLiteral("station-003-6699.json"), QStringLiteral("station-007-6700.json")};
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), names);
    QList<QByteArray> before;
    for (const QString &name : names) {
        QFile file(QDir(folder).filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        before.append(file.readAll());
        QVERIFY(before.last().size() > 100);
    }

    QVERIFY(disk.fill());
    QCOMPARE(ctl(QStringLiteral("--port COM25 --station 7 set power-on 2 1000raw")).code, 0);
    for (const QString &format : {QString(), QStringLiteral("--json ")}) {
        // Replacing needs --force; the old profiles are kept as .bak, and on a full disk as they were.
        const CtlRun r = ctl(QStringLiteral("--port COM25 ") + format + QStringLiteral("save --force --stations 3,7 ") + folder);
        QVERIFY2(r.code == 8, qPrintable(describe(r)));
        QVERIFY2(!r.out.contains(QLatin1String("saved")), qPrintable(describe(r)));
        if (format.isEmpty()) {
            QVERIFY2(busRow(r.out, 3).contains(QLatin1String("FAIL")), qPrintable(r.out));
            QVERIFY2(busRow(r.out, 7).contains(QLatin1String("FAIL")), qPrintable(r.out));
        } else {
            for (const QJsonObject &o : jsonLines(r.out))
                QVERIFY2(!o.value(QStringLiteral("ok")).toBool(), qPrintable(r.out));
        }
        QVERIFY2(r.err.contains(QLatin1String("cannot write the profile")), qPrintable(r.err));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{names[0], names[0] + QStringLiteral(".bak"), names[1], names[1] + QStringLiteral(".bak")}));
        for (qsizetype i = 0; i < names.size(); ++i) {
            for (const QString &name : {names[i], names[i] + QStringLiteral(".bak")}) {
                QFile file(QDir(folder).filePath(name));
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(file.readAll(), before[i]);
            }
        }
    }
    QVERIFY(sim.stop());
}

KT22_TEST_GUILESS_MAIN(TestBusScan)
#include "tst_busscan.moc"
