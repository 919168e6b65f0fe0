// The cost of `kt22ctl watch outputs` on an idle line: the module answers every poll and nothing
// changes. The watch runs at its default interval (1000 ms) against kt22-sim for a while and is
// ended with Ctrl-C; its CPU time (user + system, from getrusage of the waited child) is taken, and
// so is that of one `kt22ctl get output 1` (start-up, one transaction, end) for comparison.
//
// Prints the CPU time of the whole watch, the CPU time per minute of watching with the start-up
// taken off, and that as a share of one core. Usage: bench_watch [--seconds N] [--smoke].
// `--smoke` watches for 3 s and only checks that the watch printed its first line and ended with 0.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace {

double childCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval &tv) { return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

int fail(const QString &what)
{
    std::fprintf(stderr, "bench_watch: %s\n", qPrintable(what));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool smoke = args.contains(QStringLiteral("--smoke"));
    int seconds = smoke ? 3 : 60;
    if (const qsizetype i = args.indexOf(QStringLiteral("--seconds")); i > 0 && i + 1 < args.size())
        seconds = qMax(2, args[i + 1].toInt());

    QTemporaryDir dir;
    if (!dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());

    QProcess sim;
    sim.start(QStringLiteral(KT22_SIM_PATH), {QStringLiteral("--station"), QStringLiteral("1")});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000))
        return fail(QStringLiteral("kt22-sim did not start"));
    // "kt22-sim: /dev/pts/5 - station 1 9600 baud"
    const QString startLine = QString::fromUtf8(sim.readLine()).trimmed();
    const QString device = startLine.section(QLatin1Char(' '), 1, 1);
    if (!device.startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("unexpected start line of kt22-sim: ") + startLine);
    const QStringList port = {QStringLiteral("--port"), device, QStringLiteral("--station"), QStringLiteral("1")};

    // One shot, for the cost of starting and ending the program.
    double before = childCpuMs();
    QProcess once;
    once.start(QStringLiteral(KT22CTL_PATH), port + QStringList{QStringLiteral("get"), QStringLiteral("output"), QStringLiteral("1")});
    if (!once.waitForFinished(10000) || once.exitCode() != 0)
        return fail(QStringLiteral("kt22ctl get output 1 failed: ") + QString::fromUtf8(once.readAllStandardError()));
    const double oneShotMs = childCpuMs() - before;

    before = childCpuMs();
    QProcess watch;
    QElapsedTimer clock;
    clock.start();
    watch.start(QStringLiteral(KT22CTL_PATH), port + QStringList{QStringLiteral("watch"), QStringLiteral("outputs")});
    if (!watch.waitForStarted(5000))
        return fail(QStringLiteral("kt22ctl watch did not start"));
    if (!watch.waitForReadyRead(10000))
        return fail(QStringLiteral("kt22ctl watch printed nothing: ") + QString::fromUtf8(watch.readAllStandardError()));
    const QString first = QString::fromUtf8(watch.readLine()).trimmed();
    while (clock.elapsed() < seconds * 1000LL)
        watch.waitForReadyRead(int(qMax<qint64>(1, seconds * 1000LL - clock.elapsed())));
    ::kill(pid_t(watch.processId()), SIGINT);
    if (!watch.waitForFinished(10000) || watch.exitStatus() != QProcess::NormalExit || watch.exitCode() != 0)
        return fail(QStringLiteral("kt22ctl watch did not end cleanly on Ctrl-C: ") + QString::fromUtf8(watch.readAllStandardError()));
    const double wallMs = double(clock.elapsed());
    const double watchMs = childCpuMs() - before;
    const QString rest = QString::fromUtf8(watch.readAllStandardOutput()).trimmed();

    sim.terminate();
    sim.waitForFinished(5000);

    if (!first.contains(QLatin1String("CH1=")) || !rest.isEmpty())
        return fail(QStringLiteral("unexpected output of the watch: ") + first + QLatin1Char('\n') + rest);

    const double perMinute = qMax(0.0, watchMs - oneShotMs) * 60000.0 / wallMs;
    std::printf("kt22ctl watch outputs, default interval (1000 ms), idle line at 9600 baud, %.1f s:\n", wallMs / 1000);
    std::printf("  CPU of the whole watch:            %8.1f ms\n", watchMs);
    std::printf("  CPU of one 'get output 1' (start): %8.1f ms\n", oneShotMs);
    std::printf("  CPU per minute of watching:        %8.1f ms  (%.3f %% of one core)\n", perMinute, perMinute / 600.0);
    return 0;
}
