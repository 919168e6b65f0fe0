// The cost of kt22ctl's collision window (listening after each complete reply for a second one) at
// 9600 8N1, against a simulator that paces its replies at the line's speed (--pace): a one-shot
// `get` and an `apply --all` of a full profile, each with the window off (--collision-ms 0) and at
// its default, whole process, alternately. The cost per request is the difference of the apply
// times divided by its requests (from the simulator's log).
//
//   bench_collision [--runs N] [--smoke]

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

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

int fail(const QString &what)
{
    std::fprintf(stderr, "bench_collision: %s\n", qPrintable(what));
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

qsizetype logSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return file.readAll().count('\n');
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

    const QStringList base = {QStringLiteral("--port"), QStringLiteral("COM%1").arg(Port), QStringLiteral("--station"), QStringLiteral("1")};
    const QString profile = dir.filePath(QStringLiteral("full.json"));
    if (const Run save = run(base + QStringList{QStringLiteral("save"), QStringLiteral("--with-outputs"), profile}); save.code != 0)
        return fail(QStringLiteral("save failed: ") + save.output);
    const QStringList get = {QStringLiteral("get"), QStringLiteral("output"), QStringLiteral("1")};
    const QStringList apply = {QStringLiteral("apply"), QStringLiteral("--all"), QStringLiteral("--with-calibration"),
                               QStringLiteral("--with-outputs"), QStringLiteral("--with-station"), profile};
    const QStringList off = {QStringLiteral("--collision-ms"), QStringLiteral("0")};

    QList<double> getOff, getOn, applyOff, applyOn;
    qsizetype requests = 0;
    for (int i = 0; i < runs; ++i) {
        const Run a = run(base + off + get);
        const Run b = run(base + get);
        const qsizetype mark = logSize(log);
        const Run c = run(base + off + apply);
        requests = logSize(log) - mark;
        const Run d = run(base + apply);
        for (const Run *r : {&a, &b, &c, &d}) {
            if (r->code != 0)
                return fail(QStringLiteral("kt22ctl failed: ") + r->output);
        }
        getOff.append(a.ms);
        getOn.append(b.ms);
        applyOff.append(c.ms);
        applyOn.append(d.ms);
    }
    sim.terminate();
    sim.waitForFinished(5000);

    const double g0 = median(getOff), g1 = median(getOn), a0 = median(applyOff), a1 = median(applyOn);
    std::printf("kt22ctl's collision window at 9600 8N1 against a pacing simulator, %d runs (medians, whole process)\n", runs);
    std::printf("  get output 1, window off        %8.1f ms\n", g0);
    std::printf("  get output 1, default window    %8.1f ms  (+%.1f ms)\n", g1, g1 - g0);
    std::printf("  apply --all (%2lld requests), off  %8.1f ms\n", qlonglong(requests), a0);
    std::printf("  apply --all, default window     %8.1f ms  (+%.1f ms)\n", a1, a1 - a0);
    std::printf("  cost per request                %8.1f ms\n", requests > 0 ? (a1 - a0) / double(requests) : 0.0);
    return 0;
}
