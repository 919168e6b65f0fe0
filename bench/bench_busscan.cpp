// kt22ctl scan --stations 1-247 at 9600 bit/s over a bus of 20 modules, against the sum of what the
// scan must wait for: its frames' line time and its time-outs. The simulator paces its replies
// (--pace): each is complete only when the request and the reply would have crossed a real line.
//
// The waits the scan prescribes:
//   - every request on the line (8 bytes), and every reply (17 bytes: six registers);
//   - an absent station: the reply window, i.e. the reply's own line time and the probe's time-out
//     (50 ms) on top of it;
//   - a module found: the collision window after its reply (20 ms);
//   - after the last station: the normal time-out (500 ms), for a late answer.
// On a pseudo-terminal a request takes no time of its own; the simulator's pacing puts it into the
// reply of a module that answers, but an absent station's request costs nothing. So the figure is
// given twice: against the sum as a real line spends it (every request's line time in it), and
// against the sum as this line can spend it (without the absent stations' requests): the strict one.
// Goal: at most 1.10 x.
//
//   bench_busscan [--runs N] [--smoke]

#include "benchkit.h"

#include <cmath>
#include <cstdio>

using namespace BenchKit;

namespace {

constexpr int Port = 62;
constexpr double ByteMs = ByteMs9600;
constexpr int RequestBytes = 8;
constexpr int ReplyBytes = 5 + 2 * 6;
constexpr int ProbeTimeoutMs = 50;
constexpr int CollisionMs = 20;
constexpr int NormalTimeoutMs = 500;
constexpr const char *Name = "bench_busscan";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options(app);
    const bool smoke = options.smoke();
    const int runs = options.runs(1, 5);
    // The whole bus; the smoke run a fifth of it.
    const int last = smoke ? 50 : 247;

    // 20 modules spread over the addresses (every 12th from 5), 2 of them within the smoke run's.
    QStringList modules;
    for (int s = 5; modules.size() < 20; s += 12)
        modules.append(QString::number(s));
    int present = 0;
    for (const QString &m : modules)
        present += m.toInt() <= last ? 1 : 0;

    const Sandbox dir(true);
    if (!dir.isValid())
        return fail(Name, QStringLiteral("no temporary folder"));
    Simulator sim;
    if (const QString error = sim.start({QStringLiteral("--port"), QString::number(Port), QStringLiteral("--pace"),
                                         QStringLiteral("--stations"), modules.join(QLatin1Char(','))});
        !error.isEmpty())
        return fail(Name, error);

    const QStringList scan = {QStringLiteral("--port"), QStringLiteral("COM%1").arg(Port), QStringLiteral("scan"),
                              QStringLiteral("--stations"), QStringLiteral("1-%1").arg(last), QStringLiteral("--json")};
    QList<double> wall, startup;
    for (int i = 0; i < runs; ++i) {
        const Run r = ctl(scan);
        if (r.code != 0)
            return fail(Name, QStringLiteral("the scan failed (exit %1): %2").arg(r.code).arg(r.output));
        if (r.output.count(QStringLiteral("\"identifier\"")) != present)
            return fail(Name, QStringLiteral("the scan found other than the %1 modules: %2").arg(present).arg(r.output));
        wall.append(r.ms);
        startup.append(ctl({QStringLiteral("--help")}).ms);
    }
    sim.stop();

    const int absent = last - present;
    const double requests = last * RequestBytes * ByteMs;
    const double absentRequests = absent * RequestBytes * ByteMs;
    const double replies = present * ReplyBytes * ByteMs;
    const double replyWindows = absent * (std::ceil(ReplyBytes * ByteMs) + ProbeTimeoutMs);
    const double collisionWindows = present * CollisionMs;
    const double budget = requests + replies + replyWindows + collisionWindows + NormalTimeoutMs;
    const double strict = budget - absentRequests;
    const double w = median(wall), s = median(startup);
    std::printf("kt22ctl scan --stations 1-%d at 9600 8N1, %d modules on the line (pacing simulator), %d run(s), medians\n", last,
                present, runs);
    std::printf("  requests' line time          %8.1f ms  (%d x %d bytes)\n", requests, last, RequestBytes);
    std::printf("  replies' line time           %8.1f ms  (%d x %d bytes)\n", replies, present, ReplyBytes);
    std::printf("  reply windows of absent      %8.1f ms  (%d x (reply's line time + %d ms))\n", replyWindows, absent, ProbeTimeoutMs);
    std::printf("  collision windows            %8.1f ms  (%d x %d ms)\n", collisionWindows, present, CollisionMs);
    std::printf("  closing wait for late replies %7d ms\n", NormalTimeoutMs);
    std::printf("  sum, as a real line spends it %7.1f ms\n", budget);
    std::printf("  sum, as this line spends it   %7.1f ms  (without the absent stations' requests)\n", strict);
    std::printf("  kt22ctl, whole process       %8.1f ms\n", w);
    std::printf("  kt22ctl start-up (--help)    %8.1f ms\n", s);
    std::printf("  scan without start-up        %8.1f ms  = %.3f x the real line's sum, %.3f x this line's sum (goal at most 1.10 x)\n",
                w - s, (w - s) / budget, (w - s) / strict);
    return 0;
}
