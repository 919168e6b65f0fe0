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

#include "benchkit.h"

#include <cstdio>

using namespace BenchKit;

namespace {

constexpr int Port = 61;
constexpr int CollisionWindowMs = 4; // kt22ctl's window at 9600: 3.5 characters, rounded up
constexpr int ProofWindowMs = 500;   // apply proves the module once: its whole reply window (--timeout)
constexpr const char *Name = "bench_profile";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options(app);
    const int runs = options.runs(2, 10);

    const Sandbox dir;
    if (!dir.isValid())
        return fail(Name, QStringLiteral("no temporary folder"));
    const QString log = dir.filePath(QStringLiteral("sim.log"));
    Simulator sim;
    if (const QString error = sim.start({QStringLiteral("--port"), QString::number(Port), QStringLiteral("--pace"),
                                         QStringLiteral("--log"), log});
        !error.isEmpty())
        return fail(Name, error);

    const QString com = QStringLiteral("COM%1").arg(Port);
    const QString profile = dir.filePath(QStringLiteral("full.json"));
    const QStringList base = {QStringLiteral("--port"), com, QStringLiteral("--station"), QStringLiteral("1")};
    if (const Run save = ctl(base + QStringList{QStringLiteral("save"), QStringLiteral("--with-outputs"), profile}); save.code != 0)
        return fail(Name, QStringLiteral("save failed: ") + save.output);
    const QStringList apply = base + QStringList{QStringLiteral("apply"), QStringLiteral("--all"), QStringLiteral("--with-calibration"),
                                                 QStringLiteral("--with-outputs"), QStringLiteral("--with-station"), profile};

    QList<double> wall, line, startup;
    int frames = 0;
    for (int i = 0; i < runs; ++i) {
        const qsizetype mark = logLines(log).size();
        const Run r = ctl(apply);
        if (r.code != 0)
            return fail(Name, QStringLiteral("apply failed: ") + r.output);
        const QStringList sent = logLines(log).mid(mark);
        frames = int(sent.size());
        wall.append(r.ms);
        line.append(lineMs(sent));
        startup.append(ctl({QStringLiteral("--help")}).ms);
    }
    sim.stop();

    const double w = median(wall), l = median(line), s = median(startup);
    std::printf("Apply + verify of a full profile at 9600 8N1 against a pacing simulator, %d runs (medians)\n", runs);
    std::printf("  frames per apply           %d requests\n", frames);
    std::printf("  line time of the frames    %8.1f ms\n", l);
    std::printf("  kt22ctl, whole process     %8.1f ms  (%.2f x the line time)\n", w, w / l);
    std::printf("  kt22ctl start-up (--help)  %8.1f ms\n", s);
    std::printf("  apply without start-up     %8.1f ms  (%.2f x the line time)\n", w - s, (w - s) / l);
    // Every request's reply is listened past for the collision window before the next request.
    const double windows = frames * double(CollisionWindowMs) + ProofWindowMs;
    std::printf("  line time + windows        %8.1f ms  (%d x %d ms and one proof window of %d ms)\n", l + windows, frames,
                CollisionWindowMs, ProofWindowMs);
    std::printf("  apply without start-up     %8.2f x (line time + windows); goal at most 1.50 x\n", (w - s) / (l + windows));
    return 0;
}
