// The production line per module at 9600 8N1: `kt22ctl line --count 1` takes one module at factory
// settings (a fresh pacing simulator each run), applies a profile with the next station address,
// proves it there and writes the report's row. Its whole process is set beside what it cannot do
// without: the frames' line time, the 3.5 characters of silence that end each frame, and one proof
// window (the time-out, during which a second module at factory settings would still answer station
// 0). The profile keeps 9600 8N1, so the module is not restarted. Goal: at most 1.3 x that sum.
//
//   bench_line [--runs N] [--smoke]

#include "benchkit.h"

#include <cstdio>

using namespace BenchKit;

namespace {

constexpr int Port = 63;
constexpr int TimeoutMs = 500; // kt22ctl's default --timeout
constexpr double Goal = 1.3;
constexpr const char *Name = "bench_line";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options(app);
    const int runs = options.runs(2, 5);

    const Sandbox dir;
    if (!dir.isValid())
        return fail(Name, QStringLiteral("no temporary folder"));
    const QString com = QStringLiteral("COM%1").arg(Port);
    const QString profile = dir.filePath(QStringLiteral("line.json"));
    {
        Simulator plain;
        if (const QString error = plain.start({QStringLiteral("--port"), QString::number(Port)}); !error.isEmpty())
            return fail(Name, error);
        if (const Run save = ctl({QStringLiteral("--port"), com, QStringLiteral("save"), profile}); save.code != 0)
            return fail(Name, QStringLiteral("save failed: ") + save.output);
        plain.stop();
    }

    QList<double> wall, line, startup;
    qsizetype frames = 0;
    for (int i = 0; i < runs; ++i) {
        const QString log = dir.filePath(QStringLiteral("sim-%1.log").arg(i));
        Simulator sim;
        if (const QString error = sim.start({QStringLiteral("--port"), QString::number(Port), QStringLiteral("--pace"),
                                             QStringLiteral("--log"), log});
            !error.isEmpty())
            return fail(Name, error);
        const QString report = dir.filePath(QStringLiteral("report-%1.csv").arg(i));
        const Run r = ctl({QStringLiteral("--port"), com, QStringLiteral("line"), QStringLiteral("--profile"), profile,
                           QStringLiteral("--report"), report, QStringLiteral("--first-station"), QStringLiteral("10"),
                           QStringLiteral("--count"), QStringLiteral("1")});
        if (r.code != 0 || !r.output.contains(QLatin1String("PASS")))
            return fail(Name, QStringLiteral("line failed: ") + r.output);
        const QStringList sent = logLines(log);
        frames = sent.size();
        wall.append(r.ms);
        line.append(lineMs(sent));
        startup.append(ctl({QStringLiteral("--help")}).ms);
        sim.stop();
    }

    const double w = median(wall), l = median(line), s = median(startup);
    // 3.5 characters of silence after each request and each reply (11 bit times at 9600 a character
    // as the module counts it: 4.0 ms).
    const double gaps = double(frames) * 2 * 3.5 * ByteMs9600;
    const double need = l + gaps + TimeoutMs;
    std::printf("line, one module at 9600 8N1 against a pacing simulator, %d runs (medians)\n", runs);
    std::printf("  frames per module             %lld requests\n", qlonglong(frames));
    std::printf("  line time of the frames       %8.1f ms\n", l);
    std::printf("  3.5-character gaps            %8.1f ms\n", gaps);
    std::printf("  one proof window              %8d ms\n", TimeoutMs);
    std::printf("  kt22ctl, whole process        %8.1f ms  (%.2f x the sum of %.1f ms; goal at most %.2f x)\n", w, w / need,
                need, Goal);
    std::printf("  kt22ctl start-up (--help)     %8.1f ms\n", s);
    std::printf("  without start-up              %8.1f ms  (%.2f x)\n", w - s, (w - s) / need);
    return 0;
}
