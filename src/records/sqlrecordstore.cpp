/*
 * Keeps run records in SQLite or PostgreSQL through Qt SQL, on one named connection per store
 * object. A reader calls openToRead, which writes nothing: it treats a missing SQLite file as an
 * empty store and refuses a schema version other than this tool's. A writer calls open, which
 * creates or migrates the schema and then adds a trial row that is rolled back, to show that rows
 * can be added. After that, write adds a run and its points in one transaction,
 * reserveReportNumber hands out the next yearly report number under a lock, and find reads runs
 * and their points back with one filter used for both queries. The m_open and m_empty flags, set
 * by the two openers, decide whether write, reserveReportNumber and find may go on.
 */
#include "sqlrecordstore.h"

#include "recordstore.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>

namespace {

// The schema version this tool reads and writes; setUpSchema runs migrations().at(step) for every
// step from the stored version up to this one, so the list must hold at least this many steps.
constexpr int SchemaVersion = RecordStore::SchemaVersion;
// How long SQLite waits on another connection's lock before a statement fails, in milliseconds;
// connect() passes it as QSQLITE_BUSY_TIMEOUT.
constexpr int BusyTimeoutMs = RecordStore::BusyTimeoutMs;

// Numbers each store's connection name, so that two stores in one process never share a Qt
// connection, even when they are made on different threads.
QAtomicInt connectionCount;

// The steps that bring a store from version N-1 to N, in order; `%1` stands for the type of a key
// that the database numbers itself.
const QList<QStringList> &migrations()
{
    // Step i runs on a store at version i, so a fresh store runs every step and a store at version
    // 2 runs only the third. A new version appends a step; changing an old step has no effect on
    // stores already past it, because they never run it again.
    static const QList<QStringList> steps = {
        // 1: runs and their points.
        {QStringLiteral("CREATE TABLE runs ("
                        "id %1, command TEXT NOT NULL, module TEXT NOT NULL, station INTEGER NOT NULL, "
                        "port TEXT NOT NULL, line_settings TEXT NOT NULL, pc_name TEXT NOT NULL, operator TEXT NOT NULL, "
                        "tool_version TEXT NOT NULL, profile_name TEXT NOT NULL, profile_sha256 TEXT NOT NULL, "
                        "started_utc TEXT NOT NULL, ended_utc TEXT NOT NULL, result TEXT NOT NULL, detail TEXT NOT NULL, "
                        "instrument TEXT NOT NULL, report_path TEXT NOT NULL, unit TEXT NOT NULL, point_count INTEGER NOT NULL)"),
         QStringLiteral("CREATE TABLE points ("
                        "run_id BIGINT NOT NULL REFERENCES runs(id), seq INTEGER NOT NULL, channel INTEGER NOT NULL, "
                        "point_percent DOUBLE PRECISION NOT NULL, expected DOUBLE PRECISION NOT NULL, "
                        "measured DOUBLE PRECISION, error_percent DOUBLE PRECISION, verdict TEXT NOT NULL, "
                        "PRIMARY KEY (run_id, seq))"),
         QStringLiteral("CREATE INDEX runs_module ON runs (module)"),
         QStringLiteral("CREATE INDEX runs_started ON runs (started_utc)")},
        // 2: the report of a loop check or calibration: its number, what it names, the page.
        {QStringLiteral("ALTER TABLE runs ADD COLUMN report_number TEXT NOT NULL DEFAULT ''"),
         QStringLiteral("ALTER TABLE runs ADD COLUMN tag TEXT NOT NULL DEFAULT ''"),
         QStringLiteral("ALTER TABLE runs ADD COLUMN customer TEXT NOT NULL DEFAULT ''"),
         QStringLiteral("ALTER TABLE runs ADD COLUMN site TEXT NOT NULL DEFAULT ''"),
         QStringLiteral("ALTER TABLE runs ADD COLUMN reference TEXT NOT NULL DEFAULT ''"),
         QStringLiteral("ALTER TABLE runs ADD COLUMN reference_due TEXT NOT NULL DEFAULT ''"),
         QStringLiteral("ALTER TABLE runs ADD COLUMN certificate TEXT NOT NULL DEFAULT ''")},
        // 3: the phase of each point (a calibration's as found and as left), and the report
        // numbers the store hands out. An earlier calibration kept full scale before the trim and
        // after it, in that order.
        {QStringLiteral("ALTER TABLE points ADD COLUMN phase TEXT NOT NULL DEFAULT ''"),
         QStringLiteral("UPDATE points SET phase = CASE WHEN seq = 0 THEN 'as found' ELSE 'as left' END "
                        "WHERE run_id IN (SELECT id FROM runs WHERE command = 'calibrate')"),
         QStringLiteral("CREATE TABLE report_numbers ("
                        "number TEXT NOT NULL PRIMARY KEY, year INTEGER NOT NULL, seq INTEGER NOT NULL, "
                        "issued_utc TEXT NOT NULL, pc_name TEXT NOT NULL, command TEXT NOT NULL, UNIQUE (year, seq))")},
    };
    return steps;
}

// Reads back text that recordTimeText wrote and sets the zone to UTC again, so the value compares
// and prints as UTC; text that does not parse gives an invalid QDateTime.
QDateTime timeFrom(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    t.setTimeZone(QTimeZone::utc());
    return t;
}

// Makes one line from a failed query: the database's own text, or Qt's text when the database gave
// none, led by the driver's text unless that is already part of it. For example, driver text D and
// database text T give "D: T"; simplified() folds line breaks and runs of spaces into single
// spaces.
QString errorOf(const QSqlQuery &q)
{
    const QSqlError e = q.lastError();
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    if (!e.driverText().isEmpty() && !text.contains(e.driverText()))
        text = e.driverText() + QStringLiteral(": ") + text;
    return text.simplified();
}

// A missing value binds as a null of type Double, which the nullable measured and error_percent
// columns keep as NULL; pointFrom turns a NULL back into an empty optional.
QVariant optionalDouble(const std::optional<double> &v)
{
    return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Double));
}

} // namespace

