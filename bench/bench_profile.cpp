// Apply and verify of a full profile (every field: outputs, power-on values, calibration trims, line
// settings, station) at 9600 bit/s, against the time its frames take on the line at that speed. The
// simulator paces its replies (--pace): each reply is complete only when the request and the reply
// would have crossed a real line. The frames come from the simulator's log; the reply to each is
// known from its function. Goal: apply + verify within 1.5 x the line time; after each reply
// kt22ctl listens for a second one (the collision window, 20 ms by default), which the goal counts
// beside the line time.
//
//   bench_profile [--runs N] [--smoke]
//
// kt22ctl runs as a whole process; its start-up alone (kt22ctl --help) is shown beside it.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Port = 61;
constexpr int CollisionWindowMs = 20; // kt22ctl's default --collision-ms
constexpr double ByteMs = 10.0 * 1000.0 / 9600.0; // 8N1: ten bits a character

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

int fail(const QString &what)
{
    std::fprintf(stderr, "bench_profile: %s\n", qPrintable(what));
    return 1;
}

struct Run
{
    int code = -1;
    double ms = 0;
    QString output;
};

Run run(const QStringList &args)
{
    QProcess p;
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(KT22CTL_PATH), args);
    Run r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.ms = clock.nsecsElapsed() / 1e6;
    r.code = p.exitCode();
    r.output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return r;
}

QStringList logLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The line time of the requests in `frames` and of the replies they ask for.
double lineMs(const QStringList &frames)
{
    double bytes = 0;
    for (const QString &frame : frames) {
        const QStringList b = frame.split(QLatin1Char(' '));
        bytes += b.size();
        const int function = b.value(1).toInt(nullptr, 16);
        bytes += function == 0x03 ? 5 + 2 * b.value(5).toInt(nullptr, 16) : 8;
    }
    return bytes * ByteMs;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool smoke = args.contains(QStringLiteral("--smoke"));
    int runs = smoke ? 2 : 10;
    if (const qsizetype i = args.indexOf(QStringLiteral("--runs")); i > 0 && i + 1 < args.size())
        runs = qMax(1, args[i + 1].toInt());

    QTemporaryDir dir;
    if (!dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    const QString log = dir.filePath(QStringLiteral("sim.log"));
    QProcess sim;
    sim.start(QStringLiteral(KT22_SIM_PATH), {QStringLiteral("--port"), QString::number(Port), QStringLiteral("--pace"),
                                              QStringLiteral("--log"), log});
    if (!sim.waitForReadyRead(10000) || !sim.readLine().startsWith("kt22-sim: "))
        return fail(QStringLiteral("the simulator did not start: ") + QString::fromLocal8Bit(sim.readAllStandardError()));

    const QString com = QStringLiteral("COM%1").arg(Port);
    const QString profile = dir.filePath(QStringLiteral("full.json"));
    const QStringList base = {QStringLiteral("--port"), com, QStringLiteral("--station"), QStringLiteral("1")};
    if (const Run save = run(base + QStringList{QStringLiteral("save"), QStringLiteral("--with-outputs"), profile}); save.code != 0)
        return fail(QStringLiteral("save failed: ") + save.output);
    const QStringList apply = base + QStringList{QStringLiteral("apply"), QStringLiteral("--all"), QStringLiteral("--with-calibration"),
                                                 QStringLiteral("--with-outputs"), QStringLiteral("--with-station"), profile};

    QList<double> wall, line, startup;
    int frames = 0;
    for (int i = 0; i < runs; ++i) {
        const qsizetype mark = logLines(log).size();
        const Run r = run(apply);
        if (r.code != 0)
            return fail(QStringLiteral("apply failed: ") + r.output);
        const QStringList sent = logLines(log).mid(mark);
        frames = int(sent.size());
        wall.append(r.ms);
        line.append(lineMs(sent));
        startup.append(run({QStringLiteral("--help")}).ms);
    }
    sim.terminate();
    sim.waitForFinished(5000);

    const double w = median(wall), l = median(line), s = median(startup);
    std::printf("Apply + verify of a full profile at 9600 8N1 against a pacing simulator, %d runs (medians)\n", runs);
    std::printf("  frames per apply           %d requests\n", frames);
    std::printf("  line time of the frames    %8.1f ms\n", l);
    std::printf("  kt22ctl, whole process     %8.1f ms  (%.2f x the line time)\n", w, w / l);
    std::printf("  kt22ctl start-up (--help)  %8.1f ms\n", s);
    std::printf("  apply without start-up     %8.1f ms  (%.2f x the line time)\n", w - s, (w - s) / l);
    // Every request's reply is listened past for the collision window before the next request.
    const double windows = frames * double(CollisionWindowMs);
    std::printf("  line time + windows        %8.1f ms  (%d x %d ms)\n", l + windows, frames, CollisionWindowMs);
    std::printf("  apply without start-up     %8.2f x (line time + windows); goal at most 1.50 x\n", (w - s) / (l + windows));
    return 0;
}
