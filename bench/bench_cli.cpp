// kt22ctl against mbpoll, whole process, side by side: both read register 0x01A4 (CH1's output
// value) of the same simulated module on the same pseudo-terminal, one after the other, in
// alternating order, many times. Each run is timed from process start to its end (wall time), and
// the CPU time of the children is taken from getrusage. Both must read the value written first.
//
// Prints, per program: min, median, mean and 90th percentile of the wall time, mean CPU time, and
// the ratios kt22ctl / mbpoll. To tell start-up from the transaction, the same is measured for each
// program asked only for its help (`kt22ctl --help`, `mbpoll -h`): the cost of starting the process
// and loading its libraries, which for kt22ctl includes Qt. Usage: bench_cli [--runs N] [--baud RATE]
// [--tcp] [--smoke].
// `--tcp` reads over Modbus TCP instead: the simulator serves it on 127.0.0.1 (--tcp 0), kt22ctl
// talks to tcp://127.0.0.1:PORT and mbpoll runs in its TCP mode (-m tcp).
// `--smoke` makes 3 runs each and only checks that both programs read the right value.

#include "benchkit.h"
#include "../tests/support/buildpath.h"

#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <numeric>

using namespace BenchKit;

namespace {

constexpr int Station = 1;
constexpr int Register = 0x01A4;
constexpr int Value = 1234;
constexpr const char *Name = "bench_cli";

// One whole-process run that must end with 0 and print `expected`.
struct Sample
{
    Run run;
    bool ok = false;
};

Sample runOnce(const QString &program, const QStringList &arguments, const QString &expected)
{
    Sample s{run(program, arguments, 10000)};
    s.run.output = s.run.output.trimmed();
    s.ok = s.run.code == 0 && s.run.output.contains(expected);
    return s;
}

struct Figures
{
    double min, median, mean, p90, cpu;
};

Figures figures(const QList<Sample> &samples)
{
    QList<double> wall;
    double cpu = 0;
    for (const Sample &s : samples) {
        wall.append(s.run.ms);
        cpu += s.run.cpuMs;
    }
    std::sort(wall.begin(), wall.end());
    const qsizetype n = wall.size();
    const double sum = std::accumulate(wall.cbegin(), wall.cend(), 0.0);
    return {wall.first(), median(wall), sum / n, wall[qMin(n - 1, qsizetype(n * 0.9))], cpu / n};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options(app);
    const int runs = options.runs(3, 100);
    const bool tcp = options.has(QStringLiteral("--tcp"));
    const int baud = options.number(QStringLiteral("--baud"), 9600, 1);

    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (mbpoll.isEmpty())
        return fail(Name, QStringLiteral("mbpoll is not installed (scripts/install-deps.sh installs it)"));

    // Settings and links of this run stay in a folder of its own.
    const Sandbox dir;
    if (!dir.isValid())
        return fail(Name, QStringLiteral("no temporary folder"));

    Simulator sim;
    QStringList simArgs{QStringLiteral("--station"), QString::number(Station), QStringLiteral("--baud"), QString::number(baud)};
    if (tcp)
        simArgs << QStringLiteral("--tcp") << QStringLiteral("0");
    if (const QString error = sim.start(simArgs); !error.isEmpty())
        return fail(Name, error);
    // With --tcp kt22ctl takes the simulator's network address as its port.
    const QString device = tcp ? sim.tcpAddress() : sim.device();
    if (device.isEmpty())
        return fail(Name, QStringLiteral("unexpected start line of kt22-sim: ") + sim.startLine());

    const QString ctlPath = buildPath(KT22CTL_PATH);
    const QStringList ctlArgs = {QStringLiteral("--port"), device, QStringLiteral("--baud"), QString::number(baud),
                                 QStringLiteral("--station"), QString::number(Station), QStringLiteral("get"),
                                 QStringLiteral("output"), QStringLiteral("1")};
    const QStringList mbpollTcpArgs = {QStringLiteral("-m"), QStringLiteral("tcp"), QStringLiteral("-p"), device.section(QLatin1Char(':'), -1),
                                       QStringLiteral("-a"), QString::number(Station), QStringLiteral("-0"),
                                       QStringLiteral("-r"), QString::number(Register), QStringLiteral("-c"), QStringLiteral("1"),
                                       QStringLiteral("-t"), QStringLiteral("4"), QStringLiteral("-o"), QStringLiteral("1"),
                                       QStringLiteral("-1"), QStringLiteral("-q"), QStringLiteral("127.0.0.1")};
    const QStringList mbpollRtuArgs = {QStringLiteral("-m"), QStringLiteral("rtu"), QStringLiteral("-a"), QString::number(Station),
                                    QStringLiteral("-0"), QStringLiteral("-r"), QString::number(Register),
                                    QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-t"), QStringLiteral("4"),
                                    QStringLiteral("-b"), QString::number(baud), QStringLiteral("-P"), QStringLiteral("none"),
                                    QStringLiteral("-s"), QStringLiteral("1"), QStringLiteral("-o"), QStringLiteral("1"),
                                    QStringLiteral("-1"), QStringLiteral("-q"), device};
    const QStringList mbpollArgs = tcp ? mbpollTcpArgs : mbpollRtuArgs;

    const Sample set = runOnce(ctlPath, {QStringLiteral("--port"), device, QStringLiteral("--baud"), QString::number(baud),
                                     QStringLiteral("--station"), QString::number(Station), QStringLiteral("set"),
                                     QStringLiteral("output"), QStringLiteral("1"), QString::number(Value) + QStringLiteral("raw")},
                               QStringLiteral("raw %1").arg(Value));
    if (!set.ok)
        return fail(Name, QStringLiteral("kt22ctl could not set the value: ") + set.run.output);

    const QString ctlExpected = QString::number(Value);
    const QString mbpollExpected = QStringLiteral("[%1]: \t%2").arg(Register).arg(Value);
    // One of each first, so that both programs and their libraries are in the page cache.
    runOnce(ctlPath, ctlArgs, ctlExpected);
    runOnce(mbpoll, mbpollArgs, mbpollExpected);

    QList<Sample> ctlSamples, mbpollSamples, ctlStart, mbpollStart;
    for (int i = 0; i < runs; ++i) {
        // Alternating order, so that neither program always follows the other.
        for (int k = 0; k < 2; ++k) {
            const bool ctlTurn = (i + k) % 2 == 0;
            const Sample s = ctlTurn ? runOnce(ctlPath, ctlArgs, ctlExpected) : runOnce(mbpoll, mbpollArgs, mbpollExpected);
            if (!s.ok)
                return fail(Name, QStringLiteral("%1 did not read %2: %3").arg(ctlTurn ? QStringLiteral("kt22ctl") : QStringLiteral("mbpoll")).arg(Value).arg(s.run.output));
            (ctlTurn ? ctlSamples : mbpollSamples).append(s);
        }
        ctlStart.append(runOnce(ctlPath, {QStringLiteral("--help")}, QStringLiteral("Usage")));
        mbpollStart.append(runOnce(mbpoll, {QStringLiteral("-h")}, QStringLiteral("usage")));
    }
    sim.stop();

    const Figures c = figures(ctlSamples);
    const Figures m = figures(mbpollSamples);
    if (tcp)
        std::printf("Reading register 0x%04X of station %d over Modbus TCP (loopback), %d runs each, whole process (wall ms)\n",
                    Register, Station, runs);
    else
        std::printf("Reading register 0x%04X of station %d at %d bit/s, %d runs each, whole process (wall ms)\n", Register,
                    Station, baud, runs);
    std::printf("%-8s %8s %8s %8s %8s %10s\n", "", "min", "median", "mean", "p90", "cpu mean");
    std::printf("%-8s %8.2f %8.2f %8.2f %8.2f %10.2f\n", "kt22ctl", c.min, c.median, c.mean, c.p90, c.cpu);
    std::printf("%-8s %8.2f %8.2f %8.2f %8.2f %10.2f\n", "mbpoll", m.min, m.median, m.mean, m.p90, m.cpu);
    std::printf("ratio kt22ctl/mbpoll: median %.2f, mean %.2f, cpu %.2f\n", c.median / m.median, c.mean / m.mean,
                m.cpu > 0 ? c.cpu / m.cpu : 0.0);
    const Figures cs = figures(ctlStart);
    const Figures ms = figures(mbpollStart);
    std::printf("start-up alone (help only): kt22ctl median %.2f ms (cpu %.2f), mbpoll median %.2f ms (cpu %.2f)\n",
                cs.median, cs.cpu, ms.median, ms.cpu);
    std::printf("beyond start-up (median - start-up median): kt22ctl %.2f ms, mbpoll %.2f ms\n", c.median - cs.median,
                m.median - ms.median);
    return 0;
}
