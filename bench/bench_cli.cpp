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

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <sys/resource.h>

namespace {

constexpr int Station = 1;
constexpr int Register = 0x01A4;
constexpr int Value = 1234;

double childCpuMs()
{
    rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval &tv) { return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Sample
{
    double wallMs = 0;
    double cpuMs = 0;
    bool ok = false;
    QString output;
};

Sample runOnce(const QString &program, const QStringList &arguments, const QString &expected)
{
    Sample s;
    QProcess p;
    const double cpuBefore = childCpuMs();
    QElapsedTimer clock;
    clock.start();
    p.start(program, arguments);
    const bool finished = p.waitForFinished(10000);
    s.wallMs = double(clock.nsecsElapsed()) / 1e6;
    s.cpuMs = childCpuMs() - cpuBefore;
    s.output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
    s.ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && s.output.contains(expected);
    return s;
}

struct Figures
{
    double min, median, mean, p90, cpu;
};

Figures figures(QList<Sample> samples)
{
    std::sort(samples.begin(), samples.end(), [](const Sample &a, const Sample &b) { return a.wallMs < b.wallMs; });
    const qsizetype n = samples.size();
    double sum = 0, cpu = 0;
    for (const Sample &s : samples) {
        sum += s.wallMs;
        cpu += s.cpuMs;
    }
    const double median = n % 2 ? samples[n / 2].wallMs : (samples[n / 2 - 1].wallMs + samples[n / 2].wallMs) / 2;
    return {samples.first().wallMs, median, sum / n, samples[qMin(n - 1, qsizetype(n * 0.9))].wallMs, cpu / n};
}

int fail(const QString &what)
{
    std::fprintf(stderr, "bench_cli: %s\n", qPrintable(what));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool smoke = args.contains(QStringLiteral("--smoke"));
    int runs = smoke ? 3 : 100;
    if (const qsizetype i = args.indexOf(QStringLiteral("--runs")); i > 0 && i + 1 < args.size())
        runs = qMax(1, args[i + 1].toInt());
    const bool tcp = args.contains(QStringLiteral("--tcp"));
    int baud = 9600;
    if (const qsizetype i = args.indexOf(QStringLiteral("--baud")); i > 0 && i + 1 < args.size())
        baud = args[i + 1].toInt();

    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (mbpoll.isEmpty())
        return fail(QStringLiteral("mbpoll is not installed (scripts/install-deps.sh installs it)"));

    // Settings and links of this run stay in a folder of its own.
    QTemporaryDir dir;
    if (!dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());

    QProcess sim;
    QStringList simArgs{QStringLiteral("--station"), QString::number(Station), QStringLiteral("--baud"), QString::number(baud)};
    if (tcp)
        simArgs << QStringLiteral("--tcp") << QStringLiteral("0");
    sim.start(QStringLiteral(KT22_SIM_PATH), simArgs);
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000))
        return fail(QStringLiteral("kt22-sim did not start"));
    // "kt22-sim: /dev/pts/5 - station 1 9600 baud"
    const QString startLine = QString::fromUtf8(sim.readLine()).trimmed();
    // With --tcp: "… 9600 baud tcp://127.0.0.1:PORT"; kt22ctl takes the address as its port.
    const QString device = tcp ? startLine.section(QLatin1Char(' '), -1) : startLine.section(QLatin1Char(' '), 1, 1);
    if (!device.startsWith(tcp ? QStringLiteral("tcp://127.0.0.1:") : QStringLiteral("/")))
        return fail(QStringLiteral("unexpected start line of kt22-sim: ") + startLine);

    const QString ctl = QStringLiteral(KT22CTL_PATH);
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

    const Sample set = runOnce(ctl, {QStringLiteral("--port"), device, QStringLiteral("--baud"), QString::number(baud),
                                     QStringLiteral("--station"), QString::number(Station), QStringLiteral("set"),
                                     QStringLiteral("output"), QStringLiteral("1"), QString::number(Value) + QStringLiteral("raw")},
                               QStringLiteral("raw %1").arg(Value));
    if (!set.ok)
        return fail(QStringLiteral("kt22ctl could not set the value: ") + set.output);

    const QString ctlExpected = QString::number(Value);
    const QString mbpollExpected = QStringLiteral("[%1]: \t%2").arg(Register).arg(Value);
    // One of each first, so that both programs and their libraries are in the page cache.
    runOnce(ctl, ctlArgs, ctlExpected);
    runOnce(mbpoll, mbpollArgs, mbpollExpected);

    QList<Sample> ctlSamples, mbpollSamples, ctlStart, mbpollStart;
    for (int i = 0; i < runs; ++i) {
        // Alternating order, so that neither program always follows the other.
        for (int k = 0; k < 2; ++k) {
            const bool ctlTurn = (i + k) % 2 == 0;
            const Sample s = ctlTurn ? runOnce(ctl, ctlArgs, ctlExpected) : runOnce(mbpoll, mbpollArgs, mbpollExpected);
            if (!s.ok)
                return fail(QStringLiteral("%1 did not read %2: %3").arg(ctlTurn ? QStringLiteral("kt22ctl") : QStringLiteral("mbpoll")).arg(Value).arg(s.output));
            (ctlTurn ? ctlSamples : mbpollSamples).append(s);
        }
        ctlStart.append(runOnce(ctl, {QStringLiteral("--help")}, QStringLiteral("Usage")));
        mbpollStart.append(runOnce(mbpoll, {QStringLiteral("-h")}, QStringLiteral("usage")));
    }
    sim.terminate();
    sim.waitForFinished(5000);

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
