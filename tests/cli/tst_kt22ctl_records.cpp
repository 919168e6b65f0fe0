// The records kt22ctl keeps, end to end against kt22-sim, in the default SQLite file and on a
// throw-away PostgreSQL server with one table of cases: each command's record read back with
// 'records'; two runs on two ports at once; a store that cannot take the record refuses the run
// before anything is sent, or fails it before its verdict is shown; nothing half-written.

#include "ctl.h"
#include "ctlrun.h"
#include "pgserver.h"
#include "simprocess.h"
#include "smalldisk.h"
#include "testenv.h"
#include "testmain.h"

#include "kt22version.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using Run = CtlRun;

class TestKt22ctlRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void eachCommandLeavesItsRecord_data();
    void eachCommandLeavesItsRecord();
    void twoRunsOnTwoPortsAtOnce_data();
    void twoRunsOnTwoPortsAtOnce();
    void storeThatCannotTakeTheRecordSendsNothing_data();
    void storeThatCannotTakeTheRecordSendsNothing();
    void serverGoneDuringTheRun();
    void fullDiskFailsTheRunBeforeItsVerdict();
    void filtersAndExport();
    void saveNeverReplacesSilently_data();
    void saveNeverReplacesSilently();
    void lineRecordsEachModuleAndItsReportSaysWho();
    void certificatePrintedAgainFromTheRecord_data();
    void certificatePrintedAgainFromTheRecord();
    void earlierStoreIsBroughtUpToDate_data();
    void earlierStoreIsBroughtUpToDate();
    void reportNumbersOfRunsAtOnceDiffer_data();
    void reportNumbersOfRunsAtOnceDiffer();
    void withoutItsRecordStore();

private:
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // --records for the backend ("sqlite": the default file, no option at all).
    QStringList records(const QString &backend) const
    {
        return backend == QLatin1String("postgresql") ? QStringList{QStringLiteral("--records"), m_pg.url()} : QStringList();
    }
    QList<QJsonObject> listed(const QString &backend, const QStringList &filters = {});
    QString meter() const { return QStringLiteral("grep \"^CH$KT22_CHANNEL $KT22_UNIT \" '%1' | cut -d' ' -f3").arg(m_outputs); }

    TestEnv m_env;
    PgServer m_pg;
    QTemporaryDir m_dir;
    QString m_outputs;
};

void TestKt22ctlRecords::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_pg.start(), qPrintable(m_pg.error()));
    m_outputs = file(QStringLiteral("outputs.txt"));
}

void TestKt22ctlRecords::cleanupTestCase()
{
    QVERIFY2(m_pg.stop(), qPrintable(m_pg.error()));
}

void TestKt22ctlRecords::init()
{
    if (!m_pg.isRunning())
        QVERIFY2(m_pg.start(), qPrintable(m_pg.error()));
    QVERIFY2(m_pg.sql(QStringLiteral("DROP TABLE IF EXISTS points, runs, kt22_schema, report_numbers")), qPrintable(m_pg.error()));
    QDir(m_env.dataHome()).removeRecursively();
    QFile::remove(m_env.configHome() + QStringLiteral("/kt22/kt22.conf"));
}

QList<QJsonObject> TestKt22ctlRecords::listed(const QString &backend, const QStringList &filters)
{
    const Run r = ctl(QStringList{QStringLiteral("records"), QStringLiteral("--json")} + records(backend) + filters);
    QList<QJsonObject> list;
    if (r.code != 0) {
        qWarning("%s", qPrintable(describe(r)));
        return list;
    }
    for (const QString &line : r.outLines())
        list.append(QJsonDocument::fromJson(line.toUtf8()).object());
    return list;
}

void TestKt22ctlRecords::eachCommandLeavesItsRecord_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

