// Fuzz target: every reply decoder of the main window under every pending code.
//
// Once per process: the real main-window form, the request cycle on a fake line and all four panels
// that register decoders, with QApplication on the offscreen platform. Per input: the first byte picks
// the pending code (every code a button sets, the scan's code, and a few that no button uses), the
// rest is the reply. It is fed as it came (so mostly dropped for its CRC) and once more with a correct
// CRC appended (so the decoder of the code runs on it). Message boxes go to a recorder.
//
// Properties: nothing crashes or reads out of bounds; a reply that passes the checks is the one
// that was fed; the only message a reply can raise is the reset confirmation, for the reset's code.

#include "codec/crc16.h"
#include "cyclefixture.h"
#include "panels/analogoutputs.h"
#include "panels/commparams.h"
#include "panels/inputconfig.h"
#include "panels/measurement.h"
#include "testenv.h"
#include "mainform.h"

#include <QApplication>
#include "fuzzcheck.h"

#include <QByteArray>
#include <QWidget>
#include <cstdint>
#include <memory>

namespace {

struct Rig
{
    Rig()
    {
        form = std::make_unique<QWidget>();
        setupMainForm(form.get());
        cycle = std::make_unique<CycleFixture>();
        comm = std::make_unique<CommParamsPanel>(form.get(), *cycle->cycle);
        outputs = std::make_unique<AnalogOutputPanel>(form.get(), *cycle->cycle);
        measurement = std::make_unique<MeasurementPanel>(form.get(), *cycle->cycle);
        inputs = std::make_unique<InputConfigPanel>(form.get(), *cycle->cycle);
        QObject::connect(cycle->cycle.get(), &RequestCycle::replyProcessed,
                         [this](int code, const QByteArray &reply) {
                             ++processed;
                             lastCode = code;
                             lastReply = reply;
                         });
    }

    TestEnv env; // settings of this process go to a temporary folder
    std::unique_ptr<QWidget> form;
    std::unique_ptr<CycleFixture> cycle;
    std::unique_ptr<CommParamsPanel> comm;
    std::unique_ptr<AnalogOutputPanel> outputs;
    std::unique_ptr<MeasurementPanel> measurement;
    std::unique_ptr<InputConfigPanel> inputs;
    int processed = 0;
    int lastCode = 0;
    QByteArray lastReply;
};

// Every code a button sets, the scan's code, and some that no decoder knows.
const int Codes[] = {
    0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 20, 21, 22, 28, 31, 32, 33,
    50, 51, 54, 55, 56, 57, 60, 61, 62,
    RequestCycle::ScanRunning, 1, 18, 19, 23, 30, 42, 52, 58, 63, 99, 255,
};

Rig &rig()
{
    static Rig *r = [] {
        static int argc = 1;
        static char name[] = "fuzz_decoders";
        static char *argv[] = {name, nullptr};
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
        new QApplication(argc, argv); // lives as long as the process
        return new Rig;
    }();
    return *r;
}

// Hands `frame` to the cycle as if it had arrived and the line had fallen silent.
void deliver(Rig &r, const QByteArray &frame)
{
    r.cycle->layer->feed(frame);
    while (!r.cycle->layer->chunks.isEmpty())
        r.cycle->comm->pollTick();
    r.cycle->cycle->ProcessReply();
}

void check(Rig &r, int code, const QByteArray &request, const QByteArray &frame, int processedBefore)
{
    if (frame.size() > cComm::RecvCapacity)
        return; // the port keeps only the first RecvCapacity bytes; that part may check by chance
    const bool passes = code != RequestCycle::ScanRunning && CheckCRC(frame, frame.size())
                        && RequestCycle::answers(request, frame);
    FUZZ_REQUIRE(r.processed == processedBefore + (passes ? 1 : 0));
    if (passes)
        FUZZ_REQUIRE(r.lastCode == code && r.lastReply == frame);
    for (const auto &m : r.cycle->messages.messages)
        FUZZ_REQUIRE(code == CommParams::Reset && m.text == CommParamsPanel::ResetDoneText);
}

} // namespace

// The window's parts are built before the first input, outside libFuzzer's leak accounting.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    Rig &r = rig();
    const int code = Codes[data[0] % std::size(Codes)];
    const QByteArray reply(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    r.cycle->cycle->setPendingCommand(code);
    r.cycle->messages.clear();
    // Each input starts on an empty monitor, so that the log does not grow over millions of inputs.
    r.cycle->monitorLog.clear();
    // While a scan runs the cycle leaves received bytes to the scan; start every input on an empty
    // receive buffer.
    r.cycle->comm->GetData();

    // Only a reply to the request sent is decoded: a broadcast read (any station may answer) with
    // the reply's function code.
    const quint8 function = reply.size() >= 2 ? quint8(reply[1]) & 0x7F : 0x03;
    const QByteArray request = QByteArray(1, '\0') + char(function) + QByteArray::fromHex("00000001");
    r.cycle->layer->written.clear();
    FUZZ_REQUIRE(r.cycle->cycle->SendCommand(QString::fromLatin1(request.toHex(' ').toUpper())));
    r.cycle->messages.clear();

    int before = r.processed;
    deliver(r, reply);
    check(r, code, appendCrc(request), reply, before);

    // The same request again: a request is answered once, and this reply is the answer to the second.
    FUZZ_REQUIRE(r.cycle->cycle->SendCommand(QString::fromLatin1(request.toHex(' ').toUpper())));
    r.cycle->messages.clear();
    const QByteArray framed = appendCrc(reply);
    before = r.processed;
    deliver(r, framed);
    check(r, code, appendCrc(request), framed, before);

    r.cycle->monitorLog.clear();
    return 0;
}
