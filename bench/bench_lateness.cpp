// How late the event loop runs while the line misbehaves, measured with a 10 ms precise timer
// (its worst lateness, in milliseconds):
//   1. a flood of bytes on an open port with a request pending (the port object, its serial layer
//      and the request cycle with its monitor), 1 MiB without a pause and a flood for a while;
//   2. the main window while its line goes away with a request pending (the other side of the
//      pseudo-terminal closes, as when a USB adapter is pulled out).
// The window must keep answering: each figure should stay well under 100 ms on an idle machine;
// a run over that exits 1. `--smoke` runs a short version that only checks the figures come out.

#include "flooder.h"
#include "ptypair.h"
#include "frmmain.h"
#include "frmmainui.h"
#include "request/messagesink.h"
#include "panels/monitor.h"
#include "panels/stationbox.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"
#include "serial/qtseriallayer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QComboBox>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int ProbeMs = 10;
constexpr qint64 BoundMs = 100;

class SilentSink : public MessageSink
{
public:
    void showMessage(const QString &, const QString &, Icon) override {}
};

// The worst lateness of a 10 ms timer while it runs.
class LatenessProbe
{
public:
    LatenessProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(ProbeMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            worstMs = qMax(worstMs, now - m_last - ProbeMs);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    qint64 worstMs = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
};

// Runs the event loop until `done` holds or `limitMs` passed.
template<typename Done>
bool runUntil(Done done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

bool flood(const QString &portsDir, int port, const char *name, qint64 total, int durationMs, qint64 *worst)
{
    PtyPair pty;
    if (!pty.isValid() || !pty.linkAs(portsDir, port))
        return false;
    auto own = std::make_unique<QtSerialLayer>();
    QtSerialLayer *layer = own.get();
    cComm comm(std::move(own));
    QTimer pollTimer, replyTimer;
    comm.InitObject(&pollTimer);
    QPlainTextEdit monitorBox;
    QLineEdit stationBox(QStringLiteral("1"));
    Monitor monitor(&monitorBox);
    SilentSink messages;
    RequestCycle cycle(&comm, &replyTimer, &monitor, &messages, stationBoxText(&stationBox));
    if (comm.OpenComm(port, 9600, 0, 0) != cComm::Opened)
        return false;
    cycle.setPendingCommand(15);

    LatenessProbe probe;
    QElapsedTimer clock;
    clock.start();
    qint64 written = 0;
    {
        Flooder flooder(pty.master(), total, durationMs);
        if (!runUntil([&] { return flooder.done.load(); }, durationMs + 30000))
            return false;
        written = flooder.written;
    }
    // The burst ends, is taken and dropped.
    const bool drained = runUntil([&] { return comm.DataLen() == 0 && layer->pendingBytes(port) == 0
                                               && !replyTimer.isActive(); }, 10000);
    std::printf("%-24s %8lld bytes in %5lld ms, event loop late by at most %lld ms\n", name, written,
                clock.elapsed(), probe.worstMs);
    *worst = probe.worstMs;
    comm.CloseComm();
    return drained;
}

bool portLoss(const QString &portsDir, int port, int watchMs, qint64 *worst)
{
    PtyPair pty;
    if (!pty.isValid() || !pty.linkAs(portsDir, port))
        return false;
    SilentSink messages;
    frmMain window(&messages);
    Ui::frmMain *ui = window.ui();
    const int entry = ui->ComboPort->findText(QStringLiteral("COM%1").arg(port));
    if (entry < 0)
        return false;
    ui->ComboPort->setCurrentIndex(entry);
    ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("9600")));
    ui->cmdOpenPort->click();
    if (!window.comm()->PortOpen())
        return false;
    ui->Slaveaddr->setText(QStringLiteral("1"));
    bool lost = false;
    QObject::connect(window.comm(), &cComm::portLost, [&] { lost = true; });
    ui->Command58->click(); // a request pending when the line goes
    if (pty.read(8, 2000).size() != 8)
        return false;

    LatenessProbe probe;
    pty.closeMaster();
    QElapsedTimer clock;
    clock.start();
    runUntil([&] { return clock.elapsed() >= watchMs; }, watchMs + 1000);
    std::printf("%-24s port %s, event loop late by at most %lld ms over %d ms\n", "window, line lost",
                lost && !window.comm()->PortOpen() ? "closed" : "NOT CLOSED", probe.worstMs, watchMs);
    *worst = probe.worstMs;
    return lost && !window.comm()->PortOpen();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private configuration folder whose ports folder holds the pseudo-terminal alone.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("KT22_ONLY_LINKED_PORTS", "1");
    QApplication app(argc, argv);
    const bool smoke = app.arguments().contains(QStringLiteral("--smoke"));
    const QString portsDir = config.path() + QStringLiteral("/kt22/ports");
    QDir().mkpath(portsDir);

    std::printf("bench_lateness%s (10 ms timer; bound %lld ms)\n", smoke ? " (smoke run)" : "", BoundMs);
    bool ok = true;
    qint64 worst = 0, w = 0;
    ok &= flood(portsDir, 1, smoke ? "flood 128 KiB" : "flood 1 MiB", smoke ? 128 * 1024 : 1 << 20, 0, &w);
    worst = qMax(worst, w);
    ok &= flood(portsDir, 2, smoke ? "flood for 0.5 s" : "flood for 10 s", 0, smoke ? 500 : 10000, &w);
    worst = qMax(worst, w);
    ok &= portLoss(portsDir, 3, smoke ? 300 : 1000, &w);
    worst = qMax(worst, w);
    if (!ok) {
        std::fprintf(stderr, "bench_lateness: a case did not complete\n");
        return 2;
    }
    if (!smoke && worst >= BoundMs) {
        std::fprintf(stderr, "bench_lateness: the event loop was late by %lld ms\n", worst);
        return 1;
    }
    return 0;
}