void TestKt22ctlRecords::eachCommandLeavesItsRecord()
{
    QFETCH(QString, backend);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("41"), QStringLiteral("--outputs-file"), m_outputs}), qPrintable(sim.errorText()));
    const QStringList com{QStringLiteral("--port"), QStringLiteral("COM41"), QStringLiteral("--station"), QStringLiteral("1")};
    // The operator from the settings when --operator is not given.
    {
        QSettings settings(m_env.configHome() + QStringLiteral("/kt22/kt22.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Config/Operator"), QStringLiteral("night shift"));
    }
    const QString profile = file(QStringLiteral("each-%1.json").arg(backend));
    QFile::remove(profile);
    Run r = ctl(com + QStringList{QStringLiteral("save"), profile});
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QFile bytes(profile);
    QVERIFY(bytes.open(QIODevice::ReadOnly));
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes.readAll(), QCryptographicHash::Sha256).toHex());

    r = ctl(com + QStringList{QStringLiteral("set"), QStringLiteral("output"), QStringLiteral("1"), QStringLiteral("5V")} + records(backend));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    r = ctl(com + QStringList{QStringLiteral("apply"), profile, QStringLiteral("--operator"), QStringLiteral("Ann Example")} + records(backend));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    r = ctl(com + QStringList{QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--settle"),
                              QStringLiteral("0"), QStringLiteral("--meter"), meter(), QStringLiteral("--operator"), QStringLiteral("Ann Example")}
            + records(backend));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    r = ctl(com + QStringList{QStringLiteral("write"), QStringLiteral("0x10"), QStringLiteral("1")} + records(backend));
    QVERIFY2(r.code == 5, qPrintable(describe(r))); // the module refuses the register: a FAIL on record
    r = ctl(com + QStringList{QStringLiteral("calibrate"), QStringLiteral("2"), QStringLiteral("--unit"), QStringLiteral("mA"),
                              QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), meter()}
            + records(backend));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));

    const QList<QJsonObject> all = listed(backend);
    QCOMPARE(all.size(), 5);
    const QJsonObject set = all[0], apply = all[1], loop = all[2], write = all[3];
    QCOMPARE(set.value(QStringLiteral("run")).toString(), QStringLiteral("set output"));
    QCOMPARE(set.value(QStringLiteral("result")).toString(), QStringLiteral("PASS"));
    QCOMPARE(set.value(QStringLiteral("operator")).toString(), QStringLiteral("night shift"));
    QCOMPARE(set.value(QStringLiteral("station")).toInt(), 1);
    QVERIFY(set.value(QStringLiteral("port")).toString().startsWith(QLatin1String("COM41")));
    QCOMPARE(set.value(QStringLiteral("lineSettings")).toString(), QStringLiteral("9600 8N1"));
    QCOMPARE(set.value(QStringLiteral("pc")).toString(), QSysInfo::machineHostName());
    QVERIFY(!set.value(QStringLiteral("toolVersion")).toString().isEmpty());

    QCOMPARE(apply.value(QStringLiteral("run")).toString(), QStringLiteral("apply"));
    QCOMPARE(apply.value(QStringLiteral("module")).toString(), QStringLiteral("6699"));
    QCOMPARE(apply.value(QStringLiteral("operator")).toString(), QStringLiteral("Ann Example"));
    QCOMPARE(apply.value(QStringLiteral("profile")).toString(), QFileInfo(profile).fileName());
    QCOMPARE(apply.value(QStringLiteral("profileSha256")).toString(), sha);
    QCOMPARE(apply.value(QStringLiteral("result")).toString(), QStringLiteral("PASS"));
    const QDateTime started = QDateTime::fromString(apply.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs);
    const QDateTime ended = QDateTime::fromString(apply.value(QStringLiteral("ended")).toString(), Qt::ISODateWithMs);
    QVERIFY(started.isValid() && ended >= started && started.secsTo(QDateTime::currentDateTimeUtc()) < 120);

    QCOMPARE(loop.value(QStringLiteral("run")).toString(), QStringLiteral("loopcheck"));
    QCOMPARE(loop.value(QStringLiteral("module")).toString(), QStringLiteral("6699"));
    QCOMPARE(loop.value(QStringLiteral("result")).toString(), QStringLiteral("PASS"));
    QCOMPARE(loop.value(QStringLiteral("instrument")).toString(), meter());
    QCOMPARE(loop.value(QStringLiteral("unit")).toString(), QStringLiteral("mA"));
    const QJsonArray points = loop.value(QStringLiteral("points")).toArray();
    QCOMPARE(points.size(), 20);
    const QJsonObject p = points[7].toObject(); // CH2 at 50 %
    QCOMPARE(p.value(QStringLiteral("channel")).toInt(), 2);
    QCOMPARE(p.value(QStringLiteral("point")).toDouble(), 50.0);
    QCOMPARE(p.value(QStringLiteral("expected")).toDouble(), 10.0);
    QCOMPARE(p.value(QStringLiteral("measured")).toDouble(), 10.0);
    QCOMPARE(p.value(QStringLiteral("verdict")).toString(), QStringLiteral("PASS"));

    QCOMPARE(write.value(QStringLiteral("result")).toString(), QStringLiteral("FAIL"));
    QVERIFY2(write.value(QStringLiteral("detail")).toString().contains(QLatin1String("exit code 5")), qPrintable(write.value(QStringLiteral("detail")).toString()));
    // The loop check as found, full scale before the new trim and with it, the loop check as left.
    const QJsonObject calibrate = all[4];
    QCOMPARE(calibrate.value(QStringLiteral("run")).toString(), QStringLiteral("calibrate"));
    QCOMPARE(calibrate.value(QStringLiteral("result")).toString(), QStringLiteral("PASS"));
    QCOMPARE(calibrate.value(QStringLiteral("instrument")).toString(), meter());
    const QJsonArray calibrationPoints = calibrate.value(QStringLiteral("points")).toArray();
    QCOMPARE(calibrationPoints.size(), 12);
    QJsonArray readings;
    for (const QJsonValue &v : calibrationPoints) {
        QCOMPARE(v.toObject().value(QStringLiteral("channel")).toInt(), 2);
        QVERIFY(v.toObject().contains(QStringLiteral("measured")));
        if (v.toObject().value(QStringLiteral("phase")).toString() == QLatin1String("adjustment"))
            readings.append(v);
    }
    QCOMPARE(readings.size(), 2);
    for (const QJsonValue &v : readings)
        QCOMPARE(v.toObject().value(QStringLiteral("expected")).toDouble(), 20.0);
    QCOMPARE(readings[1].toObject().value(QStringLiteral("verdict")).toString(), QStringLiteral("PASS"));
    if (backend == QLatin1String("sqlite"))
        QVERIFY(QFile::exists(m_env.dataHome() + QStringLiteral("/kt22/records.sqlite")));
    else
        QCOMPARE(m_pg.sql(QStringLiteral("SELECT count(*) FROM runs WHERE command <> 'trial'")).value_or(QString()), QStringLiteral("5"));
    QVERIFY(sim.stop());
}

void TestKt22ctlRecords::twoRunsOnTwoPortsAtOnce_data()
{
    eachCommandLeavesItsRecord_data();
}

void TestKt22ctlRecords::twoRunsOnTwoPortsAtOnce()
{
    QFETCH(QString, backend);
    SimProcess a, b;
    QVERIFY2(a.start({QStringLiteral("--port"), QStringLiteral("42")}), qPrintable(a.errorText()));
    QVERIFY2(b.start({QStringLiteral("--port"), QStringLiteral("43")}), qPrintable(b.errorText()));
    constexpr int Runs = 8;
    // Two shells, each running kt22ctl on its own port again and again, at the same time.
    QList<QProcess *> shells;
    for (const QString &port : {QStringLiteral("COM42"), QStringLiteral("COM43")}) {
        auto *shell = new QProcess(this);
        QString store = backend == QLatin1String("postgresql") ? QStringLiteral(" --records '%1'").arg(m_pg.url()) : QString();
        shell->start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("i=0; while [ $i -lt %1 ]; do '%2' --port %3 --station 1 set output 2 %4raw%5 || exit 1; "
                                                           "i=$((i+1)); done")
                                                .arg(Runs)
                                                .arg(buildPath(KT22CTL_PATH), port)
                                                .arg(port == QLatin1String("COM42") ? 1000 : 3000)
                                                .arg(store)});
        shells.append(shell);
    }
    for (QProcess *shell : shells) {
        QVERIFY(shell->waitForFinished(120000));
        QVERIFY2(shell->exitCode() == 0, shell->readAllStandardError().constData());
        delete shell;
    }
    const QList<QJsonObject> all = listed(backend);
    QCOMPARE(all.size(), 2 * Runs);
    int onA = 0;
    for (const QJsonObject &r : all) {
        QCOMPARE(r.value(QStringLiteral("result")).toString(), QStringLiteral("PASS"));
        onA += r.value(QStringLiteral("port")).toString().startsWith(QLatin1String("COM42")) ? 1 : 0;
    }
    QCOMPARE(onA, Runs);
}