// Only names the connection, for example kt22-records-0 for the first store made in the process;
// nothing is opened until openToRead or open is called.
SqlRecordStore::SqlRecordStore(const RecordTarget &target)
    : m_target(target), m_connection(QStringLiteral("kt22-records-%1").arg(connectionCount.fetchAndAddRelaxed(1)))
{
}

// The inner block lets the QSqlDatabase handle go out of scope before removeDatabase, which Qt
// expects to be called with no handle of that connection still alive.
SqlRecordStore::~SqlRecordStore()
{
    {
        // Passing false fetches the handle without opening a closed connection.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(m_connection))
        QSqlDatabase::removeDatabase(m_connection);
}

// Opens for find() only and never creates or changes anything. A SQLite file that does not exist
// counts as an empty store and no connection is made; a store at version 0 (no schema table) is
// empty too, and find() then returns no runs. A store at a nonzero version older than this tool's
// is refused rather than read with columns it lacks, and a newer one is refused as well.
bool SqlRecordStore::openToRead(QString *error)
{
    // Cleared first, so that a failed reopen leaves the store closed rather than in its earlier
    // state.
    m_open = false;
    m_empty = false;
    if (m_target.kind == RecordTarget::Kind::Sqlite && !QFileInfo::exists(m_target.sqlitePath)) {
        m_empty = true;
        m_open = true;
        return true;
    }
    if (!connect(true, error))
        return false;
    const auto version = storedVersion(error);
    if (!version)
        return false;
    if (*version > SchemaVersion) {
        *error = QStringLiteral("the record store %1 holds schema version %2, newer than this tool's %3")
                     .arg(m_target.description(), QString::number(*version), QString::number(SchemaVersion));
        return false;
    }
    if (*version < SchemaVersion && *version > 0) {
        *error = QStringLiteral("the record store %1 holds schema version %2; a run that keeps a record brings it to version %3")
                     .arg(m_target.description(), QString::number(*version), QString::number(SchemaVersion));
        return false;
    }
    m_empty = *version == 0;
    m_open = true;
    return true;
}

// Opens for writing: connects, brings the schema to SchemaVersion, then adds a trial run that is
// rolled back, so that a store that refuses new rows fails here rather than in write().
bool SqlRecordStore::open(QString *error)
{
    m_open = false;
    m_empty = false;
    if (!connect(false, error))
        return false;
    if (!setUpSchema(error) || !trialWrite(error)) {
        // The connection is closed but stays registered under its name, so a later connect()
        // reuses it.
        QSqlDatabase::database(m_connection, false).close();
        return false;
    }
    m_open = true;
    return true;
}

bool SqlRecordStore::connect(bool readOnly, QString *error)
{
    const bool sqlite = m_target.kind == RecordTarget::Kind::Sqlite;
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        *error = QStringLiteral("Qt's %1 database driver is not installed (package libqt6sql6-%2)")
                     .arg(driver, sqlite ? QStringLiteral("sqlite") : QStringLiteral("psql"));
        return false;
    }
    QSqlDatabase db = QSqlDatabase::contains(m_connection) ? QSqlDatabase::database(m_connection, false)
                                                            : QSqlDatabase::addDatabase(driver, m_connection);
    if (sqlite) {
        const QFileInfo info(m_target.sqlitePath);
        // Only a file of our own: never a device, a FIFO or a folder where the store was asked for.
        if (info.exists() && !info.isFile()) {
            *error = QStringLiteral("%1 is not a regular file").arg(m_target.sqlitePath);
            return false;
        }
        // mkpath also succeeds when the folder already exists, so only a folder that cannot be
        // made is refused.
        if (!readOnly && !QDir().mkpath(info.absolutePath())) {
            *error = QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
            return false;
        }
        db.setDatabaseName(m_target.sqlitePath);
        // For example, a read-only open with a busy time-out of 5000 gives
        // "QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY".
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs)
                             + (readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
    } else {
        db.setHostName(m_target.host);
        // A port of -1 (none in the URL) or 0 leaves the port to libpq's own default.
        if (m_target.port > 0)
            db.setPort(m_target.port);
        db.setDatabaseName(m_target.database);
        db.setUserName(m_target.user);
        db.setConnectOptions(m_target.connectOptions);
    }
    // Uses the connection's error rather than errorOf, because no query exists yet.
    if (!db.open()) {
        *error = db.lastError().text().simplified();
        return false;
    }
    if (sqlite && !readOnly) {
        QSqlQuery q(db);
        // WAL: readers never block the writer, and a commit is one append to the log, synced.
        for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
            if (!q.exec(QLatin1String(pragma))) {
                *error = errorOf(q);
                db.close();
                return false;
            }
            q.finish();
        }
    }
    return true;
}

