// Time of a whole port scan against the waits that the scan prescribes.
//
// Ports: COM1 is a pseudo-terminal with nothing behind it (it opens at every rate and never
// answers), COM2 … COM16 name a device that is no serial port (they never open). The scan runs on a
// real port object with real timers, as in the window. Prescribed: 300 ms before the first probe,
// the eight probe windows on COM1 (1200 + 600 + 300 + 150 + 4 × 100 = 2650 ms), a 10 ms pause after
// each of COM1's nine attempts and after each of the fifteen failed ports: 3190 ms.
//
// Figures per run: the total, its overhead over the prescribed time, and the medians of
//   probe overhead: StartDetect to EndDetect of a probe, minus its window (close, open, send);
//   pause overhead: EndDetect to the next StartDetect, minus the 10 ms pause;
//   failed attempt: StartDetect to EndDetect of a port that does not open.
// Then, to see where the probe overhead goes, the port object's own steps of one probe on COM1
// (CloseComm, OpenComm, SendData) and the port-number lookup, timed alone, median and maximum.
// Usage: bench_scan [--runs N] [--smoke]. `--smoke` runs one scan and checks its sequence of events.

#include "benchkit.h"
#include "ptypair.h"
#include "autodetect/cautocomm.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Event
{
    double ms;
    bool start; // StartDetect, else EndDetect
    int port;
    int baud;
    bool ok;
};

using BenchKit::median;

struct RunResult
{
    double total = 0;
    double firstStart = 0;
    std::vector<double> probeOverhead;
    std::vector<double> pauseOverhead;
    std::vector<double> failedAttempt;
    bool sequenceOk = true;
};