void TestKt22ctlRecords::storeThatCannotTakeTheRecordSendsNothing_data()
{
    QTest::addColumn<QString>("store"); // "server down", "newer schema", "password", "folder", "sqlite newer"
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::newRow("server down") << "server down" << 8 << "nothing was sent";
    // The server's name as given, its socket folder's %2F and all.
    QTest::newRow("newer schema on the server") << "newer schema" << 8 << "store URL holds schema version 7, newer than this tool's 3";
    QTest::newRow("newer schema in the file") << "sqlite newer" << 8 << "schema version 7, newer than this tool's 3";
    QTest::newRow("password in the URL") << "password" << 1 << "~/.pgpass";
    // Refused like every other output path that cannot be a file: a usage error, before anything is sent.
    QTest::newRow("a folder where the file goes") << "folder" << 1 << "not a regular file";
}

void TestKt22ctlRecords::storeThatCannotTakeTheRecordSendsNothing()
{
    QFETCH(QString, store);
    QFETCH(int, code);
    QFETCH(QString, message);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("44")}), qPrintable(sim.errorText()));
    QString target = m_pg.url();
    if (store == QLatin1String("server down")) {
        QVERIFY(m_pg.stop());
    } else if (store == QLatin1String("newer schema")) {
        QCOMPARE(ctl(QStringLiteral("--port COM44 --station 1 set output 1 1V --records ") + target).code, 0);
        QVERIFY(m_pg.sql(QStringLiteral("UPDATE kt22_schema SET version = 7")));
    } else if (store == QLatin1String("sqlite newer")) {
        target = file(QStringLiteral("newer.sqlite"));
        QFile::remove(target);
        QCOMPARE(ctl(QStringLiteral("--port COM44 --station 1 set output 1 1V --records ") + target).code, 0);
        // A later tool has moved the file on.
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("later"));
            db.setDatabaseName(target);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("UPDATE kt22_schema SET version = 7")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("later"));
    } else if (store == QLatin1String("password")) {
        target = QStringLiteral("postgresql://kt22:secret@localhost/postgres");
    } else {
        target = file(QStringLiteral("a-folder"));
        QVERIFY(QDir().mkpath(target));
    }
    const qsizetype mark = sim.logLines().size();
    const Run r = ctl(QStringList{QStringLiteral("--port"), QStringLiteral("COM44"), QStringLiteral("--station"), QStringLiteral("1"),
                                  QStringLiteral("set"), QStringLiteral("output"), QStringLiteral("1"), QStringLiteral("5V"),
                                  QStringLiteral("--records"), target});
    QVERIFY2(r.code == code, qPrintable(describe(r)));
    message.replace(QLatin1String("URL"), m_pg.url());
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QLatin1String("secret")), qPrintable(r.err));
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    QTest::qWait(200);
    QCOMPARE(sim.logLines().size(), mark); // nothing was sent
    QVERIFY(sim.stop());
}

void TestKt22ctlRecords::serverGoneDuringTheRun()
{
    // The server goes away while the loop check runs (its meter stops it): the run has no record,
    // so it never says PASS, and nothing of it is on the server when it is back.
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("45"), QStringLiteral("--outputs-file"), m_outputs}), qPrintable(sim.errorText()));
    const QString stop = file(QStringLiteral("stop-server.sh"));
    QFile script(stop);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The first reading stops the server (once), then every reading is the simulator's.
    script.write(QStringLiteral("#!/bin/sh\n[ -e '%1' ] || { touch '%1'; runuser -u nobody -- '%2/pg_ctl' -D '%3/data' -m immediate -w stop >/dev/null 2>&1 || '%2/pg_ctl' -D '%3/data' -m immediate -w stop >/dev/null 2>&1; }\n%4\n")
                     .arg(file(QStringLiteral("stopped")), PgServer::binDir(), m_pg.socketDir(), meter())
                     .toUtf8());
    script.close();
    QFile::setPermissions(stop, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::remove(file(QStringLiteral("stopped")));
    const Run r = ctl(QStringList{QStringLiteral("--port"), QStringLiteral("COM45"), QStringLiteral("--station"), QStringLiteral("1"),
                                  QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--settle"),
                                  QStringLiteral("0"), QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--meter"), stop,
                                  QStringLiteral("--records"), m_pg.url()});
    QVERIFY2(r.code == 8, qPrintable(describe(r)));
    QVERIFY2(!r.out.contains(QLatin1String("loop check: PASS")), qPrintable(r.out));
    QVERIFY2(r.err.contains(QLatin1String("could not write the record of module 6699")), qPrintable(r.err));
    QVERIFY(QFile::exists(file(QStringLiteral("stopped"))));
    // The fixture knows no better than the script: it starts the server again.
    m_pg.stop(QStringLiteral("immediate"));
    QVERIFY2(m_pg.start(), qPrintable(m_pg.error()));
    QCOMPARE(m_pg.sql(QStringLiteral("SELECT count(*) FROM runs WHERE command <> 'trial'")).value_or(QStringLiteral("?")), QStringLiteral("0"));
    QCOMPARE(m_pg.sql(QStringLiteral("SELECT count(*) FROM points")).value_or(QStringLiteral("?")), QStringLiteral("0"));
    QVERIFY(sim.stop());
}

