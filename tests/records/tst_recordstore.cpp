// The record store against both databases with one table of cases: a record written and read
// back, the filters, a schema newer than the tool refused; then what only one of them can do: a
// PostgreSQL server that goes away inside the write, an SQLite file on a full disk. And the
// store's name as the command line or the settings give it.

#include "testrun.h"
#include "pgserver.h"
#include "smalldisk.h"

#include "records/recordstore.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

namespace {

// Builds one run record with fixed text fields and the given module, result, start and number of
// points. writtenAndReadBack calls it again with the same arguments to get the values it expects
// back, so every field must come out the same on each call.
RunRecord sampleRecord(const QString &module, const QString &result, const QDateTime &started, int points)
{
    RunRecord r;
    r.command = QStringLiteral("loopcheck");
    r.module = module;
    r.station = 7;
    // The port and operator texts carry parentheses, a slash, a comma and double quotes. The round
    // trip checks that these characters come back unchanged from either database.
    r.port = QStringLiteral("COM3 (/dev/pts/4)");
    r.lineSettings = QStringLiteral("9600 8N1");
    r.pcName = QStringLiteral("bench-pc");
    r.operatorName = QStringLiteral("Operator, A. \"night\"");
    r.toolVersion = QStringLiteral("1.0");
    r.profileName = QStringLiteral("plant.kt22");
    // Sixty-four hex characters, the length of a SHA-256 digest written in hex.
    r.profileSha256 = QStringLiteral("ab").repeated(32);
    r.started = started;
    // When the start has milliseconds, as t0 does in writtenAndReadBack, the 1234 ms gap checks
    // that both timestamps keep millisecond precision.
    r.ended = started.addMSecs(1234);
    r.result = result;
    r.detail = result == QLatin1String("PASS") ? QString() : QStringLiteral("CH2 loop check FAIL");
    r.instrument = QStringLiteral("meter-read --channel $KT22_CHANNEL");
    r.reportPath = QStringLiteral("/tmp/report.html");
    r.unit = QStringLiteral("mA");
    for (int i = 0; i < points; ++i) {
        RecordPoint p;
        // Five points per channel. For i = 0..4 the point is on channel 1 at 0, 25, 50, 75 and 100
        // percent, expecting 4, 8, 12, 16 and 20; i = 5 starts channel 2 at 0 percent again. So
        // twenty points span channels 1 to 4.
        p.channel = 1 + i / 5;
        p.percent = 25.0 * (i % 5);
        p.expected = 4.0 + 4.0 * (i % 5);
        if (i != 3) {
            // The error is the offset over a 16-unit span, as a percentage. For i = 2 the point
            // measures 12.002 with an error of 0.002 / 16 × 100 = 0.0125.
            p.measured = p.expected + 0.001 * i;
            p.errorPercent = 0.001 * i / 16.0 * 100.0;
            p.verdict = QStringLiteral("PASS");
        } else {
            p.verdict = QStringLiteral("NOT MEASURED"); // a point never measured keeps its nulls
        }
        r.points.append(p);
    }
    return r;
}

} // namespace

// Every case gets a fresh store. init gives each case its own SQLite file path and empties the
// PostgreSQL tables. The one server started in initTestCase stays up across cases unless a case
// stops it.
class TestRecordStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void writtenAndReadBack_data();
    void writtenAndReadBack();
    void newerSchemaRefused_data();
    void newerSchemaRefused();
    void serverGoneInsideTheWrite();
    void serverGoneBeforeTheRun();
    void fullDisk();
    void targets_data();
    void targets();

private:
    RecordTarget target(const QString &backend);
    // The number of rows of a table, read past the store (psql, or a connection of its own).
    int rows(const QString &backend, const QString &table);

    // The PostgreSQL server the cases write to; several cases stop it and start it again.
    PgServer m_pg;
    QTemporaryDir m_dir;
    // Numbers the per-case subfolders, so no case reopens a file an earlier case wrote.
    int m_case = 0;
    // The SQLite file that the sqlite backend opens; fullDisk points it onto the small disk before
    // calling target.
    QString m_sqlitePath;
};

void TestRecordStore::initTestCase()
{
    QVERIFY2(m_pg.start(), qPrintable(m_pg.error()));
}

void TestRecordStore::cleanupTestCase()
{
    QVERIFY2(m_pg.stop(), qPrintable(m_pg.error()));
}

