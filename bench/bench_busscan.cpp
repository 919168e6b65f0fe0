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

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int Port = 62;
constexpr double ByteMs = 10.0 * 1000.0 / 9600.0; // 8N1: ten bits a character
constexpr int RequestBytes = 8;
constexpr int ReplyBytes = 5 + 2 * 6;
constexpr int ProbeTimeoutMs = 50;
constexpr int CollisionMs = 20;
constexpr int NormalTimeoutMs = 500;

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

int fail(const QString &what)
{
    std::fprintf(stderr, "bench_busscan: %s\n", qPrintable(what));
    return 1;
}

struct Run
{
    int code = -1;
    double ms = 0;
    QString out;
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
    r.out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool smoke = args.contains(QStringLiteral("--smoke"));
    int runs = smoke ? 1 : 5;
    if (const qsizetype i = args.indexOf(QStringLiteral("--runs")); i > 0 && i + 1 < args.size())
        runs = qMax(1, args[i + 1].toInt());
    // The whole bus; the smoke run a fifth of it.
    const int last = smoke ? 50 : 247;

    // 20 modules spread over the addresses (every 12th from 5), 2 of them within the smoke run's.
    QStringList modules;
    for (int s = 5; modules.size() < 20; s += 12)
        modules.append(QString::number(s));
    int present = 0;
    for (const QString &m : modules)
        present += m.toInt() <= last ? 1 : 0;

    QTemporaryDir dir;
    if (!dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    qputenv("KT22_ONLY_LINKED_PORTS", "1");
    QProcess sim;
    sim.start(QStringLiteral(KT22_SIM_PATH), {QStringLiteral("--port"), QString::number(Port), QStringLiteral("--pace"),
                                              QStringLiteral("--stations"), modules.join(QLatin1Char(','))});
    if (!sim.waitForReadyRead(10000) || !sim.readLine().startsWith("kt22-sim: "))
        return fail(QStringLiteral("the simulator did not start: ") + QString::fromLocal8Bit(sim.readAllStandardError()));

    const QStringList scan = {QStringLiteral("--port"), QStringLiteral("COM%1").arg(Port), QStringLiteral("scan"),
                              QStringLiteral("--stations"), QStringLiteral("1-%1").arg(last), QStringLiteral("--json")};
    QList<double> wall, startup;
    for (int i = 0; i < runs; ++i) {
        const Run r = run(scan);
        if (r.code != 0)
            return fail(QStringLiteral("the scan failed (exit %1): %2").arg(r.code).arg(r.out));
        if (r.out.count(QStringLiteral("\"identifier\"")) != present)
            return fail(QStringLiteral("the scan found other than the %1 modules: %2").arg(present).arg(r.out));
        wall.append(r.ms);
        startup.append(run({QStringLiteral("--help")}).ms);
    }
    sim.terminate();
    sim.waitForFinished(5000);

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
