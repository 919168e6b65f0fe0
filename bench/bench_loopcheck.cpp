// A loop check of 4 channels x 5 points at 9600 bit/s with a meter command, against the time it
// cannot do without: the settling time of every point and the time its frames take on the line. The
// simulator paces its replies (--pace) and keeps its physical outputs in a file that the meter
// command reads (--outputs-file). The frames come from the simulator's log; the reply to each is
// known from its function. Goal: the whole kt22ctl process within 1.2 x (settling + line time).
//
//   bench_loopcheck [--runs N] [--settle MS] [--smoke]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Port = 62;
constexpr double ByteMs = 10.0 * 1000.0 / 9600.0; // 8N1: ten bits a character
constexpr int Channels = 4;
constexpr int Points = 5;
constexpr double Goal = 1.2;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

int fail(const QString &what)
{
    std::fprintf(stderr, "bench_loopcheck: %s\n", qPrintable(what));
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
    if (!p.waitForFinished(120000)) {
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
    int runs = smoke ? 1 : 5;
    int settleMs = smoke ? 20 : 100;
    if (const qsizetype i = args.indexOf(QStringLiteral("--runs")); i > 0 && i + 1 < args.size())
        runs = qMax(1, args[i + 1].toInt());
    if (const qsizetype i = args.indexOf(QStringLiteral("--settle")); i > 0 && i + 1 < args.size())
        settleMs = qMax(0, args[i + 1].toInt());

    QTemporaryDir dir;
    if (!dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    const QString log = dir.filePath(QStringLiteral("sim.log"));
    const QString outputs = dir.filePath(QStringLiteral("outputs.txt"));
    QProcess sim;
    sim.start(QStringLiteral(KT22_SIM_PATH), {QStringLiteral("--port"), QString::number(Port), QStringLiteral("--pace"),
                                              QStringLiteral("--log"), log, QStringLiteral("--outputs-file"), outputs});
    if (!sim.waitForReadyRead(10000) || !sim.readLine().startsWith("kt22-sim: "))
        return fail(QStringLiteral("the simulator did not start: ") + QString::fromLocal8Bit(sim.readAllStandardError()));

    // The meter: one line of shell (built-ins only, as quick as a meter's own reader) that reads
    // the channel and unit asked for from the file.
    const QString meter = QStringLiteral("while read -r c u v; do if [ \"$c $u\" = \"CH$KT22_CHANNEL $KT22_UNIT\" ]; then echo \"$v\"; fi; done < '%1'")
                              .arg(outputs);
    const QStringList check = {QStringLiteral("--port"), QStringLiteral("COM%1").arg(Port), QStringLiteral("--station"), QStringLiteral("1"),
                               QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"),
                               QStringLiteral("--settle"), QString::number(settleMs), QStringLiteral("--meter"), meter};

    QList<double> wall, line, startup;
    int frames = 0;
    for (int i = 0; i < runs; ++i) {
        const qsizetype mark = logLines(log).size();
        const Run r = run(check);
        if (r.code != 0)
            return fail(QStringLiteral("the loop check failed (exit %1): %2").arg(r.code).arg(r.output));
        const QStringList sent = logLines(log).mid(mark);
        frames = int(sent.size());
        wall.append(r.ms);
        line.append(lineMs(sent));
        startup.append(run({QStringLiteral("--help")}).ms);
    }
    sim.terminate();
    sim.waitForFinished(5000);

    const double w = median(wall), l = median(line), s = median(startup);
    const double settle = double(Channels * Points * settleMs);
    const double budget = Goal * (settle + l);
    std::printf("Loop check of %d channels x %d points at 9600 8N1, meter command, pacing simulator, %d runs (medians)\n",
                Channels, Points, runs);
    std::printf("  frames per check             %d requests\n", frames);
    std::printf("  settling time of the points  %8.1f ms (%d ms each)\n", settle, settleMs);
    std::printf("  line time of the frames      %8.1f ms\n", l);
    std::printf("  kt22ctl, whole process       %8.1f ms  (%.3f x (settling + line time); goal at most %.2f x = %.1f ms)\n", w,
                w / (settle + l), Goal, budget);
    std::printf("  kt22ctl start-up (--help)    %8.1f ms\n", s);
    if (!smoke && w > budget) {
        std::printf("  goal NOT met\n");
        return 1;
    }
    return 0;
}