void TestRecordStore::init()
{
    // Every case on an empty store.
    m_sqlitePath = m_dir.filePath(QStringLiteral("case%1/records.sqlite").arg(++m_case));
    // A case that stopped the server and failed before restarting it would otherwise leave the
    // next case without one.
    if (!m_pg.isRunning())
        QVERIFY2(m_pg.start(), qPrintable(m_pg.error()));
    // The tables are dropped by name, so each case's first open meets none of them; the list
    // includes report_numbers along with the record tables.
    QVERIFY2(m_pg.sql(QStringLiteral("DROP TABLE IF EXISTS points, runs, kt22_schema, report_numbers")), qPrintable(m_pg.error()));
}

RecordTarget TestRecordStore::target(const QString &backend)
{
    // Goes through the same parsing as the command-line option, naming the option for its
    // messages. A refused text yields a default-constructed target.
    const auto parsed = RecordTarget::parse(backend == QLatin1String("sqlite") ? m_sqlitePath : m_pg.url(), QStringLiteral("--records"));
    return parsed.target.value_or(RecordTarget{});
}

// Counts by a path of its own, so the result does not rest on the store's reading code. Returns -1
// when the count cannot be read.
int TestRecordStore::rows(const QString &backend, const QString &table)
{
    if (backend == QLatin1String("postgresql")) {
        const auto out = m_pg.sql(QStringLiteral("SELECT count(*) FROM %1").arg(table));
        return out ? out->toInt() : -1;
    }
    int n = -1;
    {
        // The connection and query live in this inner block so they are destroyed before
        // removeDatabase; otherwise Qt reports the connection as still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("oracle"));
        db.setDatabaseName(m_sqlitePath);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(table)) && q.next())
                n = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("oracle"));
    return n;
}

void TestRecordStore::writtenAndReadBack_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

void TestRecordStore::writtenAndReadBack()
{
    QFETCH(QString, backend);
    // A start with 125 ms in UTC, so the read-back compares the millisecond part too.
    const QDateTime t0 = QDateTime(QDate(2026, 12, 14), QTime(8, 0, 0, 125), QTimeZone::utc());
    {
        // The first store is scoped, so it is gone before the second open reads what was written.
        RecordStore store(target(backend));
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        // Three records: 6699 passes with 20 points, 6700 fails a day later with none, and 6699
        // fails two days later with 5. write hands the ids back through the records passed in.
        RunRecord first = sampleRecord(QStringLiteral("6699"), QStringLiteral("PASS"), t0, 20);
        RunRecord second = sampleRecord(QStringLiteral("6700"), QStringLiteral("FAIL"), t0.addDays(1), 0);
        RunRecord third = sampleRecord(QStringLiteral("6699"), QStringLiteral("FAIL"), t0.addDays(2), 5);
        for (RunRecord *r : {&first, &second, &third})
            QVERIFY2(store.write(*r, &error), qPrintable(error));
        // Ids grow in write order.
        QVERIFY(first.id > 0 && second.id > first.id && third.id > second.id);
    }
    // A store opened afresh, as the next run would.
    RecordStore store(target(backend));
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    const auto all = store.find({}, &error);
    QVERIFY2(all, qPrintable(error));
    QCOMPARE(all->size(), 3); // the trial rows of each open are never kept
    // Rebuilt with the first record's arguments. find returns the records in the order they were
    // written, which the indexes below rely on, so index 0 is the first record.
    const RunRecord expected = sampleRecord(QStringLiteral("6699"), QStringLiteral("PASS"), t0, 20);
    const RunRecord &got = all->at(0);
    QCOMPARE(got.command, expected.command);
    QCOMPARE(got.module, expected.module);
    QCOMPARE(got.station, expected.station);
    QCOMPARE(got.port, expected.port);
    QCOMPARE(got.lineSettings, expected.lineSettings);
    QCOMPARE(got.pcName, expected.pcName);
    QCOMPARE(got.operatorName, expected.operatorName);
    QCOMPARE(got.toolVersion, expected.toolVersion);
    QCOMPARE(got.profileName, expected.profileName);
    QCOMPARE(got.profileSha256, expected.profileSha256);
    QCOMPARE(got.started, expected.started);
    QCOMPARE(got.ended, expected.ended);
    QCOMPARE(got.result, expected.result);
    QCOMPARE(got.instrument, expected.instrument);
    QCOMPARE(got.reportPath, expected.reportPath);
    QCOMPARE(got.unit, expected.unit);
    QCOMPARE(got.points.size(), expected.points.size());
    for (qsizetype i = 0; i < got.points.size(); ++i) {
        const RecordPoint &a = got.points.at(i);
        const RecordPoint &b = expected.points.at(i);
        QCOMPARE(a.channel, b.channel);
        QCOMPARE(a.percent, b.percent);
        QCOMPARE(a.expected, b.expected);
        QCOMPARE(a.measured.has_value(), b.measured.has_value());
        if (b.measured) {
            QCOMPARE(*a.measured, *b.measured);
            QCOMPARE(*a.errorPercent, *b.errorPercent);
        }
        QCOMPARE(a.verdict, b.verdict);
    }
    // The second record was written with no points and comes back with none.
    QCOMPARE(all->at(1).points.size(), 0);

    RecordFilter byModule;
    byModule.module = QStringLiteral("6699");
    auto found = store.find(byModule, &error);
    QVERIFY2(found, qPrintable(error));
    // byModule matches the first and third records; the third, with its 5 points, comes second.
    QCOMPARE(found->size(), 2);
    QCOMPARE(found->at(1).points.size(), 5);
    RecordFilter failedSince;
    failedSince.result = QStringLiteral("FAIL");
    // since is inclusive: the third record starts exactly at t0 + 2 days and is found. The second
    // is also FAIL but started a day earlier, so it is not.
    failedSince.since = t0.addDays(2);
    found = store.find(failedSince, &error);
    QVERIFY2(found, qPrintable(error));
    QCOMPARE(found->size(), 1);
    QCOMPARE(found->at(0).module, QStringLiteral("6699"));
    QCOMPARE(found->at(0).started, t0.addDays(2));
    // 20 + 0 + 5 points across the three runs, counted past the store.
    QCOMPARE(rows(backend, QStringLiteral("points")), 25);
}