void TestKt22ctlRecords::fullDiskFailsTheRunBeforeItsVerdict()
{
    SmallDisk disk(1024 * 1024);
    SMALLDISK_OR_SKIP(disk);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("46"), QStringLiteral("--outputs-file"), m_outputs}), qPrintable(sim.errorText()));
    const QString store = disk.filePath(QStringLiteral("records.sqlite"));
    const QStringList loop{QStringLiteral("--port"), QStringLiteral("COM46"), QStringLiteral("--station"), QStringLiteral("1"),
                           QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--settle"),
                           QStringLiteral("0"), QStringLiteral("--meter"), meter(), QStringLiteral("--records"), store};
    Run r = ctl(loop);
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QVERIFY(disk.fill());
    const qsizetype mark = sim.logLines().size();
    r = ctl(loop);
    QVERIFY2(r.code == 8, qPrintable(describe(r)));
    QVERIFY2(!r.out.contains(QLatin1String("loop check: PASS")), qPrintable(r.out));
    // Refused before anything was sent, or the record could not be written at the end.
    QVERIFY2(r.err.contains(QLatin1String("nothing was sent")) ? sim.logLines().size() == mark
                                                              : r.err.contains(QLatin1String("could not write the record")),
             qPrintable(r.err));
    QVERIFY(disk.makeRoom());
    const Run listedRuns = ctl(QStringList{QStringLiteral("records"), QStringLiteral("--json"), QStringLiteral("--records"), store});
    QVERIFY2(listedRuns.code == 0, qPrintable(describe(listedRuns)));
    QCOMPARE(listedRuns.outLines().size(), 1); // the first run only
    QVERIFY(sim.stop());
}

void TestKt22ctlRecords::filtersAndExport()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("47")}), qPrintable(sim.errorText()));
    QCOMPARE(ctl(QStringLiteral("--port COM47 --station 1 set output 1 5V")).code, 0);
    QCOMPARE(ctl(QStringLiteral("--port COM47 --station 1 write 0x10 1")).code, 5);
    QCOMPARE(ctl(QStringLiteral("--port COM47 --station 1 set power-on 2 1000raw")).code, 0);
    QCOMPARE(listed(QStringLiteral("sqlite"), {QStringLiteral("--result"), QStringLiteral("fail")}).size(), 1);
    QCOMPARE(listed(QStringLiteral("sqlite"), {QStringLiteral("--result"), QStringLiteral("PASS")}).size(), 2);
    QCOMPARE(listed(QStringLiteral("sqlite"), {QStringLiteral("--since"), QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODate)}).size(), 0);
    QCOMPARE(listed(QStringLiteral("sqlite"), {QStringLiteral("--since"), QDate::currentDate().addDays(-1).toString(Qt::ISODate)}).size(), 3);
    QCOMPARE(listed(QStringLiteral("sqlite"), {QStringLiteral("--module"), QStringLiteral("6699")}).size(), 3); // each names the module it wrote to
    const QString csv = file(QStringLiteral("export.csv"));
    Run r = ctl(QStringList{QStringLiteral("records"), QStringLiteral("--csv"), csv});
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QFile f(csv);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = f.readAll().split('\n');
    QCOMPARE(rows.size(), 5); // the heading, three runs and the end of the last line
    QVERIFY(rows[0].startsWith("id,run,module,station,port"));
    QVERIFY2(rows[2].contains(",write,") && rows[2].contains(",FAIL,"), rows[2].constData());
    r = ctl(QStringLiteral("records --result MAYBE"));
    QVERIFY2(r.code == 1 && r.err.contains(QLatin1String("not a result")), qPrintable(describe(r)));
    r = ctl(QStringLiteral("records --since yesterday"));
    QVERIFY2(r.code == 1 && r.err.contains(QLatin1String("not a date")), qPrintable(describe(r)));
    r = ctl(QStringLiteral("records"));
    QVERIFY2(r.code == 0 && r.outLines().last().startsWith(QLatin1String("3 records in ")), qPrintable(describe(r)));
    QCOMPARE(listed(QStringLiteral("sqlite"), {QStringLiteral("--result"), QStringLiteral("INTERRUPTED")}).size(), 0);
    // An export to standard output that cannot be written is no export.
    QProcess full;
    full.setStandardOutputFile(QStringLiteral("/dev/full"));
    full.start(buildPath(KT22CTL_PATH), {QStringLiteral("records"), QStringLiteral("--csv"), QStringLiteral("-")});
    QVERIFY(full.waitForFinished(30000));
    QCOMPARE(full.exitCode(), 8);
    QVERIFY(sim.stop());
}

void TestKt22ctlRecords::saveNeverReplacesSilently_data()
{
    QTest::addColumn<bool>("throughLink"); // the path given is the user's own link to the file
    QTest::newRow("file") << false;
    QTest::newRow("own link in another folder") << true;
}

