// CPU cost of the port object's receive poll over a pseudo-terminal:
//   1. an open, idle port polled every 50 ms for a while;
//   2. a flood of bytes written at once from the other side, taken as it comes in. The serial layer
//      keeps at most QtSerialLayer::MaxPendingBytes waiting unread and throws the oldest away beyond
//      that; the figures show what that bound promises: every byte of the flood is either received or
//      counted as thrown away, the newest bytes (the end of the flood) are received, and a flood no
//      larger than the bound arrives whole;
//   3. the cost of one poll that finds nothing, over many calls in a row;
//   4. the cost after the other side has gone away (the port is closed, the poll goes on).
// Figures are process CPU time from getrusage (user + system). `--smoke` runs a short version
// (about 2.5 s) with a flood of exactly the bound, which must arrive whole.

#include "ptypair.h"
#include "serial/ccomm.h"
#include "serial/qtseriallayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <sys/resource.h>

namespace {

double cpuMs()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval &tv) { return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Measure
{
    double cpu = cpuMs();
    QElapsedTimer wall;
    Measure() { wall.start(); }
    double cpuSpent() const { return cpuMs() - cpu; }
    double wallMs() const { return double(wall.nsecsElapsed()) / 1e6; }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool smoke = app.arguments().contains(QStringLiteral("--smoke"));
    const int idleMs = smoke ? 1000 : 10000;
    const int floodBytes = smoke ? int(QtSerialLayer::MaxPendingBytes) : 64 * 1024;
    const int quietPolls = smoke ? 2000 : 100000;

    // A private ports folder with the pseudo-terminal as COM1.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("KT22_ONLY_LINKED_PORTS", "1"); // only the links of that folder are ports
    PtyPair pty;
    if (!pty.isValid() || !QDir().mkpath(config.path() + "/kt22/ports")
        || !pty.linkAs(config.path() + "/kt22/ports", 1)) {
        std::fprintf(stderr, "bench_poll: no pseudo-terminal\n");
        return 2;
    }

    QTimer pollTimer;
    auto ownedLayer = std::make_unique<QtSerialLayer>();
    QtSerialLayer *layer = ownedLayer.get();
    cComm comm(std::move(ownedLayer));
    comm.InitObject(&pollTimer);
    if (comm.OpenComm(1, 115200, 0, 0) != cComm::Opened) {
        std::fprintf(stderr, "bench_poll: the port did not open\n");
        return 2;
    }
    int ticks = 0;
    QObject::connect(&pollTimer, &QTimer::timeout, [&] { ++ticks; });

    std::printf("bench_poll%s\n", smoke ? " (smoke run)" : "");

    // 1. Idle.
    {
        Measure m;
        QTimer::singleShot(idleMs, Qt::PreciseTimer, &app, &QCoreApplication::quit);
        app.exec();
        const double cpu = m.cpuSpent();
        std::printf("idle port:   %.0f ms wall, %d polls, CPU %.1f ms (%.3f %% of one core, %.1f us per poll)\n",
                    m.wallMs(), ticks, cpu, 100.0 * cpu / m.wallMs(), ticks ? 1000.0 * cpu / ticks : 0.0);
    }

    // 2. Flood: the other side writes everything at once; the bytes are taken after every poll.
    QByteArray received;
    qint64 discarded = 0;
    QByteArray flood(floodBytes, '\0');
    for (int i = 0; i < floodBytes; ++i)
        flood[i] = char(i * 13 + i / 256);
    {
        // Done once every byte is accounted for: received, or thrown away by the layer or the port
        // object.
        const auto taker = QObject::connect(&pollTimer, &QTimer::timeout, &app, [&] {
            if (comm.DataLen() > 0)
                received += comm.GetData();
            discarded = layer->discardedBytes(1);
            if (received.size() + discarded + comm.droppedBytes() >= floodBytes)
                app.quit();
        });
        ticks = 0;
        Measure m;
        QThread *writer = QThread::create([&] { pty.write(flood); });
        writer->start();
        QTimer::singleShot(floodBytes / 1024 * 50 * 4 + 2000, &app, &QCoreApplication::quit); // safety
        app.exec();
        writer->wait();
        delete writer;
        QObject::disconnect(taker);
        const double cpu = m.cpuSpent();
        std::printf("flood:       %d bytes in %.0f ms wall over %d polls, received %lld, thrown away by the "
                    "layer %lld (bound %lld), dropped %lld, CPU %.1f ms (%.2f us per byte)\n",
                    floodBytes, m.wallMs(), ticks, qint64(received.size()), discarded,
                    qint64(QtSerialLayer::MaxPendingBytes), comm.droppedBytes(), cpu, 1000.0 * cpu / floodBytes);
    }

    // 3. One poll that finds nothing, called back to back.
    {
        pollTimer.stop();
        Measure m;
        for (int i = 0; i < quietPolls; ++i)
            comm.pollTick();
        const double cpu = m.cpuSpent();
        std::printf("quiet poll:  %d calls, CPU %.1f ms (%.2f us per call)\n", quietPolls, cpu,
                    1000.0 * cpu / quietPolls);
    }

    // 4. The other side goes away: the port is closed and the poll runs on without spinning.
    bool lostSeen = false;
    {
        QObject::connect(&comm, &cComm::portLost, &app, [&] { lostSeen = true; });
        pollTimer.start();
        pty.closeMaster();
        Measure m;
        QTimer::singleShot(idleMs / 2, Qt::PreciseTimer, &app, &QCoreApplication::quit);
        app.exec();
        const double cpu = m.cpuSpent();
        std::printf("port lost:   %s, then %.0f ms wall, CPU %.1f ms (%.3f %% of one core)\n",
                    lostSeen && !comm.PortOpen() ? "closed" : "NOT CLOSED", m.wallMs(), cpu,
                    100.0 * cpu / m.wallMs());
    }

    comm.CloseComm();
    // What the bound promises.
    bool ok = lostSeen;
    const qint64 accounted = received.size() + discarded + comm.droppedBytes();
    if (accounted != floodBytes) {
        std::fprintf(stderr, "bench_poll: %lld of %d flood bytes neither received nor counted as thrown away\n",
                     floodBytes - accounted, floodBytes);
        ok = false;
    }
    const int tail = qMin<int>(256, floodBytes);
    if (!received.endsWith(flood.right(tail))) {
        std::fprintf(stderr, "bench_poll: the end of the flood was not received\n");
        ok = false;
    }
    if (floodBytes <= QtSerialLayer::MaxPendingBytes && received != flood) {
        std::fprintf(stderr, "bench_poll: a flood within the bound did not arrive whole\n");
        ok = false;
    }
    return ok ? 0 : 1;
}
