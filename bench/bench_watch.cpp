// The cost of `kt22ctl watch outputs` on an idle line: the module answers every poll and nothing
// changes. The watch runs at its default interval (1000 ms) against kt22-sim for a while and is
// ended with Ctrl-C; its CPU time (user + system, from getrusage of the waited child) is taken, and
// so is that of one `kt22ctl get output 1` (start-up, one transaction, end) for comparison.
//
// Prints the CPU time of the whole watch, the CPU time per minute of watching with the start-up
// taken off, and that as a share of one core. Usage: bench_watch [--seconds N] [--smoke].
// `--smoke` watches for 3 s and only checks that the watch printed its first line and ended with 0.

#include "benchkit.h"
#include "../tests/support/buildpath.h"

#include <csignal>
#include <cstdio>

using namespace BenchKit;

namespace {

constexpr const char *Name = "bench_watch";

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options(app);
    const bool smoke = options.smoke();
    const int seconds = options.number(QStringLiteral("--seconds"), smoke ? 3 : 60, 2);

    const Sandbox dir;
    if (!dir.isValid())
        return fail(Name, QStringLiteral("no temporary folder"));

    Simulator sim;
    if (const QString error = sim.start({QStringLiteral("--station"), QStringLiteral("1")}); !error.isEmpty())
        return fail(Name, error);
    const QStringList port = {QStringLiteral("--port"), sim.device(), QStringLiteral("--station"), QStringLiteral("1")};

    // One shot, for the cost of starting and ending the program.
    const Run once = ctl(port + QStringList{QStringLiteral("get"), QStringLiteral("output"), QStringLiteral("1")}, 10000);
    if (once.code != 0)
        return fail(Name, QStringLiteral("kt22ctl get output 1 failed: ") + once.output);
    const double oneShotMs = once.cpuMs;

    const double before = childCpuMs();
    QProcess watch;
    QElapsedTimer clock;
    clock.start();
    watch.start(buildPath(KT22CTL_PATH), port + QStringList{QStringLiteral("watch"), QStringLiteral("outputs")});
    if (!watch.waitForStarted(5000))
        return fail(Name, QStringLiteral("kt22ctl watch did not start"));
    if (!watch.waitForReadyRead(10000))
        return fail(Name, QStringLiteral("kt22ctl watch printed nothing: ") + QString::fromUtf8(watch.readAllStandardError()));
    const QString first = QString::fromUtf8(watch.readLine()).trimmed();
    while (clock.elapsed() < seconds * 1000LL)
        watch.waitForReadyRead(int(qMax<qint64>(1, seconds * 1000LL - clock.elapsed())));
    ::kill(pid_t(watch.processId()), SIGINT);
    if (!watch.waitForFinished(10000) || watch.exitStatus() != QProcess::NormalExit || watch.exitCode() != 0)
        return fail(Name, QStringLiteral("kt22ctl watch did not end cleanly on Ctrl-C: ") + QString::fromUtf8(watch.readAllStandardError()));
    const double wallMs = double(clock.elapsed());
    const double watchMs = childCpuMs() - before;
    const QString rest = QString::fromUtf8(watch.readAllStandardOutput()).trimmed();

    sim.stop();

    if (!first.contains(QLatin1String("CH1=")) || !rest.isEmpty())
        return fail(Name, QStringLiteral("unexpected output of the watch: ") + first + QLatin1Char('\n') + rest);

    const double perMinute = qMax(0.0, watchMs - oneShotMs) * 60000.0 / wallMs;
    std::printf("kt22ctl watch outputs, default interval (1000 ms), idle line at 9600 baud, %.1f s:\n", wallMs / 1000);
    std::printf("  CPU of the whole watch:            %8.1f ms\n", watchMs);
    std::printf("  CPU of one 'get output 1' (start): %8.1f ms\n", oneShotMs);
    std::printf("  CPU per minute of watching:        %8.1f ms  (%.3f %% of one core)\n", perMinute, perMinute / 600.0);
    return 0;
}