RunResult runScan(cComm &comm, QTimer &timer1, const QByteArray &probe)
{
    cAutoComm engine;
    QElapsedTimer clock;
    std::vector<Event> events;
    QEventLoop loop;
    QObject::connect(&engine, &cAutoComm::StartDetect, &engine, [&](int p, int b) {
        events.push_back({clock.nsecsElapsed() / 1e6, true, p, b, false});
    });
    QObject::connect(&engine, &cAutoComm::EndDetect, &engine, [&](int p, int b, bool ok) {
        events.push_back({clock.nsecsElapsed() / 1e6, false, p, b, ok});
    });
    RunResult r;
    QObject::connect(&engine, &cAutoComm::AllOK, &engine, [&] {
        r.total = clock.nsecsElapsed() / 1e6;
        loop.quit();
    });

    clock.start();
    engine.InitComm(&comm, &timer1, probe);
    engine.StartAutoDetect();
    loop.exec();

    // Expected: COM1 at the eight rates and 56000, then one failed attempt per port.
    const QList<int> rates = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000};
    std::vector<std::pair<int, int>> expected;
    for (int b : rates)
        expected.push_back({1, b});
    for (int p = 2; p <= 16; ++p)
        expected.push_back({p, 300});
    if (events.size() != expected.size() * 2)
        r.sequenceOk = false;

    r.firstStart = events.empty() ? 0 : events.front().ms;
    for (size_t i = 0; i + 1 < events.size(); i += 2) {
        const Event &s = events[i];
        const Event &e = events[i + 1];
        const size_t k = i / 2;
        if (!s.start || e.start || e.ok || s.port != e.port || s.baud != e.baud
            || (k < expected.size() && (s.port != expected[k].first || s.baud != expected[k].second)))
            r.sequenceOk = false;
        const bool opened = s.port == 1 && s.baud != 56000;
        if (opened)
            r.probeOverhead.push_back(e.ms - s.ms - cAutoComm::probeWindowMs(probe.size(), s.baud));
        else
            r.failedAttempt.push_back(e.ms - s.ms);
        if (i + 2 < events.size())
            r.pauseOverhead.push_back(events[i + 2].ms - e.ms - cAutoComm::PauseMs);
    }
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool smoke = args.contains(QStringLiteral("--smoke"));
    int runs = smoke ? 1 : 5;
    if (const qsizetype i = args.indexOf(QStringLiteral("--runs")); i >= 0 && i + 1 < args.size())
        runs = qBound(1, args.at(i + 1).toInt(), 100);

    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("KT22_ONLY_LINKED_PORTS", "1"); // only the links of that folder are ports
    const QString ports = config.path() + QStringLiteral("/kt22/ports");
    PtyPair pty;
    if (!pty.isValid() || !QDir().mkpath(ports) || !pty.linkAs(ports, 1)) {
        std::fprintf(stderr, "bench_scan: no pseudo-terminal\n");
        return 2;
    }
    for (int p = 2; p <= 16; ++p) {
        if (!QFile::link(QStringLiteral("/dev/null"), ports + QStringLiteral("/COM%1").arg(p))) {
            std::fprintf(stderr, "bench_scan: cannot link COM%d\n", p);
            return 2;
        }
    }

    QTimer timerPCComm;
    cComm comm;
    comm.InitObject(&timerPCComm);
    QTimer timer1;
    const QByteArray probe = QByteArray::fromHex("0003000000058418");

    double windows = 0;
    for (int b : {300, 600, 1200, 2400, 4800, 9600, 19200, 38400})
        windows += cAutoComm::probeWindowMs(probe.size(), b);
    const double prescribed = cAutoComm::SettleMs + windows + 9 * cAutoComm::PauseMs + 15 * cAutoComm::PauseMs;

    std::printf("bench_scan%s: COM1 silent pseudo-terminal, COM2-16 do not open\n", smoke ? " (smoke run)" : "");
    std::printf("prescribed: %.0f ms (start %d, windows %.0f, 24 pauses of %d)\n", prescribed,
                cAutoComm::SettleMs, windows, cAutoComm::PauseMs);

    std::vector<double> totals, probeAll, pauseAll, failedAll;
    bool allOk = true;
    for (int run = 1; run <= runs; ++run) {
        const RunResult r = runScan(comm, timer1, probe);
        pty.read(1 << 16, 0); // drain what the probes left on the other side
        allOk = allOk && r.sequenceOk;
        totals.push_back(r.total);
        probeAll.insert(probeAll.end(), r.probeOverhead.begin(), r.probeOverhead.end());
        pauseAll.insert(pauseAll.end(), r.pauseOverhead.begin(), r.pauseOverhead.end());
        failedAll.insert(failedAll.end(), r.failedAttempt.begin(), r.failedAttempt.end());
        std::printf("run %d: total %.1f ms, overhead %+.1f ms (%+.2f %%); first probe at %.1f ms; "
                    "median overhead per probe %.2f ms, per pause %.2f ms; median failed attempt %.2f ms%s\n",
                    run, r.total, r.total - prescribed, 100.0 * (r.total - prescribed) / prescribed, r.firstStart,
                    median(r.probeOverhead), median(r.pauseOverhead), median(r.failedAttempt),
                    r.sequenceOk ? "" : "  [WRONG SEQUENCE]");
    }
    std::printf("all %d runs: median total %.1f ms (overhead %+.1f ms); median overhead per probe %.2f ms "
                "(max %.2f), per pause %.2f ms (max %.2f); median failed attempt %.2f ms\n",
                runs, median(totals), median(totals) - prescribed, median(probeAll),
                probeAll.empty() ? 0.0 : *std::max_element(probeAll.begin(), probeAll.end()), median(pauseAll),
                pauseAll.empty() ? 0.0 : *std::max_element(pauseAll.begin(), pauseAll.end()), median(failedAll));

    // The steps of one probe, alone.
    const int rounds = smoke ? 10 : 100;
    std::vector<double> openMs, sendMs, closeMs, lookupMs;
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        t.start();
        PortMap::devicePath(1);
        lookupMs.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        comm.OpenComm(1, 9600, 0, 0);
        openMs.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        comm.SendData(probe);
        sendMs.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        comm.CloseComm();
        closeMs.push_back(t.nsecsElapsed() / 1e6);
        pty.read(1 << 16, 0);
        QCoreApplication::processEvents();
    }
    auto maxOf = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
    std::printf("one probe's port steps over %d rounds (median / max ms): port lookup %.2f / %.2f, "
                "OpenComm %.2f / %.2f, SendData %.2f / %.2f, CloseComm %.2f / %.2f\n",
                rounds, median(lookupMs), maxOf(lookupMs), median(openMs), maxOf(openMs), median(sendMs),
                maxOf(sendMs), median(closeMs), maxOf(closeMs));

    if (!allOk) {
        std::fprintf(stderr, "bench_scan: the scan did not run as expected\n");
        return 1;
    }
    return 0;
}