void TestRecordStore::newerSchemaRefused_data()
{
    // The same two backends as writtenAndReadBack.
    writtenAndReadBack_data();
}

void TestRecordStore::newerSchemaRefused()
{
    QFETCH(QString, backend);
    {
        RecordStore store(target(backend));
        QString error;
        QVERIFY2(store.open(&error), qPrintable(error));
        // A freshly opened store records the tool's own schema version.
        QCOMPARE(*store.storedVersion(&error), RecordStore::SchemaVersion);
    }
    // A later tool has moved the store on.
    if (backend == QLatin1String("postgresql")) {
        QVERIFY(m_pg.sql(QStringLiteral("UPDATE kt22_schema SET version = 99")));
    } else {
        {
            // Its own connection, scoped and then removed as in rows, so it is closed before the
            // store opens the file.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("later"));
            db.setDatabaseName(m_sqlitePath);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("UPDATE kt22_schema SET version = 99")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("later"));
    }
    RecordStore store(target(backend));
    QString error;
    QVERIFY(!store.open(&error));
    // The message names both versions; the expected text fixes the tool's version at 3.
    QVERIFY2(error.contains(QLatin1String("schema version 99, newer than this tool's 3")), qPrintable(error));
    RunRecord r = sampleRecord(QStringLiteral("1"), QStringLiteral("PASS"), QDateTime::currentDateTimeUtc(), 1);
    // A store whose open was refused also refuses to write.
    QVERIFY(!store.write(r, &error));
    // The refused open added nothing: no run, and still a single schema row.
    QCOMPARE(rows(backend, QStringLiteral("runs")), 0);
    QCOMPARE(rows(backend, QStringLiteral("kt22_schema")), 1);
}

