// bench_startup: how long the program takes from its start to the splash on screen.
//
// Runs kt22 N times with KT22_STARTUP_PROBE=1 (the splash prints one line at its first paint and the
// program ends) and an empty settings folder. For each run it measures the wall time from starting
// the process to reading that line, and takes the program's own figure (from the top of main()).
// Prints min, median and worst of both. The platform is the caller's: QT_QPA_PLATFORM=offscreen, or
// xcb under xvfb-run for a real X server.
//
//   bench_startup [--runs N] [--smoke]

#include "benchkit.h"
#include "../tests/support/buildpath.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

struct Figures { double min, median, worst; };

Figures figures(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.first(), BenchKit::median(v), v.last()};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int runs = 20;
    const bool smoke = args.contains(QStringLiteral("--smoke"));
    if (smoke)
        runs = 2;
    const qsizetype at = args.indexOf(QStringLiteral("--runs"));
    if (at >= 0 && at + 1 < args.size())
        runs = std::max(1, args.at(at + 1).toInt());

    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KT22_STARTUP_PROBE"), QStringLiteral("1"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    static const QRegularExpression line(QStringLiteral("splash painted (\\d+) ms after start"));
    QList<double> wall, inside;
    for (int i = 0; i < runs; ++i) {
        QProcess kt22;
        kt22.setProcessEnvironment(env);
        kt22.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer clock;
        clock.start();
        kt22.start(buildPath(KT22_PATH), {});
        QByteArray out;
        while (!out.contains('\n') && kt22.waitForReadyRead(20000))
            out += kt22.readAllStandardOutput();
        const double elapsed = clock.nsecsElapsed() / 1e6;
        kt22.waitForFinished(10000);
        const auto match = line.match(QString::fromLocal8Bit(out));
        if (!match.hasMatch()) {
            std::fprintf(stderr, "run %d: no start-up line (exit %d): %s\n", i + 1, kt22.exitCode(),
                         kt22.readAllStandardError().constData());
            return 1;
        }
        wall << elapsed;
        inside << match.captured(1).toDouble();
    }

    const Figures w = figures(wall);
    const Figures in = figures(inside);
    std::printf("bench_startup: %d runs, platform %s\n", runs,
                qPrintable(env.value(QStringLiteral("QT_QPA_PLATFORM"))));
    std::printf("  process start -> splash painted: min %.1f ms, median %.1f ms, worst %.1f ms\n", w.min, w.median, w.worst);
    std::printf("  main() -> splash painted:        min %.1f ms, median %.1f ms, worst %.1f ms\n", in.min, in.median, in.worst);
    return 0;
}