void TestKt22ctlRecords::saveNeverReplacesSilently()
{
    QFETCH(bool, throughLink);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("48")}), qPrintable(sim.errorText()));
    QTemporaryDir files(file(QStringLiteral("save-XXXXXX")));
    QVERIFY(files.isValid());
    QVERIFY(QDir(files.path()).mkdir(QStringLiteral("links")));
    const QString real = files.filePath(QStringLiteral("kept.json"));
    const QString link = files.filePath(QStringLiteral("links/kept.json"));
    QVERIFY(QFile::link(QStringLiteral("../kept.json"), link));
    const QString path = throughLink ? link : real;
    QCOMPARE(ctl(QStringLiteral("--port COM48 save ") + path).code, 0);
    QFile first(real);
    QVERIFY(first.open(QIODevice::ReadOnly));
    const QByteArray before = first.readAll();
    first.close();
    QCOMPARE(ctl(QStringLiteral("--port COM48 --station 1 set power-on 1 5V --records none")).code, 0);
    const qsizetype mark = sim.logLines().size();
    Run r = ctl(QStringLiteral("--port COM48 save ") + path);
    QVERIFY2(r.code == 1 && r.err.contains(QLatin1String("--force")), qPrintable(describe(r)));
    QVERIFY2(r.err.contains(QStringLiteral("kept as %1.bak").arg(throughLink ? real : path)), qPrintable(r.err));
    QCOMPARE(sim.logLines().size(), mark); // refused before anything was sent
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), before);
    first.close();
    QVERIFY(!QFile::exists(real + QStringLiteral(".bak")));
    r = ctl(QStringLiteral("--port COM48 save --force ") + path);
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    // The old bytes are kept beside the file they were in; a link stays the link it was.
    QFile backup(real + QStringLiteral(".bak"));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), before);
    QVERIFY(first.open(QIODevice::ReadOnly));
    QVERIFY(first.readAll() != before); // the new power-on value
    QCOMPARE(QFileInfo(link).symLinkTarget(), real);
    QCOMPARE(QDir(files.filePath(QStringLiteral("links"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("kept.json")});
    QVERIFY(sim.stop());
}

void TestKt22ctlRecords::lineRecordsEachModuleAndItsReportSaysWho()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("49")}), qPrintable(sim.errorText()));
    const QString profile = file(QStringLiteral("line.json"));
    QFile::remove(profile);
    QCOMPARE(ctl(QStringLiteral("--port COM49 --station 1 save ") + profile).code, 0);
    QFile bytes(profile);
    QVERIFY(bytes.open(QIODevice::ReadOnly));
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(bytes.readAll(), QCryptographicHash::Sha256).toHex());
    const QString report = file(QStringLiteral("line.csv"));
    QFile::remove(report);
    Run r = ctl(QStringList{QStringLiteral("--port"), QStringLiteral("COM49"), QStringLiteral("line"), QStringLiteral("--profile"), profile,
                            QStringLiteral("--report"), report, QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--first-station"),
                            QStringLiteral("5"), QStringLiteral("--operator"), QStringLiteral("Line, Op")});
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QFile csv(report);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = csv.readAll().split('\n');
    csv.close();
    QCOMPARE(rows[0], QByteArray("time,port,identifier,station,result,failed,operator,profile,profile_sha256,tool_version,pc"));
    QVERIFY2(rows[1].endsWith(QStringLiteral(",\"Line, Op\",line.json,%1,%2,%3").arg(sha, QStringLiteral(KT22_VERSION), QSysInfo::machineHostName()).toUtf8()),
             rows[1].constData());
    QVERIFY2(rows[1].contains(",COM49,6699,5,PASS,,"), rows[1].constData());

    const QList<QJsonObject> all = listed(QStringLiteral("sqlite"), {QStringLiteral("--module"), QStringLiteral("6699")});
    QCOMPARE(all.size(), 1);
    QCOMPARE(all[0].value(QStringLiteral("run")).toString(), QStringLiteral("line"));
    QCOMPARE(all[0].value(QStringLiteral("station")).toInt(), 5);
    QCOMPARE(all[0].value(QStringLiteral("result")).toString(), QStringLiteral("PASS"));
    QCOMPARE(all[0].value(QStringLiteral("operator")).toString(), QStringLiteral("Line, Op"));
    QCOMPARE(all[0].value(QStringLiteral("profileSha256")).toString(), sha);
    QCOMPARE(all[0].value(QStringLiteral("report")).toString(), QFileInfo(report).absoluteFilePath());

    // A report begun before the run's columns goes on with its own.
    QFile old(report);
    QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
    old.write("time,port,identifier,station,result,failed\n2026-01-01T00:00:00Z,COM49,6698,20,PASS,\n");
    old.close();
    r = ctl(QStringList{QStringLiteral("--port"), QStringLiteral("COM49"), QStringLiteral("line"), QStringLiteral("--profile"), profile,
                        QStringLiteral("--report"), report, QStringLiteral("--count"), QStringLiteral("1")});
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QVERIFY(old.open(QIODevice::ReadOnly));
    const QList<QByteArray> continued = old.readAll().split('\n');
    QCOMPARE(continued.size(), 4);
    QCOMPARE(continued[2].count(','), 5);
    QVERIFY2(continued[2].contains(",COM49,6699,21,PASS,"), continued[2].constData());
    QVERIFY(sim.stop());
}

void TestKt22ctlRecords::certificatePrintedAgainFromTheRecord_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