// The transaction belongs to the connection, so begin, the statements run through new QSqlQuery
// objects on the same connection, and commit or rollback all act on one transaction.
bool SqlRecordStore::begin(QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    // SQLite: the write lock at once, so that a second writer waits at the start (busy time-out)
    // rather than failing half-way.
    const bool ok = m_target.kind == RecordTarget::Kind::Sqlite ? q.exec(QStringLiteral("BEGIN IMMEDIATE"))
                                                                 : q.exec(QStringLiteral("BEGIN"));
    if (!ok)
        *error = errorOf(q);
    return ok;
}

// A failed COMMIT is followed by ROLLBACK so that the connection does not stay inside the
// transaction; the error kept is the one from COMMIT.
bool SqlRecordStore::commit(QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("COMMIT"))) {
        *error = errorOf(q);
        rollback();
        return false;
    }
    return true;
}

// Its own failure is not reported: it runs only on paths that already report an error, or at the
// end of the trial write, where nothing is kept.
void SqlRecordStore::rollback()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    q.exec(QStringLiteral("ROLLBACK"));
}

// Gives 0 when there is no kt22_schema table, the stored version otherwise, and no value when a
// query fails, with the reason in error. The table is looked up first so that a store that never
// had one does not count as an error. On PostgreSQL only the schemas on the search path are
// counted, the same ones the unqualified kt22_schema below resolves to; an empty table gives NULL
// from max(), which reads as 0.
std::optional<int> SqlRecordStore::storedVersion(QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    const QString exists = m_target.kind == RecordTarget::Kind::Sqlite
                               ? QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'kt22_schema'")
                               : QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE tablename = 'kt22_schema' "
                                                "AND schemaname = ANY (current_schemas(false))");
    if (!q.exec(exists) || !q.next()) {
        *error = errorOf(q);
        return std::nullopt;
    }
    if (q.value(0).toInt() == 0)
        return 0;
    q.finish();
    if (!q.exec(QStringLiteral("SELECT max(version) FROM kt22_schema")) || !q.next()) {
        *error = errorOf(q);
        return std::nullopt;
    }
    return q.value(0).toInt();
}

