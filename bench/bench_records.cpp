// What the record of a run costs the production line: the time one record takes to write (in one
// transaction, synced) into the default SQLite file and into a PostgreSQL server (a throw-away
// cluster on a Unix socket, as the tests make one), against the time kt22ctl line takes for one
// module at 9600 bit/s with a pacing simulator. Goal: the record adds less than 5 % to a module.
// The store is opened once per run of line; what each further module adds is one write.
//
//   bench_records [--runs N] [--smoke]

#include "benchkit.h"
#include "../tests/support/pgserver.h"

#include "records/recordstore.h"

#include <QElapsedTimer>

#include <cstdio>

using namespace BenchKit;

namespace {

constexpr int Port = 63;
constexpr double GoalPercent = 5.0;
constexpr const char *Name = "bench_records";

// A record as line writes it for one module; with a loop check, its 20 points.
RunRecord lineRecord(int module, int points)
{
    RunRecord r;
    r.command = QStringLiteral("line");
    r.module = QString::number(module);
    r.station = module % 247 + 1;
    r.port = QStringLiteral("COM3 (/dev/pts/3)");
    r.lineSettings = QStringLiteral("9600 8N1");
    r.pcName = QStringLiteral("bench");
    r.operatorName = QStringLiteral("bench");
    r.toolVersion = QStringLiteral("1.0");
    r.profileName = QStringLiteral("line.json");
    r.profileSha256 = QStringLiteral("0").repeated(64);
    r.started = QDateTime::currentDateTimeUtc();
    r.ended = r.started.addMSecs(500);
    r.result = QStringLiteral("PASS");
    r.reportPath = QStringLiteral("/srv/line.csv");
    for (int i = 0; i < points; ++i) {
        RecordPoint p;
        p.channel = 1 + i / 5;
        p.percent = 25.0 * (i % 5);
        p.expected = 5.0 * (i % 5);
        p.measured = p.expected;
        p.errorPercent = 0.0;
        p.verdict = QStringLiteral("PASS");
        r.points.append(p);
    }
    return r;
}

// The median time of one write, in ms; -1 with `error` when the store failed.
double writeMs(const RecordTarget &target, int writes, int points, QString &error)
{
    RecordStore store(target);
    if (!store.open(&error))
        return -1;
    QList<double> times;
    for (int i = 0; i < writes; ++i) {
        RunRecord r = lineRecord(6699 + i, points);
        QElapsedTimer t;
        t.start();
        if (!store.write(r, &error))
            return -1;
        times.append(t.nsecsElapsed() / 1e6);
    }
    return median(times);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options(app);
    const bool smoke = options.smoke();
    const int runs = options.runs(2, 7);
    const int writes = smoke ? 5 : 50;

    const Sandbox dir(true);
    if (!dir.isValid())
        return fail(Name, QStringLiteral("no temporary folder"));
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    Simulator sim;
    if (const QString error = sim.start({QStringLiteral("--port"), QString::number(Port), QStringLiteral("--pace")}); !error.isEmpty())
        return fail(Name, error);
    const QString com = QStringLiteral("COM%1").arg(Port);
    const QString profile = dir.filePath(QStringLiteral("line.json"));
    Run r = ctl({QStringLiteral("--port"), com, QStringLiteral("--station"), QStringLiteral("1"), QStringLiteral("save"), profile});
    if (r.code != 0)
        return fail(Name, QStringLiteral("save failed (exit %1): %2").arg(r.code).arg(r.output));

    // One module through line, without a record: the time the record is set against.
    QList<double> module, startup;
    for (int i = 0; i < runs; ++i) {
        r = ctl({QStringLiteral("--port"), com, QStringLiteral("line"), QStringLiteral("--profile"), profile, QStringLiteral("--report"),
                 dir.filePath(QStringLiteral("line.csv")), QStringLiteral("--count"), QStringLiteral("1"), QStringLiteral("--records"),
                 QStringLiteral("none")});
        if (r.code != 0)
            return fail(Name, QStringLiteral("line failed (exit %1): %2").arg(r.code).arg(r.output));
        module.append(r.ms);
        startup.append(ctl({QStringLiteral("--help")}).ms);
    }
    sim.stop();
    // The module's own time, without the process's start-up (a run of line serves many modules).
    const double moduleMs = median(module) - median(startup);

    PgServer pg;
    if (!pg.start(true)) // synced at each commit, as a plant's server
        return fail(Name, pg.error());
    QString error;
    const RecordTarget sqlite = *RecordTarget::parse(dir.filePath(QStringLiteral("records.sqlite")), QString()).target;
    const RecordTarget postgres = *RecordTarget::parse(pg.url(), QString()).target;
    struct Row
    {
        const char *name;
        const RecordTarget *target;
        int points;
        double ms = 0;
    } rows[] = {{"SQLite, line", &sqlite, 0}, {"SQLite, line --loop-check", &sqlite, 20},
                {"PostgreSQL, line", &postgres, 0}, {"PostgreSQL, line --loop-check", &postgres, 20}};
    for (Row &row : rows) {
        row.ms = writeMs(*row.target, writes, row.points, error);
        if (row.ms < 0)
            return fail(Name, QStringLiteral("%1: %2").arg(QLatin1String(row.name), error));
    }
    pg.stop();

    std::printf("The record of one module against kt22ctl line at 9600 8N1, pacing simulator (medians; %d line runs, %d writes each)\n",
                runs, writes);
    std::printf("  line, one module (start-up of %.1f ms taken off)  %8.1f ms\n", median(startup), moduleMs);
    bool met = true;
    for (const Row &row : rows) {
        const double percent = 100.0 * row.ms / moduleMs;
        std::printf("  record, %-30s %8.2f ms  (%.2f %% of the module; goal under %.0f %%)\n", row.name, row.ms, percent, GoalPercent);
        met = met && percent < GoalPercent;
    }
    if (!smoke && !met) {
        std::printf("  goal NOT met\n");
        return 1;
    }
    return 0;
}