// The page 'records certificate N' prints is the page the calibration wrote, byte for byte, and
// the record names what the page names.
void TestKt22ctlRecords::certificatePrintedAgainFromTheRecord()
{
    QFETCH(QString, backend);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("45"), QStringLiteral("--outputs-file"), m_outputs, QStringLiteral("--output-error"),
                        QStringLiteral("2:0.5%:0mA")}),
             qPrintable(sim.errorText()));
    const QString html = file(QStringLiteral("cert-%1.html").arg(backend));
    const Run cal = ctl(QStringList{QStringLiteral("--port"), QStringLiteral("COM45"), QStringLiteral("--station"), QStringLiteral("1"),
                                    QStringLiteral("calibrate"), QStringLiteral("2"), QStringLiteral("--unit"), QStringLiteral("mA"),
                                    QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), meter(), QStringLiteral("--report"), html,
                                    QStringLiteral("--tag"), QStringLiteral("FT-101"), QStringLiteral("--customer"), QStringLiteral("Example Water"),
                                    QStringLiteral("--site"), QStringLiteral("Hall 3"), QStringLiteral("--reference"),
                                    QStringLiteral("Maker 8846A SN 1234567"), QStringLiteral("--reference-due"), QStringLiteral("2099-12-31")}
                        + records(backend));
    QVERIFY2(cal.code == 0, qPrintable(describe(cal)));
    QFile written(html);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray page = written.readAll();
    QVERIFY(page.contains("Calibration certificate"));
    const QList<QJsonObject> all = listed(backend);
    QCOMPARE(all.size(), 1);
    const QJsonObject record = all.first();
    QCOMPARE(record[QStringLiteral("module")].toString(), QStringLiteral("6699"));
    QCOMPARE(record[QStringLiteral("tag")].toString(), QStringLiteral("FT-101"));
    QCOMPARE(record[QStringLiteral("customer")].toString(), QStringLiteral("Example Water"));
    QCOMPARE(record[QStringLiteral("site")].toString(), QStringLiteral("Hall 3"));
    QCOMPARE(record[QStringLiteral("reference")].toString(), QStringLiteral("Maker 8846A SN 1234567"));
    QCOMPARE(record[QStringLiteral("referenceDue")].toString(), QStringLiteral("2099-12-31"));
    QCOMPARE(record[QStringLiteral("report")].toString(), QFileInfo(html).absoluteFilePath());
    const QString number = record[QStringLiteral("reportNumber")].toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^KT22-\\d{4}-000001$")).match(number).hasMatch(), qPrintable(number));
    QVERIFY(page.contains("<th>Number issued by</th><td>the record store, unique in it</td>"));
    // Every point, with its phase: the loop check as found, full scale before and after the trim,
    // the loop check as left.
    QStringList points;
    for (const QJsonValue &v : record[QStringLiteral("points")].toArray())
        points.append(QStringLiteral("%1 %2 %3").arg(v[QStringLiteral("phase")].toString()).arg(v[QStringLiteral("point")].toDouble())
                          .arg(v[QStringLiteral("verdict")].toString()));
    QCOMPARE(points, (QStringList{QStringLiteral("as found 0 PASS"), QStringLiteral("as found 25 FAIL"), QStringLiteral("as found 50 FAIL"),
                                  QStringLiteral("as found 75 FAIL"), QStringLiteral("as found 100 FAIL"), QStringLiteral("adjustment 100 FAIL"),
                                  QStringLiteral("adjustment 100 PASS"), QStringLiteral("as left 0 PASS"), QStringLiteral("as left 25 PASS"),
                                  QStringLiteral("as left 50 PASS"), QStringLiteral("as left 75 PASS"), QStringLiteral("as left 100 PASS")}));
    QCOMPARE(record[QStringLiteral("result")].toString(), QStringLiteral("PASS"));
    // The export names each point's phase.
    const Run exported = ctl(QStringList{QStringLiteral("records"), QStringLiteral("--csv"), QStringLiteral("-")} + records(backend));
    QVERIFY2(exported.code == 0, qPrintable(exported.err));
    QVERIFY2(exported.outLines().value(0).endsWith(QLatin1String(",point_verdict,phase")), qPrintable(exported.out));
    QCOMPARE(exported.outLines().filter(QRegularExpression(QStringLiteral(",(PASS|FAIL),as left$"))).size(), 5);
    QVERIFY(page.contains(("<th>Report number</th><td>" + number + "</td>").toUtf8()));
    // The file is gone; the record still has the page.
    QVERIFY(QFile::remove(html));
    const qint64 id = record[QStringLiteral("id")].toInteger();
    const Run again = ctl(QStringList{QStringLiteral("records"), QStringLiteral("certificate"), QString::number(id)} + records(backend));
    QVERIFY2(again.code == 0, qPrintable(again.err));
    QCOMPARE(again.out.toUtf8(), page);
    const Run missing = ctl(QStringList{QStringLiteral("records"), QStringLiteral("certificate"), QString::number(id + 1)} + records(backend));
    QCOMPARE(missing.code, 1);
    QVERIFY2(missing.err.contains(QStringLiteral("there is no record #%1").arg(id + 1)), qPrintable(missing.err));
    QVERIFY(missing.out.isEmpty());
    QVERIFY(sim.stop());
}

void TestKt22ctlRecords::earlierStoreIsBroughtUpToDate_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("version 1") << 1;
    QTest::newRow("version 2") << 2;
}