// Brings the store to SchemaVersion: creates kt22_schema if it is missing, runs each migration
// step from the stored version up, and writes the new version, all in one transaction, so a
// failing step leaves the store at its old version. The version is read twice: once without a lock
// to skip the usual case, and again inside the transaction, because another tool may have set the
// store up in between.
bool SqlRecordStore::setUpSchema(QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const bool sqlite = m_target.kind == RecordTarget::Kind::Sqlite;
    {
        // A quick look first: a store already at this version needs no write lock.
        const auto version = storedVersion(error);
        if (!version)
            return false;
        if (*version == SchemaVersion)
            return true;
    }
    if (!begin(error))
        return false;
    // pg_advisory_xact_lock is held until this transaction commits or rolls back, and every tool
    // asks for the same key, so a second tool waits there and then reads the version the first one
    // wrote.
    QSqlQuery q(db);
    // Two tools that set up the same server at once: one after the other.
    if (!sqlite && !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(2202201)"))) {
        *error = errorOf(q);
        rollback();
        return false;
    }
    q.finish();
    // Read again under the lock, because the quick look above may be stale.
    const auto version = storedVersion(error);
    if (!version) {
        rollback();
        return false;
    }
    if (*version > SchemaVersion) {
        rollback();
        *error = QStringLiteral("the record store %1 holds schema version %2, newer than this tool's %3; it was left as it is")
                     .arg(m_target.description(), QString::number(*version), QString::number(SchemaVersion));
        return false;
    }
    if (*version == 0 && !q.exec(QStringLiteral("CREATE TABLE kt22_schema (version INTEGER NOT NULL)"))) {
        *error = errorOf(q);
        rollback();
        return false;
    }
    // The database numbers the id column of runs: the %1 in the first step becomes AUTOINCREMENT
    // on SQLite, so ids are not reused after deletes, and an identity column on PostgreSQL.
    const QString key = sqlite ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                               : QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    // From version 1, for example, migrations().at(1) and at(2) run, which bring the store to
    // versions 2 and 3.
    for (int step = *version; step < SchemaVersion; ++step) {
        for (const QString &statement : migrations().at(step)) {
            // arg() is applied only where %1 appears, since Qt warns when a string has no place
            // marker to fill.
            if (!q.exec(statement.contains(QLatin1String("%1")) ? statement.arg(key) : statement)) {
                *error = errorOf(q);
                rollback();
                return false;
            }
        }
    }
    // The table keeps a single row, the current version; storedVersion still reads it through
    // max(version).
    q.exec(QStringLiteral("DELETE FROM kt22_schema"));
    q.prepare(QStringLiteral("INSERT INTO kt22_schema (version) VALUES (?)"));
    q.addBindValue(SchemaVersion);
    if (!q.exec()) {
        *error = errorOf(q);
        rollback();
        return false;
    }
    q.finish();
    return commit(error);
}

// Adds one row to runs inside the caller's transaction and sets id to the number the database gave
// it: on SQLite through lastInsertId, on PostgreSQL through the single row that RETURNING id gives
// back. It returns false when the insert fails, and also when the id is not positive; the caller
// then rolls back.
bool SqlRecordStore::insertRun(const RunRecord &r, qint64 &id, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const bool sqlite = m_target.kind == RecordTarget::Kind::Sqlite;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO runs (command, module, station, port, line_settings, pc_name, operator, tool_version, "
                             "profile_name, profile_sha256, started_utc, ended_utc, result, detail, instrument, report_path, unit, "
                             "point_count, report_number, tag, customer, site, reference, reference_due, certificate) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
              + (sqlite ? QString() : QStringLiteral(" RETURNING id")));
    // NOT NULL text columns: an empty text rather than a null.
    const auto text = [](const QString &s) { return s.isNull() ? QStringLiteral("") : s; };
    // Values are bound in the order of the column list above, so a new column needs its place in
    // both. point_count is the number of points given, written before the points themselves.
    for (const QVariant &v : {QVariant(text(r.command)), QVariant(text(r.module)), QVariant(r.station), QVariant(text(r.port)),
                              QVariant(text(r.lineSettings)), QVariant(text(r.pcName)), QVariant(text(r.operatorName)),
                              QVariant(text(r.toolVersion)), QVariant(text(r.profileName)), QVariant(text(r.profileSha256)),
                              QVariant(recordTimeText(r.started)), QVariant(recordTimeText(r.ended)), QVariant(text(r.result)),
                              QVariant(text(r.detail)), QVariant(text(r.instrument)), QVariant(text(r.reportPath)),
                              QVariant(text(r.unit)), QVariant(int(r.points.size())), QVariant(text(r.reportNumber)),
                              QVariant(text(r.tag)), QVariant(text(r.customer)), QVariant(text(r.site)),
                              QVariant(text(r.reference)), QVariant(text(r.referenceDue)), QVariant(text(r.certificate))})
        q.addBindValue(v);
    if (!q.exec()) {
        *error = errorOf(q);
        return false;
    }
    if (sqlite) {
        id = q.lastInsertId().toLongLong();
    } else {
        // On PostgreSQL, no row back from RETURNING means there is no id to report.
        if (!q.next()) {
            *error = errorOf(q);
            return false;
        }
        id = q.value(0).toLongLong();
    }
    return id > 0;
}

