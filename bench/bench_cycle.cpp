// Two figures of the window's request cycle.
//
// 1. The monitor: appending 10,000 and then 100,000 lines to the monitor box, without and with time
//    stamps; the cost per line must not grow with the text already there (the ratio of the two
//    per-line costs stays near 1). Each figure is the CPU time of the best of three runs.
// 2. Reply latency over a pseudo-terminal: 读取 of the identifier is pressed, this program answers
//    as the module, and the time from the reply's last byte to the identifier shown in its box is
//    measured, minus the 100 ms of silence and the 300 ms of reply wait that the cycle prescribes
//    (median and worst of 50).
//
// Usage: bench_cycle [--smoke]   (--smoke: 1,000 / 10,000 lines and 5 replies)

#include "benchkit.h"
#include "codec/crc16.h"
#include "panels/commparams.h"
#include "request/messagesink.h"
#include "panels/monitor.h"
#include "panels/stationbox.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"
#include "frmmainui.h"
#include "mainform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

class SilentSink : public MessageSink
{
public:
    void showMessage(const QString &text, const QString &, Icon) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
};

// Milliseconds of this thread's CPU time (the box lays out and paints in it too); time spent
// waiting for a core that others use does not count.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Milliseconds (CPU) to append `lines` frame lines to a shown monitor, with or without time stamps.
double appendLines(int lines, bool stamped = false)
{
    QPlainTextEdit box;
    box.resize(417, 107);
    box.show();
    Monitor monitor(&box);
    monitor.setTimestamps(stamped);
    const QString line = QStringLiteral("发送: \r\n01 03 00 21 00 01 D4 00");
    const double start = threadCpuMs();
    for (int i = 0; i < lines; ++i) {
        if (stamped)
            monitor.AppendTraffic(line);
        else
            monitor.AppendMonitor(line);
        if (i % 200 == 0)
            QCoreApplication::processEvents(); // let the box repaint, as in a live session
    }
    QCoreApplication::processEvents();
    return threadCpuMs() - start;
}

// The fastest of `runs` appends of `lines` lines: on a shared machine the slower runs measure the
// machine's load (caches, frequency) rather than the monitor.
double bestOf(int runs, int lines, bool stamped)
{
    double best = appendLines(lines, stamped);
    for (int i = 1; i < runs; ++i)
        best = std::min(best, appendLines(lines, stamped));
    return best;
}

using BenchKit::median;

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("KT22_ONLY_LINKED_PORTS", "1"); // only the links of that folder are ports
    QApplication app(argc, argv);
    const bool smoke = app.arguments().contains(QStringLiteral("--smoke"));

    // 1. Monitor appends.
    const int small = smoke ? 1000 : 10000;
    const int large = smoke ? 10000 : 100000;
    const int runs = smoke ? 1 : 3;
    for (const bool stamped : {false, true}) {
        const double tSmall = bestOf(runs, small, stamped);
        const double tLarge = bestOf(runs, large, stamped);
        const double perSmall = tSmall * 1000 / small, perLarge = tLarge * 1000 / large;
        std::printf("monitor%s: %d lines %.1f ms (%.2f us/line), %d lines %.1f ms (%.2f us/line), ratio %.2f"
                    " (CPU time, best of %d)\n",
                    stamped ? " with time stamps" : "", small, tSmall, perSmall, large, tLarge, perLarge,
                    perLarge / perSmall, runs);
    }

    // 2. Reply latency.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::perror("pseudo-terminal");
        return 1;
    }
    const QString portsDir = config.path() + QStringLiteral("/kt22/ports");
    QDir().mkpath(portsDir);
    QFile::link(QString::fromLocal8Bit(ptsname(master)), portsDir + QStringLiteral("/COM1"));
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    QWidget form;
    Ui::frmMain ui;
    setupMainForm(ui, &form);
    QTimer poll, timer1;
    cComm comm;
    comm.InitObject(&poll);
    if (comm.OpenComm(1, 9600, 0, 0) != cComm::Opened) {
        std::fprintf(stderr, "could not open the pseudo-terminal\n");
        return 1;
    }
    SilentSink sink;
    Monitor monitor(ui.txtMonitor);
    ui.Slaveaddr->setText(QStringLiteral("1"));
    RequestCycle cycle(&comm, &timer1, &monitor, &sink, stationBoxText(ui.Slaveaddr));
    CommParamsPanel panel(&form, cycle);

    const QByteArray reply = appendCrc(QByteArray::fromHex("0103023039")); // identifier 12345
    QElapsedTimer clock;
    clock.start();
    qint64 lastByteNs = 0, shownNs = 0;
    QByteArray request;
    QSocketNotifier notifier(master, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            return;
        request.append(buf, n);
        if (request.size() >= 8) {
            request.clear();
            if (::write(master, reply.constData(), size_t(reply.size())) == reply.size())
                lastByteNs = clock.nsecsElapsed();
        }
    });
    QObject::connect(ui.random_ID, &QLineEdit::textChanged, [&](const QString &text) {
        if (text == QLatin1String("12345"))
            shownNs = clock.nsecsElapsed();
    });

    const int rounds = smoke ? 5 : 50;
    std::vector<double> latencies;
    for (int i = 0; i < rounds; ++i) {
        lastByteNs = shownNs = 0;
        ui.Command58->click();
        QElapsedTimer guard;
        guard.start();
        while (!shownNs && guard.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!shownNs || !lastByteNs) {
            std::fprintf(stderr, "round %d: no reply decoded\n", i);
            return 1;
        }
        latencies.push_back(double(shownNs - lastByteNs) / 1e6 - 400.0);
    }
    std::printf("reply to screen minus 400 ms: median %.1f ms, worst %.1f ms (%d replies)\n",
                median(latencies), *std::max_element(latencies.begin(), latencies.end()), rounds);
    ::close(master);
    return 0;
}
