// The cost of kt22ctl's collision window (listening after each complete reply for a second one) at
// 9600 8N1, against a simulator that paces its replies at the line's speed (--pace): a one-shot
// `get` and an `apply --all` of a full profile, each with the window off (--collision-ms 0) and at
// its default, whole process, alternately. The cost per request is the difference of the apply
// times divided by its requests (from the simulator's log). The same with the former fixed window of
// 20 ms beside it. Then what proving the module once per run costs: `info` (five reads, then the whole
// reply window after the first) beside `get station` (one read, the short window).
//
//   bench_collision [--runs N] [--smoke]

#include "benchkit.h"

#include <cstdio>

using namespace BenchKit;

namespace {

constexpr int Port = 62;
constexpr const char *Name = "bench_collision";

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

    const QStringList base = {QStringLiteral("--port"), QStringLiteral("COM%1").arg(Port), QStringLiteral("--station"), QStringLiteral("1")};
    const QString profile = dir.filePath(QStringLiteral("full.json"));
    if (const Run save = ctl(base + QStringList{QStringLiteral("save"), QStringLiteral("--with-outputs"), profile}); save.code != 0)
        return fail(Name, QStringLiteral("save failed: ") + save.output);
    const QStringList get = {QStringLiteral("get"), QStringLiteral("output"), QStringLiteral("1")};
    const QStringList apply = {QStringLiteral("apply"), QStringLiteral("--all"), QStringLiteral("--with-calibration"),
                               QStringLiteral("--with-outputs"), QStringLiteral("--with-station"), profile};
    const QStringList off = {QStringLiteral("--collision-ms"), QStringLiteral("0")};
    const QStringList fixed = {QStringLiteral("--collision-ms"), QStringLiteral("20")};
    const QStringList info = {QStringLiteral("info")};
    const QStringList getStation = {QStringLiteral("get"), QStringLiteral("station")};

    QList<double> getOff, getOn, applyOff, applyOn, getFixed, applyFixed, infoRuns, stationRuns;
    qsizetype requests = 0;
    for (int i = 0; i < runs; ++i) {
        const Run a = ctl(base + off + get);
        const Run b = ctl(base + get);
        const qsizetype mark = logLines(log).size();
        const Run c = ctl(base + off + apply);
        requests = logLines(log).size() - mark;
        const Run d = ctl(base + apply);
        const Run e = ctl(base + fixed + get);
        const Run f = ctl(base + fixed + apply);
        const Run g = ctl(base + info);
        const Run h = ctl(base + getStation);
        getFixed.append(e.ms);
        applyFixed.append(f.ms);
        infoRuns.append(g.ms);
        stationRuns.append(h.ms);
        for (const Run *r : {&a, &b, &c, &d, &e, &f, &g, &h}) {
            if (r->code != 0)
                return fail(Name, QStringLiteral("kt22ctl failed: ") + r->output);
        }
        getOff.append(a.ms);
        getOn.append(b.ms);
        applyOff.append(c.ms);
        applyOn.append(d.ms);
    }
    sim.stop();

    const double g0 = median(getOff), g1 = median(getOn), a0 = median(applyOff), a1 = median(applyOn);
    std::printf("kt22ctl's collision window at 9600 8N1 against a pacing simulator, %d runs (medians, whole process)\n", runs);
    std::printf("  get output 1, window off        %8.1f ms\n", g0);
    std::printf("  get output 1, default window    %8.1f ms  (+%.1f ms)\n", g1, g1 - g0);
    std::printf("  apply --all (%2lld requests), off  %8.1f ms\n", qlonglong(requests), a0);
    std::printf("  apply --all, default window     %8.1f ms  (+%.1f ms)\n", a1, a1 - a0);
    std::printf("  cost per request                %8.1f ms\n", requests > 0 ? (a1 - a0) / double(requests) : 0.0);
    const double g2 = median(getFixed), a2 = median(applyFixed);
    std::printf("  get output 1, 20 ms window      %8.1f ms  (+%.1f ms)\n", g2, g2 - g0);
    std::printf("  apply --all, 20 ms window       %8.1f ms  (+%.1f ms, %.1f ms per request)\n", a2, a2 - a0,
                requests > 0 ? (a2 - a0) / double(requests) : 0.0);
    const double i1 = median(infoRuns), s1 = median(stationRuns);
    std::printf("  info (proves the module)        %8.1f ms\n", i1);
    std::printf("  get station (first answer)      %8.1f ms  (info - get station: %.1f ms per run)\n", s1, i1 - s1);
    return 0;
}
