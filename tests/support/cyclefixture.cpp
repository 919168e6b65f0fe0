/*
 * Builds a RequestCycle on a cComm port whose serial layer is a FakeSerialLayer. A test can then
 * read what the cycle wrote and push replies along the path a real one takes: bytes go into the
 * layer, a poll tick runs cComm, then ProcessReply.
 */
#include "cyclefixture.h"

#include "codec/crc16.h"
#include "codec/hextext.h"

CycleFixture::CycleFixture(MonitorSink *monitor)
{
    auto fake = std::make_unique<FakeSerialLayer>();
    // The raw pointer is kept before the move, because comm owns the layer afterwards.
    layer = fake.get();
    comm = std::make_unique<cComm>(std::move(fake));
    comm->InitObject(&pollTimer);
    comm->OpenComm(1, 9600, 0, 0);
    // OpenComm starts the poll timer, so it is stopped after the open.
    pollTimer.stop(); // tests drive the poll themselves
    cycle = std::make_unique<RequestCycle>(comm.get(), &replyTimer, monitor ? monitor : &monitorLog, &messages,
                                           [this] { return station; });
}

CycleFixture::~CycleFixture() = default;

QStringList CycleFixture::sentTexts() const
{
    QStringList out;
    for (const auto &frame : layer->written) {
        // A frame with a bad CRC keeps its CRC bytes and a marker, so a comparison shows the
        // fault.
        if (!CheckCRC(frame, frame.size()))
            out << QStringLiteral("<bad crc> ") + GetHEXString(frame);
        else
            out << GetHEXString(frame.left(frame.size() - 2));
    }
    return out;
}

QString CycleFixture::lastSent() const
{
    const auto all = sentTexts();
    return all.isEmpty() ? QString() : all.last();
}

void CycleFixture::clearRecords()
{
    layer->written.clear();
    messages.clear();
}

void CycleFixture::reply(const QByteArray &body)
{
    replyRaw(appendCrc(body));
}

void CycleFixture::replyRaw(const QByteArray &frame)
{
    layer->feed(frame);
    comm->pollTick();
    cycle->ProcessReply();
}
