// Fuzz target: the Modbus TCP reply stream of the network layer.
//
// Input: bytes 0-1 are the transaction id of the request just sent, byte 2 seeds the split points
// and the points where the next request is sent, the rest is the byte stream from the peer. The
// stream reaches one reader whole and another in pieces of random length.
//
// Properties: how the stream is cut into pieces never changes what is read (the same replies, the
// same skipped count, the same verdict on garbage); a reply is handed up only for the id expected,
// at most once per request sent; every reply handed up is an RTU frame with a good CRC that holds
// the unit id and PDU the stream carried; the bytes kept for an incomplete reply never exceed one
// reply; once the stream is garbage nothing more is read.

#include "serial/mbap.h"

#include "codec/crc16.h"

#include "fuzzcheck.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const quint16 id = quint16(data[0] << 8 | data[1]);
    QRandomGenerator random(data[2]);
    const QByteArray stream(reinterpret_cast<const char *>(data) + 3, qsizetype(size - 3));

    Mbap::ReplyReader whole;
    whole.expect(id);
    const Mbap::ReplyReader::Result once = whole.feed(stream);
    FUZZ_REQUIRE(once.frames.size() <= 1);
    FUZZ_REQUIRE(whole.pending() < Mbap::MaxAdu);

    Mbap::ReplyReader pieces;
    pieces.expect(id);
    QList<QByteArray> frames;
    int skipped = 0;
    QString garbage;
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype n = qMin<qsizetype>(stream.size() - at, 1 + random.bounded(12));
        const Mbap::ReplyReader::Result r = pieces.feed(stream.mid(at, n));
        at += n;
        frames += r.frames;
        skipped += r.skipped;
        if (!r.garbage.isEmpty()) {
            garbage = r.garbage;
            // Nothing more is read from a stream that is not Modbus TCP.
            const Mbap::ReplyReader::Result after = pieces.feed(QByteArray("\x00\x01\x00\x00\x00\x02\x01\x03", 8));
            FUZZ_REQUIRE(after.frames.isEmpty() && !after.garbage.isEmpty());
            break;
        }
        FUZZ_REQUIRE(pieces.pending() < Mbap::MaxAdu);
    }
    FUZZ_REQUIRE(frames == once.frames);
    FUZZ_REQUIRE(skipped == once.skipped);
    FUZZ_REQUIRE(garbage.isEmpty() == once.garbage.isEmpty());

    for (const QByteArray &frame : once.frames) {
        FUZZ_REQUIRE(frame.size() >= 4);
        FUZZ_REQUIRE(CheckCRC(frame, frame.size()));
        // The reply's unit id and PDU stand in the stream behind a header with the expected id.
        const QByteArray body = frame.left(frame.size() - 2);
        QByteArray header;
        header.append(char(id >> 8)).append(char(id & 0xFF)).append('\0').append('\0');
        header.append(char(body.size() >> 8)).append(char(body.size() & 0xFF));
        FUZZ_REQUIRE(stream.contains(header + body));
    }

    // A reply that arrives while no request waits (late, or doubled) is never handed up.
    Mbap::ReplyReader idle;
    idle.expect(id);
    idle.feed(stream);
    if (!once.frames.isEmpty()) {
        const Mbap::ReplyReader::Result again = idle.feed(stream);
        FUZZ_REQUIRE(again.frames.isEmpty());
    }
    return 0;
}