// A store of an earlier schema version, as an earlier tool left it: the next run that keeps a
// record brings it to the present version, its records intact; an earlier calibration's two
// readings of full scale become its points as found and as left; an earlier record has no page.
void TestKt22ctlRecords::earlierStoreIsBroughtUpToDate()
{
    QFETCH(int, version);
    const QString target = file(QStringLiteral("version%1.sqlite").arg(version));
    QFile::remove(target);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("earlier"));
        db.setDatabaseName(target);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QStringList statements{
            "CREATE TABLE kt22_schema (version INTEGER NOT NULL)", "INSERT INTO kt22_schema (version) VALUES (1)",
            "CREATE TABLE runs (id INTEGER PRIMARY KEY AUTOINCREMENT, command TEXT NOT NULL, module TEXT NOT NULL, "
            "station INTEGER NOT NULL, port TEXT NOT NULL, line_settings TEXT NOT NULL, pc_name TEXT NOT NULL, operator TEXT NOT NULL, "
            "tool_version TEXT NOT NULL, profile_name TEXT NOT NULL, profile_sha256 TEXT NOT NULL, started_utc TEXT NOT NULL, "
            "ended_utc TEXT NOT NULL, result TEXT NOT NULL, detail TEXT NOT NULL, instrument TEXT NOT NULL, report_path TEXT NOT NULL, "
            "unit TEXT NOT NULL, point_count INTEGER NOT NULL)",
            "CREATE TABLE points (run_id BIGINT NOT NULL REFERENCES runs(id), seq INTEGER NOT NULL, channel INTEGER NOT NULL, "
            "point_percent DOUBLE PRECISION NOT NULL, expected DOUBLE PRECISION NOT NULL, measured DOUBLE PRECISION, "
            "error_percent DOUBLE PRECISION, verdict TEXT NOT NULL, PRIMARY KEY (run_id, seq))",
            "CREATE INDEX runs_module ON runs (module)", "CREATE INDEX runs_started ON runs (started_utc)",
            "INSERT INTO runs (command, module, station, port, line_settings, pc_name, operator, tool_version, profile_name, "
            "profile_sha256, started_utc, ended_utc, result, detail, instrument, report_path, unit, point_count) VALUES ('loopcheck', "
            "'6699', 1, 'COM3', '9600 8N1', 'bench', 'Ann Example', '0.9', '', '', '2026-01-05T08:00:00.000Z', "
            "'2026-01-05T08:01:00.000Z', 'PASS', '', 'read-dmm', '/home/ann/ch.html', 'mA', 1)",
            "INSERT INTO points VALUES (1, 0, 1, 50, 10, 10.001, 0.005, 'PASS')",
            "INSERT INTO runs (command, module, station, port, line_settings, pc_name, operator, tool_version, profile_name, "
            "profile_sha256, started_utc, ended_utc, result, detail, instrument, report_path, unit, point_count) VALUES ('calibrate', "
            "'6699', 1, 'COM3', '9600 8N1', 'bench', 'Ann Example', '0.9', '', '', '2026-01-05T09:00:00.000Z', "
            "'2026-01-05T09:01:00.000Z', 'PASS', '', 'read-dmm', '', 'mA', 2)",
            "INSERT INTO points VALUES (2, 0, 2, 100, 20, 20.1, 0.5, 'FAIL')", "INSERT INTO points VALUES (2, 1, 2, 100, 20, 20.001, 0.005, 'PASS')"};
        if (version == 2) {
            for (const char *column : {"report_number", "tag", "customer", "site", "reference", "reference_due", "certificate"})
                statements.append(QStringLiteral("ALTER TABLE runs ADD COLUMN %1 TEXT NOT NULL DEFAULT ''").arg(QLatin1String(column)));
            statements.append(QStringLiteral("UPDATE kt22_schema SET version = 2"));
            statements.append(QStringLiteral("UPDATE runs SET report_number = 'KT22-20260105-090000-000' WHERE id = 2"));
        }
        for (const QString &statement : statements)
            QVERIFY2(q.exec(statement), qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("earlier"));
    // Read as it is: refused, and left as it was.
    const Run before = ctl(QStringList{QStringLiteral("records"), QStringLiteral("--records"), target});
    QCOMPARE(before.code, 1);
    QVERIFY2(before.err.contains(QStringLiteral("holds schema version %1").arg(version)), qPrintable(before.err));

    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("46"), QStringLiteral("--outputs-file"), m_outputs}), qPrintable(sim.errorText()));
    const QString html = file(QStringLiteral("after-migration.html"));
    const Run check = ctl(QStringList{QStringLiteral("--port"), QStringLiteral("COM46"), QStringLiteral("--station"), QStringLiteral("1"),
                                      QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--channels"),
                                      QStringLiteral("1"), QStringLiteral("--points"), QStringLiteral("0,100"), QStringLiteral("--settle"),
                                      QStringLiteral("0"), QStringLiteral("--meter"), meter(), QStringLiteral("--report"), html,
                                      QStringLiteral("--tag"), QStringLiteral("TT-7"), QStringLiteral("--records"), target});
    QVERIFY2(check.code == 0, qPrintable(describe(check)));
    QVERIFY(sim.stop());
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("now"));
        db.setDatabaseName(target);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT version FROM kt22_schema")) && q.next());
        QCOMPARE(q.value(0).toInt(), 3);
        QVERIFY(!q.next());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("now"));
    const Run all = ctl(QStringList{QStringLiteral("records"), QStringLiteral("--json"), QStringLiteral("--records"), target});
    QVERIFY2(all.code == 0, qPrintable(all.err));
    const QStringList lines = all.outLines();
    QCOMPARE(lines.size(), 3);
    const QJsonObject old = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    QCOMPARE(old[QStringLiteral("id")].toInteger(), 1);
    QCOMPARE(old[QStringLiteral("operator")].toString(), QStringLiteral("Ann Example"));
    QCOMPARE(old[QStringLiteral("report")].toString(), QStringLiteral("/home/ann/ch.html"));
    QCOMPARE(old[QStringLiteral("points")].toArray().size(), 1);
    QVERIFY(!old[QStringLiteral("points")].toArray().at(0).toObject().contains(QStringLiteral("phase")));
    QCOMPARE(old[QStringLiteral("reportNumber")].toString(), QString());
    const QJsonObject calibration = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    const QJsonArray phases = calibration[QStringLiteral("points")].toArray();
    QCOMPARE(phases.size(), 2);
    QCOMPARE(phases.at(0)[QStringLiteral("phase")].toString(), QStringLiteral("as found"));
    QCOMPARE(phases.at(0)[QStringLiteral("measured")].toDouble(), 20.1);
    QCOMPARE(phases.at(1)[QStringLiteral("phase")].toString(), QStringLiteral("as left"));
    QCOMPARE(calibration[QStringLiteral("reportNumber")].toString(), version == 2 ? QStringLiteral("KT22-20260105-090000-000") : QString());
    const QJsonObject now = QJsonDocument::fromJson(lines[2].toUtf8()).object();
    QCOMPARE(now[QStringLiteral("tag")].toString(), QStringLiteral("TT-7"));
    QVERIFY(now[QStringLiteral("reportNumber")].toString().endsWith(QLatin1String("-000001")));
    const Run none = ctl(QStringList{QStringLiteral("records"), QStringLiteral("certificate"), QStringLiteral("1"), QStringLiteral("--records"), target});
    QCOMPARE(none.code, 1);
    QVERIFY2(none.err.contains(QLatin1String("record #1 has no report page")), qPrintable(none.err));
    const Run page = ctl(QStringList{QStringLiteral("records"), QStringLiteral("certificate"), QString::number(now[QStringLiteral("id")].toInteger()),
                                     QStringLiteral("--records"), target});
    QVERIFY2(page.code == 0, qPrintable(page.err));
    QFile written(html);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(page.out.toUtf8(), written.readAll());
}

void TestKt22ctlRecords::reportNumbersOfRunsAtOnceDiffer_data()
{
    eachCommandLeavesItsRecord_data();
}

