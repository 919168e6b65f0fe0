// A loop check of 4 channels x 5 points at 9600 bit/s with a meter command, against the time it
// cannot do without: the settling time of every point and the time its frames take on the line. The
// simulator paces its replies (--pace) and keeps its physical outputs in a file that the meter
// command reads (--outputs-file). The frames come from the simulator's log; the reply to each is
// known from its function. Goal: the whole kt22ctl process within 1.1 x (settling + line time).
//
//   bench_loopcheck [--runs N] [--settle MS] [--smoke]

#include "benchkit.h"

#include <cstdio>

using namespace BenchKit;

namespace {

constexpr int Port = 62;
constexpr int Channels = 4;
constexpr int Points = 5;
constexpr double Goal = 1.1;
constexpr const char *Name = "bench_loopcheck";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options(app);
    const bool smoke = options.smoke();
    const int runs = options.runs(1, 5);
    const int settleMs = options.number(QStringLiteral("--settle"), smoke ? 20 : 100, 0);

    const Sandbox dir;
    if (!dir.isValid())
        return fail(Name, QStringLiteral("no temporary folder"));
    const QString log = dir.filePath(QStringLiteral("sim.log"));
    const QString outputs = dir.filePath(QStringLiteral("outputs.txt"));
    Simulator sim;
    if (const QString error = sim.start({QStringLiteral("--port"), QString::number(Port), QStringLiteral("--pace"),
                                         QStringLiteral("--log"), log, QStringLiteral("--outputs-file"), outputs});
        !error.isEmpty())
        return fail(Name, error);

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
        const Run r = ctl(check);
        if (r.code != 0)
            return fail(Name, QStringLiteral("the loop check failed (exit %1): %2").arg(r.code).arg(r.output));
        const QStringList sent = logLines(log).mid(mark);
        frames = int(sent.size());
        wall.append(r.ms);
        line.append(lineMs(sent));
        startup.append(ctl({QStringLiteral("--help")}).ms);
    }
    sim.stop();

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