// Adds a run marked trial, with one point, inside a transaction that is always rolled back, to
// show on this connection that both tables accept rows; a file or database role that may not be
// written fails here.
bool SqlRecordStore::trialWrite(QString *error)
{
    if (!begin(error))
        return false;
    RunRecord probe;
    probe.command = QStringLiteral("trial");
    probe.started = probe.ended = QDateTime::currentDateTimeUtc();
    probe.points.append(RecordPoint{});
    qint64 id = 0;
    bool ok = insertRun(probe, id, error);
    if (ok) {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        // The point names the new run, so with SQLite's foreign keys on, this also checks the link
        // between the two tables.
        q.prepare(QStringLiteral("INSERT INTO points (run_id, seq, channel, point_percent, expected, verdict) VALUES (?, 0, 0, 0, 0, '')"));
        q.addBindValue(id);
        ok = q.exec();
        if (!ok)
            *error = errorOf(q);
    }
    // Never kept: it only proves that rows may be added.
    rollback();
    // The reason from the failed step is kept, led by which store refused it.
    if (!ok)
        *error = QStringLiteral("cannot write records to %1: %2").arg(m_target.description(), *error);
    return ok;
}

// Writes one run and all its points in one transaction, so either every row is kept or none is. It
// needs a store that is open and not empty; on success record.id holds the new run's id, and on
// failure it is left unchanged.
bool SqlRecordStore::write(RunRecord &record, QString *error)
{
    if (!m_open || m_empty) {
        *error = QStringLiteral("the record store is not open for writing");
        return false;
    }
    if (!begin(error))
        return false;
    qint64 id = 0;
    if (!insertRun(record, id, error)) {
        rollback();
        return false;
    }
    // A hook, called when set, after the run's row is added and before any point, while the
    // transaction is still open.
    if (m_afterRunRow)
        m_afterRunRow();
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // One prepared statement serves every point; each exec() starts the positional binding over,
    // so each point binds its nine values afresh.
    q.prepare(QStringLiteral("INSERT INTO points (run_id, seq, channel, point_percent, expected, measured, error_percent, verdict, phase) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (qsizetype i = 0; i < record.points.size(); ++i) {
        const RecordPoint &p = record.points.at(i);
        q.addBindValue(id);
        // seq is the point's place in the list (0, 1, 2…), which keeps (run_id, seq) unique and
        // gives the order in which find() returns the points.
        q.addBindValue(int(i));
        q.addBindValue(p.channel);
        q.addBindValue(p.percent);
        q.addBindValue(p.expected);
        q.addBindValue(optionalDouble(p.measured));
        q.addBindValue(optionalDouble(p.errorPercent));
        q.addBindValue(p.verdict.isNull() ? QStringLiteral("") : p.verdict);
        q.addBindValue(p.phase.isNull() ? QStringLiteral("") : p.phase);
        if (!q.exec()) {
            *error = errorOf(q);
            rollback();
            return false;
        }
    }
    q.finish();
    if (!commit(error))
        return false;
    record.id = id;
    return true;
}

// Hands out the next report number for now's UTC year and records it in report_numbers, in a
// transaction of its own, separate from any run's write. The next seq is one more than the highest
// of that year, so if 7 is the highest, 8 is next, and a year with none starts at 1;
// RecordStore::reportNumberText makes the text. A number is kept even if it is never used, and its
// primary key stops it from being handed out twice.
std::optional<QString> SqlRecordStore::reserveReportNumber(const QDateTime &now, const QString &pcName, const QString &command,
                                                       QString *error)
{
    if (!m_open || m_empty) {
        *error = QStringLiteral("the record store is not open for writing");
        return std::nullopt;
    }
    // One writer at a time takes the next number: SQLite's write lock (BEGIN IMMEDIATE), on a
    // server a lock of the transaction's own. The number's key would refuse a second one all the
    // same.
    if (!begin(error))
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Keeps the failing query's reason and rolls back, so no number is left half-taken; the
    // returned nullopt becomes the function's empty result.
    const auto failed = [&] {
        *error = errorOf(q);
        rollback();
        return std::nullopt;
    };
    // On a server, a transaction-scoped lock with a key different from setUpSchema's, so that two
    // tools taking numbers at once go one after the other.
    if (m_target.kind != RecordTarget::Kind::Sqlite && !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(2202202)")))
        return failed();
    q.finish();
    // The year comes from the same UTC time that is written as issued_utc, so the number's year
    // always matches its recorded time.
    const int year = now.toUTC().date().year();
    // coalesce turns the NULL of a year with no numbers into 0, so that year's first seq is 1.
    q.prepare(QStringLiteral("SELECT coalesce(max(seq), 0) FROM report_numbers WHERE year = ?"));
    q.addBindValue(year);
    if (!q.exec() || !q.next())
        return failed();
    const qint64 seq = q.value(0).toLongLong() + 1;
    q.finish();
    const QString number = RecordStore::reportNumberText(year, seq);
    q.prepare(QStringLiteral("INSERT INTO report_numbers (number, year, seq, issued_utc, pc_name, command) VALUES (?, ?, ?, ?, ?, ?)"));
    for (const QVariant &v : {QVariant(number), QVariant(year), QVariant(seq), QVariant(recordTimeText(now)),
                              QVariant(pcName.isNull() ? QStringLiteral("") : pcName), QVariant(command.isNull() ? QStringLiteral("") : command)})
        q.addBindValue(v);
    if (!q.exec())
        return failed();
    q.finish();
    if (!commit(error))
        return std::nullopt;
    return number;
}

namespace {

// The filter as the WHERE clause of a query on the runs (as `r`), and the values it binds.
struct Condition
{
    QString text;
    QVariantList values;
};

// Each condition is joined with AND and its value is bound in the same order, so find() can use
// the same clause and values for both of its queries. Trial runs are always left out, so a trial
// row would not be listed even if it were kept. since is compared as text, which works because
// recordTimeText gives fixed-width UTC text that sorts the way time does; a since given in local
// time is first turned into its UTC text.
Condition conditionOf(const RecordFilter &filter)
{
    QStringList where{QStringLiteral("r.command <> 'trial'")};
    QVariantList values;
    if (!filter.module.isEmpty()) {
        where.append(QStringLiteral("r.module = ?"));
        values.append(filter.module);
    }
    if (filter.since) {
        where.append(QStringLiteral("r.started_utc >= ?"));
        values.append(recordTimeText(*filter.since));
    }
    if (!filter.result.isEmpty()) {
        where.append(QStringLiteral("r.result = ?"));
        values.append(filter.result);
    }
    if (filter.id) {
        where.append(QStringLiteral("r.id = ?"));
        values.append(*filter.id);
    }
    // With an empty filter the clause is only " WHERE r.command <> 'trial'".
    return {QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND ")), values};
}

// Runs `sql` forward only with `values` bound. False with the reason otherwise.
bool runQuery(QSqlQuery &q, const QString &sql, const QVariantList &values, QString *error)
{
    // Must be set before prepare(): rows are read once, in order, so the driver need not keep
    // them.
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (q.exec())
        return true;
    *error = errorOf(q);
    return false;
}

// One row of the runs, in the columns of find()'s query.
RunRecord runFrom(const QSqlQuery &q)
{
    // Columns are read by a running index, so this order must match find()'s SELECT list exactly;
    // point_count is not selected, and the points come from the second query.
    RunRecord r;
    int c = 0;
    r.id = q.value(c++).toLongLong();
    r.command = q.value(c++).toString();
    r.module = q.value(c++).toString();
    r.station = q.value(c++).toInt();
    r.port = q.value(c++).toString();
    r.lineSettings = q.value(c++).toString();
    r.pcName = q.value(c++).toString();
    r.operatorName = q.value(c++).toString();
    r.toolVersion = q.value(c++).toString();
    r.profileName = q.value(c++).toString();
    r.profileSha256 = q.value(c++).toString();
    r.started = timeFrom(q.value(c++).toString());
    r.ended = timeFrom(q.value(c++).toString());
    r.result = q.value(c++).toString();
    r.detail = q.value(c++).toString();
    r.instrument = q.value(c++).toString();
    r.reportPath = q.value(c++).toString();
    r.unit = q.value(c++).toString();
    r.reportNumber = q.value(c++).toString();
    r.tag = q.value(c++).toString();
    r.customer = q.value(c++).toString();
    r.site = q.value(c++).toString();
    r.reference = q.value(c++).toString();
    r.referenceDue = q.value(c++).toString();
    r.certificate = q.value(c++).toString();
    return r;
}

// One row of the points, in the columns of find()'s query after the run's id.
RecordPoint pointFrom(const QSqlQuery &p)
{
    // Column 0, the run's id, is read by find() itself; a NULL measured or error value stays an
    // empty optional.
    RecordPoint point;
    point.channel = p.value(1).toInt();
    point.percent = p.value(2).toDouble();
    point.expected = p.value(3).toDouble();
    if (!p.value(4).isNull())
        point.measured = p.value(4).toDouble();
    if (!p.value(5).isNull())
        point.errorPercent = p.value(5).toDouble();
    point.verdict = p.value(6).toString();
    point.phase = p.value(7).toString();
    return point;
}

} // namespace

// Reads the matching runs, then all their points with the same WHERE clause and values, and
// attaches each point to its run through a map from id to list position. Runs are ordered by start
// time and then id, and points by run and seq, so each run's points keep the order in which they
// were written. An empty store gives an empty list; a store that is not open gives no value.
std::optional<QList<RunRecord>> SqlRecordStore::find(const RecordFilter &filter, QString *error)
{
    if (!m_open) {
        *error = QStringLiteral("the record store is not open");
        return std::nullopt;
    }
    if (m_empty)
        return QList<RunRecord>();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    const Condition condition = conditionOf(filter);
    QSqlQuery q(db);
    if (!runQuery(q,
                  QStringLiteral("SELECT r.id, r.command, r.module, r.station, r.port, r.line_settings, r.pc_name, r.operator, "
                                 "r.tool_version, r.profile_name, r.profile_sha256, r.started_utc, r.ended_utc, r.result, r.detail, "
                                 "r.instrument, r.report_path, r.unit, r.report_number, r.tag, r.customer, r.site, r.reference, "
                                 "r.reference_due, r.certificate FROM runs r")
                      + condition.text + QStringLiteral(" ORDER BY r.started_utc, r.id"),
                  condition.values, error))
        return std::nullopt;
    QList<RunRecord> runs;
    // Maps a run's id to its position in runs, so each point finds its run without a search.
    QHash<qint64, qsizetype> index;
    while (q.next()) {
        const RunRecord r = runFrom(q);
        index.insert(r.id, runs.size());
        runs.append(r);
    }
    q.finish();
    QSqlQuery p(db);
    // The join on runs lets the points query reuse the runs' condition, which names only r's
    // columns.
    if (!runQuery(p,
                  QStringLiteral("SELECT p.run_id, p.channel, p.point_percent, p.expected, p.measured, p.error_percent, p.verdict, p.phase "
                                 "FROM points p JOIN runs r ON r.id = p.run_id")
                      + condition.text + QStringLiteral(" ORDER BY p.run_id, p.seq"),
                  condition.values, error))
        return std::nullopt;
    while (p.next()) {
        const auto it = index.constFind(p.value(0).toLongLong());
        if (it == index.cend())
            continue; // written after the runs were read
        runs[*it].points.append(pointFrom(p));
    }
    return runs;
}