// Two calibrations at once, on two ports, again and again, keep their records in one store: each
// page has a number of its own, the one its record names; a run that fails keeps its number, and
// the next run gets the next one.
void TestKt22ctlRecords::reportNumbersOfRunsAtOnceDiffer()
{
    QFETCH(QString, backend);
    SimProcess a, b;
    const QString outputsA = file(QStringLiteral("outputs-a.txt")), outputsB = file(QStringLiteral("outputs-b.txt"));
    QVERIFY2(a.start({QStringLiteral("--port"), QStringLiteral("47"), QStringLiteral("--outputs-file"), outputsA}), qPrintable(a.errorText()));
    QVERIFY2(b.start({QStringLiteral("--port"), QStringLiteral("48"), QStringLiteral("--outputs-file"), outputsB}), qPrintable(b.errorText()));
    constexpr int Runs = 3;
    const QString store = backend == QLatin1String("postgresql") ? QStringLiteral(" --records '%1'").arg(m_pg.url()) : QString();
    QList<QProcess *> shells;
    for (const auto &[port, outputs] : {std::pair{QStringLiteral("47"), outputsA}, std::pair{QStringLiteral("48"), outputsB}}) {
        auto *shell = new QProcess(this);
        const QString meterOf = QStringLiteral("grep \"^CH$KT22_CHANNEL $KT22_UNIT \" '%1' | cut -d' ' -f3").arg(outputs);
        shell->start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"), QStringLiteral("i=0; while [ $i -lt %1 ]; do '%2' --port COM%3 --station 1 calibrate 1 --unit mA "
                                                           "--points 100 --settle 0 --meter \"$0\" --report '%4'-%3-$i.html%5 || exit 1; "
                                                           "i=$((i+1)); done")
                                                .arg(Runs)
                                                .arg(buildPath(KT22CTL_PATH), port, file(QStringLiteral("page")), store),
                      meterOf});
        shells.append(shell);
    }
    for (QProcess *shell : shells) {
        QVERIFY(shell->waitForFinished(180000));
        QVERIFY2(shell->exitCode() == 0, shell->readAllStandardError().constData());
        delete shell;
    }
    // A run that fails (its meter gives nothing) keeps the number it was given.
    const Run failed = ctl(QStringList{QStringLiteral("--port"), QStringLiteral("COM47"), QStringLiteral("--station"), QStringLiteral("1"),
                                       QStringLiteral("calibrate"), QStringLiteral("1"), QStringLiteral("--unit"), QStringLiteral("mA"),
                                       QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), QStringLiteral("false"),
                                       QStringLiteral("--report"), file(QStringLiteral("failed.html"))}
                           + records(backend));
    QCOMPARE(failed.code, 7);
    QVERIFY(a.stop());
    QVERIFY(b.stop());
    const QList<QJsonObject> all = listed(backend);
    QCOMPARE(all.size(), 2 * Runs + 1);
    QSet<QString> numbers;
    for (const QJsonObject &r : all) {
        const QString number = r[QStringLiteral("reportNumber")].toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^KT22-\\d{4}-\\d{6}$")).match(number).hasMatch(), qPrintable(number));
        numbers.insert(number);
        QFile page(r[QStringLiteral("report")].toString());
        QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(page.fileName()));
        QVERIFY(page.readAll().contains(("<th>Report number</th><td>" + number + "</td>").toUtf8()));
    }
    QCOMPARE(numbers.size(), 2 * Runs + 1);
    const QJsonObject last = all.last();
    QCOMPARE(last[QStringLiteral("result")].toString(), QStringLiteral("INCOMPLETE"));
    QVERIFY(last[QStringLiteral("reportNumber")].toString().endsWith(QStringLiteral("-%1").arg(2 * Runs + 1, 6, 10, QLatin1Char('0'))));
    // The next run's number follows it.
    QVERIFY2(a.start({QStringLiteral("--port"), QStringLiteral("47"), QStringLiteral("--outputs-file"), outputsA}), qPrintable(a.errorText()));
    const Run next = ctl(QStringList{QStringLiteral("--port"), QStringLiteral("COM47"), QStringLiteral("--station"), QStringLiteral("1"),
                                     QStringLiteral("calibrate"), QStringLiteral("1"), QStringLiteral("--unit"), QStringLiteral("mA"),
                                     QStringLiteral("--points"), QStringLiteral("100"), QStringLiteral("--settle"), QStringLiteral("0"),
                                     QStringLiteral("--meter"), QStringLiteral("grep \"^CH$KT22_CHANNEL $KT22_UNIT \" '%1' | cut -d' ' -f3").arg(outputsA),
                                     QStringLiteral("--csv"), file(QStringLiteral("next.csv"))}
                         + records(backend));
    QVERIFY2(next.code == 0, qPrintable(describe(next)));
    QVERIFY(a.stop());
    QFile csv(file(QStringLiteral("next.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QVERIFY(csv.readAll().contains(QStringLiteral(",KT22-%1-%2,").arg(QDateTime::currentDateTimeUtc().date().year()).arg(2 * Runs + 2, 6, 10, QLatin1Char('0')).toUtf8()));
}

KT22_TEST_GUILESS_MAIN(TestKt22ctlRecords)
#include "tst_kt22ctl_records.moc"

// kt22ctl loads its record store from beside itself (or its library folder) when a command first
// keeps or reads a record. A program copied away from it refuses such a command before anything is
// sent, and runs every command that keeps no record as before.
void TestKt22ctlRecords::withoutItsRecordStore()
{
#ifndef Q_OS_LINUX
    QSKIP("the record store is linked into the program here");
#else
    const QString lonely = file(QStringLiteral("lonely/kt22ctl"));
    QVERIFY(QDir().mkpath(QFileInfo(lonely).absolutePath()));
    QFile::remove(lonely);
    QVERIFY(QFile::copy(buildPath(KT22CTL_PATH), lonely));
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("50")}), qPrintable(sim.errorText()));
    const QStringList port{QStringLiteral("--port"), QStringLiteral("COM50"), QStringLiteral("--station"), QStringLiteral("1")};

    qsizetype mark = sim.logLines().size();
    Run r = runCtl(lonely, port + QStringList{QStringLiteral("set"), QStringLiteral("output"), QStringLiteral("1"), QStringLiteral("5V")});
    QVERIFY2(r.code == 8, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(QLatin1String("the record store could not be loaded")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("nothing was sent")), qPrintable(r.err));
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    QTest::qWait(200);
    QCOMPARE(sim.logLines().size(), mark); // nothing was sent

    r = runCtl(lonely, {QStringLiteral("records")});
    QVERIFY2(r.code == 1, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(QLatin1String("the record store could not be loaded")), qPrintable(r.err));
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));

    // A read keeps no record, nor does a write told to keep none: neither needs the store.
    r = runCtl(lonely, port + QStringList{QStringLiteral("--records"), QStringLiteral("none"), QStringLiteral("set"),
                                          QStringLiteral("output"), QStringLiteral("1"), QStringLiteral("1234raw")});
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    r = runCtl(lonely, port + QStringList{QStringLiteral("get"), QStringLiteral("output"), QStringLiteral("1"), QStringLiteral("--unit"),
                                          QStringLiteral("raw")});
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(r.out.trimmed(), QStringLiteral("1234"));
    QVERIFY2(sim.logLines().size() > mark, "the read and the write reached the module");
    QVERIFY(sim.stop());
#endif
}