void TestRecordStore::serverGoneInsideTheWrite()
{
    // One record is written normally first. A hook is then armed, which the store calls between
    // the run row and its points, to stop the server there in immediate mode.
    RecordStore store(target(QStringLiteral("postgresql")));
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    RunRecord kept = sampleRecord(QStringLiteral("6699"), QStringLiteral("PASS"), QDateTime::currentDateTimeUtc(), 20);
    QVERIFY2(store.write(kept, &error), qPrintable(error));
    // The server dies after the run's row went out and before its points.
    store.setAfterRunRowHook([this] { QVERIFY(m_pg.stop(QStringLiteral("immediate"))); });
    RunRecord lost = sampleRecord(QStringLiteral("6700"), QStringLiteral("PASS"), QDateTime::currentDateTimeUtc(), 20);
    // The write fails and lost.id stays 0.
    QVERIFY(!store.write(lost, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(lost.id, 0);
    // Restarted so the counts can be read.
    QVERIFY2(m_pg.start(), qPrintable(m_pg.error()));
    // Nothing of the lost record: neither its run nor a point.
    QCOMPARE(m_pg.sql(QStringLiteral("SELECT count(*) FROM runs WHERE command <> 'trial'")).value_or(QString()), QStringLiteral("1"));
    // These 20 points are the kept record's. The lost record's run row did not survive its failed
    // points, so its write counted as one unit.
    QCOMPARE(m_pg.sql(QStringLiteral("SELECT count(*) FROM points")).value_or(QString()), QStringLiteral("20"));
    QCOMPARE(m_pg.sql(QStringLiteral("SELECT module FROM runs")).value_or(QString()), QStringLiteral("6699"));
}

void TestRecordStore::serverGoneBeforeTheRun()
{
    // Stopped before the store is created, so the failure comes from the open's connection.
    QVERIFY(m_pg.stop());
    RecordStore store(target(QStringLiteral("postgresql")));
    QString error;
    QVERIFY(!store.open(&error));
    // Either wording is accepted, since the text comes from the connection failure.
    QVERIFY2(error.contains(QLatin1String("connect"), Qt::CaseInsensitive) || error.contains(QLatin1String("socket")), qPrintable(error));
    RunRecord r = sampleRecord(QStringLiteral("1"), QStringLiteral("PASS"), QDateTime::currentDateTimeUtc(), 1);
    // A write after the failed open fails as well.
    QVERIFY(!store.write(r, &error));
    // Started again so the following cases find the server up.
    QVERIFY2(m_pg.start(), qPrintable(m_pg.error()));
}

void TestRecordStore::fullDisk()
{
    // A 512 KiB volume, on which the 4000-point record fails once the volume is filled.
    SmallDisk disk(512 * 1024);
    SMALLDISK_OR_SKIP(disk);
    // Repointed before target, so the store opens its file on that volume.
    m_sqlitePath = disk.filePath(QStringLiteral("records.sqlite"));
    RecordStore store(target(QStringLiteral("sqlite")));
    QString error;
    QVERIFY2(store.open(&error), qPrintable(error));
    RunRecord small = sampleRecord(QStringLiteral("6699"), QStringLiteral("PASS"), QDateTime::currentDateTimeUtc(), 20);
    QVERIFY2(store.write(small, &error), qPrintable(error));
    // Takes the remaining free space once the first record is stored.
    QVERIFY(disk.fill());
    // More pages than the log holds already: the disk must give room it does not have.
    RunRecord big = sampleRecord(QStringLiteral("6700"), QStringLiteral("PASS"), QDateTime::currentDateTimeUtc(), 4000);
    QVERIFY(!store.write(big, &error));
    QVERIFY2(error.contains(QLatin1String("full"), Qt::CaseInsensitive), qPrintable(error));
    // The failed write hands back no id, so the same record can be written again below.
    QCOMPARE(big.id, 0);
    QVERIFY(disk.makeRoom());
    // A fresh store shows only the first record and its 20 points: nothing of the failed write
    // stayed.
    RecordStore again(target(QStringLiteral("sqlite")));
    QVERIFY2(again.open(&error), qPrintable(error));
    const auto all = again.find({}, &error);
    QVERIFY2(all, qPrintable(error));
    QCOMPARE(all->size(), 1);
    QCOMPARE(all->at(0).module, QStringLiteral("6699"));
    QCOMPARE(rows(QStringLiteral("sqlite"), QStringLiteral("points")), 20);
    // With room again the same store takes the record.
    QVERIFY2(again.write(big, &error), qPrintable(error));
    // 20 + 4000 points.
    QCOMPARE(rows(QStringLiteral("sqlite"), QStringLiteral("points")), 4020);
}

void TestRecordStore::targets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kind"); // none, sqlite, postgresql, refused
    QTest::addColumn<QString>("expect"); // the description, or a piece of the refusal

    // The text "none" is read as no store at all, not as a file named none.
    QTest::newRow("none") << "none" << "none" << "none";
    // An empty text gives the default SQLite file, whose description ends in kt22/records.sqlite.
    QTest::newRow("default") << "" << "sqlite" << "kt22/records.sqlite";
    QTest::newRow("file") << "/srv/kt22/plant.sqlite" << "sqlite" << "/srv/kt22/plant.sqlite";
    // The sqlite: prefix is dropped, and a relative path is kept as given.
    QTest::newRow("sqlite: prefix") << "sqlite:rel/plant.db" << "sqlite" << "rel/plant.db";
    QTest::newRow("server") << "postgresql://quality@db.plant.example:5433/records" << "postgresql"
                            << "postgresql://quality@db.plant.example:5433/records";
    // The postgres scheme is accepted and described as postgresql. The host part is an escaped
    // socket folder, kept escaped.
    QTest::newRow("socket folder") << "postgres://kt22@%2Fvar%2Frun%2Fpostgresql/kt22" << "postgresql"
                                   << "postgresql://kt22@%2Fvar%2Frun%2Fpostgresql/kt22";
    // Query parameters such as service and sslmode are accepted but left out of the description.
    QTest::newRow("service") << "postgresql:///records?service=plant&sslmode=require" << "postgresql" << "postgresql:///records";
    // A password, whether in the user part or as a parameter, is refused. The hint points to
    // libpq's pgpass file or PGPASSFILE.
    QTest::newRow("password in user") << "postgresql://quality:secret@db/records" << "refused" << "pgpass";
    QTest::newRow("password parameter") << "postgresql://db/records?password=secret" << "refused" << "PGPASSFILE";
    // Only known parameters pass, and options is not one of them.
    QTest::newRow("unknown parameter") << "postgresql://db/records?options=-c%20x" << "refused" << "unknown parameter 'options'";
    QTest::newRow("space in a value") << "postgresql://db/records?sslmode=a%20b" << "refused" << "holds a space";
    // 99999 is above 65535, the largest TCP port.
    QTest::newRow("bad port") << "postgresql://db:99999/records" << "refused" << "not a TCP port";
    QTest::newRow("other scheme") << "mysql://db/records" << "refused" << "neither a file";
}

void TestRecordStore::targets()
{
    QFETCH(QString, text);
    QFETCH(QString, kind);
    QFETCH(QString, expect);
    const RecordTarget::Parsed p = RecordTarget::parse(text, QStringLiteral("--records"));
    if (kind == QLatin1String("refused")) {
        QVERIFY(!p.target);
        // The expected piece may sit in either the error or the hint, so both are searched
        // together.
        const QString message = p.error + QLatin1Char(' ') + p.hint;
        QVERIFY2(message.contains(expect), qPrintable(message));
        QVERIFY2(!message.contains(QLatin1String("secret")), qPrintable(message)); // never repeated back
        return;
    }
    QVERIFY2(p.target, qPrintable(p.error));
    // Maps the kind column to the enum; any text other than none or sqlite is read as PostgreSQL.
    const RecordTarget::Kind expectedKind = kind == QLatin1String("none")     ? RecordTarget::Kind::None
                                            : kind == QLatin1String("sqlite") ? RecordTarget::Kind::Sqlite
                                                                              : RecordTarget::Kind::PostgreSql;
    QCOMPARE(p.target->kind, expectedKind);
    // endsWith is used because the default file's description carries a folder before
    // kt22/records.sqlite.
    QVERIFY2(p.target->description().endsWith(expect), qPrintable(p.target->description()));
    if (expectedKind == RecordTarget::Kind::PostgreSql) {
        // Every accepted server target carries a connect timeout, along with the options checked
        // below.
        QVERIFY2(p.target->connectOptions.contains(QLatin1String("connect_timeout=")), qPrintable(p.target->connectOptions));
        // A server that stops answering once connected is given up, not waited on for ever.
        QVERIFY2(p.target->connectOptions.contains(QLatin1String("keepalives_idle=")), qPrintable(p.target->connectOptions));
        QVERIFY2(p.target->connectOptions.contains(QLatin1String("tcp_user_timeout=")), qPrintable(p.target->connectOptions));
    }
}

KT22_TEST_CORE_MAIN(TestRecordStore)
#include "tst_recordstore.moc"
