// Soak: many request and reply cycles against kt22-sim, counting lost replies and watching the
// resident memory (VmRSS) from just after a warm-up to the end.
//
// (a) kt22ctl's transactions, in-process through the command-line library: one open port, the
//     identifier read again and again (no retries, so every missing or bad reply counts).
// (b) The window's cycle: the request cycle, the communication-settings panel on the main window's
//     form and the real port object on the simulator's line, with the timers driven by hand: the
//     receive poll is called until the end of frame (the port object's clock is advanced past the
//     silence only once a real pause found no new bytes), then the reply timer's tick. The monitor is
//     cleared every 1,000 cycles, as a technician presses CLR (its text grows by design until then),
//     and before each memory reading.
//
// Usage: bench_soak [--smoke] [--cycles N]   (default 10,000 cycles each; --smoke: 300)

#include "residentmemory.h"
#include "modbusrequest.h"
#include "masterlink.h"
#include "serialportlink.h"
#include "simprocess.h"

#include "panels/commparams.h"
#include "request/messagesink.h"
#include "panels/monitor.h"
#include "panels/stationbox.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"
#include "frmmainui.h"
#include "mainform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int Port = 41;
constexpr int Baud = 115200;


class CountingSink : public MessageSink
{
public:
    void showMessage(const QString &text, const QString &, Icon) override
    {
        ++count;
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    int count = 0;
};

struct Figures
{
    int cycles = 0;
    int lost = 0;
    double seconds = 0;
    qint64 rssWarm = 0;
    qint64 rssEnd = 0;
};

void print(const char *what, const Figures &f)
{
    std::printf("%s: %d cycles, %d lost replies, %.1f s (%.2f ms per cycle); VmRSS after warm-up %lld KiB, "
                "at the end %lld KiB (%+lld KiB)\n",
                what, f.cycles, f.lost, f.seconds, f.cycles ? f.seconds * 1000.0 / f.cycles : 0.0, f.rssWarm,
                f.rssEnd, f.rssEnd - f.rssWarm);
}

int warmUpOf(int cycles)
{
    return qMin(200, qMax(1, cycles / 10));
}

Figures soakCli(int cycles)
{
    Figures f;
    f.cycles = cycles;
    SerialPortLink link;
    SerialPortLink::Line line;
    line.baud = Baud;
    if (link.open(PortChoice::ofNumber(Port), line) != SerialPortLink::OpenError::None) {
        std::fprintf(stderr, "cannot open COM%d\n", Port);
        f.lost = cycles;
        return f;
    }
    MasterLink::Options options;
    options.timeoutMs = 500;
    options.retries = 0;
    MasterLink master(link, options);
    const ModbusRequest request = ModbusRequest::readHolding(1, 0x0021);
    const int warm = warmUpOf(cycles);
    QElapsedTimer clock;
    for (int i = 0; i < warm + cycles; ++i) {
        if (i == warm) {
            f.rssWarm = residentKiB();
            clock.start();
        }
        const TransactionResult r = master.transact(request);
        if (i >= warm && (!r.ok() || r.check.registers.size() != 1))
            ++f.lost;
    }
    f.seconds = clock.elapsed() / 1000.0;
    f.rssEnd = residentKiB();
    return f;
}

Figures soakWindow(int cycles)
{
    Figures f;
    f.cycles = cycles;
    qint64 now = 0;
    cComm comm;
    comm.setClock([&now] { return now; });
    QTimer pollTimer, replyTimer;
    comm.InitObject(&pollTimer);
    QWidget form;
    Ui::frmMain ui;
    setupMainForm(ui, &form);
    Monitor monitor(ui.txtMonitor);
    CountingSink messages;
    RequestCycle cycle(&comm, &replyTimer, &monitor, &messages, stationBoxText(ui.Slaveaddr));
    CommParamsPanel panel(&form, cycle);
    ui.Slaveaddr->setText(QStringLiteral("1"));
    if (comm.OpenComm(Port, Baud, 0, 0) != cComm::Opened) {
        std::fprintf(stderr, "cannot open COM%d\n", Port);
        f.lost = cycles;
        return f;
    }
    pollTimer.stop(); // driven by hand below

    int ends = 0, decoded = 0;
    QObject::connect(&comm, &cComm::OnComm, [&ends] { ++ends; });
    QObject::connect(&cycle, &RequestCycle::replyProcessed, [&decoded](int code, const QByteArray &) {
        if (code == CommParams::IdRead)
            ++decoded;
    });

    const int warm = warmUpOf(cycles);
    QElapsedTimer clock;
    for (int i = 0; i < warm + cycles; ++i) {
        if (i % 1000 == 0 || i == warm)
            monitor.clear();
        if (i == warm) {
            QCoreApplication::processEvents();
            f.rssWarm = residentKiB();
            clock.start();
        }
        const int endsBefore = ends, decodedBefore = decoded;
        ui.Command58->click();

        // Poll until the end of frame; the clock only moves past the silence after a real pause in
        // which nothing new came.
        QElapsedTimer waited;
        waited.start();
        while (ends == endsBefore && waited.elapsed() < 2000) {
            const int before = comm.DataLen();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            comm.pollTick();
            if (comm.DataLen() == before && before > 0) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 2);
                comm.pollTick();
                if (comm.DataLen() == before)
                    now += comm.silenceMs() + 1;
                comm.pollTick();
            }
        }
        if (ends == endsBefore) {
            if (i >= warm)
                ++f.lost;
            continue;
        }
        cycle.onReplyTimer(); // the reply timer's tick, at once
        bool ok = false;
        ui.random_ID->text().toInt(&ok);
        if (i >= warm && (decoded != decodedBefore + 1 || !ok))
            ++f.lost;
    }
    f.seconds = clock.elapsed() / 1000.0;
    // Both figures with a cleared monitor, so that the log text kept by design is not counted.
    monitor.clear();
    QCoreApplication::processEvents();
    f.rssEnd = residentKiB();
    if (messages.count)
        std::fprintf(stderr, "%d messages shown\n", messages.count);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    int cycles = args.contains(QStringLiteral("--smoke")) ? 300 : 10000;
    const int at = args.indexOf(QStringLiteral("--cycles"));
    if (at > 0 && at + 1 < args.size())
        cycles = qMax(1, args.at(at + 1).toInt());

    // The simulator's COM link goes into a folder of our own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("KT22_ONLY_LINKED_PORTS", "1"); // only the links of that folder are ports

    SimProcess sim;
    if (!sim.start({QStringLiteral("--port"), QString::number(Port), QStringLiteral("--baud"), QString::number(Baud),
                    QStringLiteral("--log"), QStringLiteral("/dev/null")})) {
        std::fprintf(stderr, "kt22-sim did not start: %s\n", qPrintable(sim.errorText()));
        return 2;
    }

    const Figures cli = soakCli(cycles);
    print("kt22ctl transactions", cli);
    const Figures window = soakWindow(cycles);
    print("window cycle, driven timers", window);
    return cli.lost == 0 && window.lost == 0 ? 0 : 1;
}
