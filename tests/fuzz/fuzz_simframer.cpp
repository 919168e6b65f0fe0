// Fuzz target: the simulator's request framing and its register model.
//
// Input: byte 0 seeds the split points and the silences, byte 1 is the time in tens of
// milliseconds that passes between requests, the rest is the byte stream the simulator receives.
// The stream reaches a fresh framer in pieces of random length with a silence now and then; every
// frame it hands out goes to a fresh module model.
//
// Properties: the framer loses, adds and reorders no byte; a frame it hands out without a silence
// is one whole request with a good CRC; every reply of the model has a good CRC, comes from the
// station the module had when the request came in, and names the request's function (its top
// bit set in a five-byte exception reply); the module's station stays a valid address and its line
// speed one it supports.

#include "modulemodel.h"
#include "rtuframer.h"

#include "codec/crc16.h"

#include "fuzzcheck.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <cstdint>

namespace {

struct Run
{
    explicit Run(qint64 step)
        : step(step)
        , model(ModuleModel::Options(), [this] { return now; })
    {
    }

    void serve(const QByteArray &frame)
    {
        out.append(frame);
        const int station = model.station();
        now += step;
        const auto reply = model.handle(frame);
        FUZZ_REQUIRE(model.station() >= 1 && model.station() <= 254);
        FUZZ_REQUIRE(model.lineBaudRate() > 0);
        if (!reply)
            return;
        FUZZ_REQUIRE(reply->size() >= 5 && CheckCRC(*reply, reply->size()));
        FUZZ_REQUIRE(quint8(reply->at(0)) == station);
        const quint8 function = quint8(frame[1]);
        if (quint8(reply->at(1)) == (function | 0x80))
            FUZZ_REQUIRE(reply->size() == 5 && reply->at(2) >= 1 && reply->at(2) <= 4);
        else
            FUZZ_REQUIRE(quint8(reply->at(1)) == function);
    }

    qint64 now = 0;
    qint64 step;
    ModuleModel model;
    QByteArray out;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    QRandomGenerator rng(data[0]);
    Run run(qint64(data[1]) * 10);
    const QByteArray stream(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    RtuFramer framer;
    qsizetype pos = 0;
    while (pos < stream.size()) {
        const qsizetype n = qMin<qsizetype>(stream.size() - pos, 1 + rng.bounded(12));
        const QByteArray piece = stream.mid(pos, n);
        pos += n;
        for (const QByteArray &frame : framer.feed(piece)) {
            FUZZ_REQUIRE(!frame.isEmpty());
            const int length = RtuFramer::expectedLength(frame);
            if (frame.size() < RtuFramer::MaxFrame)
                FUZZ_REQUIRE(length == frame.size() && CheckCRC(frame, frame.size()));
            run.serve(frame);
        }
        if (rng.bounded(8) == 0) {
            const QByteArray rest = framer.flush();
            FUZZ_REQUIRE(!framer.hasPending());
            if (!rest.isEmpty())
                run.serve(rest);
        }
    }
    const QByteArray rest = framer.flush();
    if (!rest.isEmpty())
        run.serve(rest);
    FUZZ_REQUIRE(run.out == stream);
    return 0;
}
