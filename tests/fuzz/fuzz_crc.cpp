// Fuzz target: the Modbus CRC-16 and its check.
//
// Properties: a frame of at least one byte with its CRC appended always checks; a frame with one bit flipped anywhere
// never checks (the CRC finds every single-bit error); GetCRC agrees with crc16 for any count,
// including counts past the end and negative ones; CheckCRC never reads outside the bytes it is
// given, whatever count it is handed.

#include "codec/crc16.h"

#include "fuzzcheck.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace {

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The bytes in a buffer of exactly their size, so that a read past the end is caught.
    std::vector<char> exact(data, data + size);
    const QByteArray bytes = QByteArray::fromRawData(exact.data(), qsizetype(exact.size()));
    const qsizetype n = bytes.size();

    for (qsizetype count : {qsizetype(-1), qsizetype(0), n / 2, n - 1, n, n + 1, n + 100}) {
        quint8 lo = 0, hi = 0;
        GetCRC(bytes, count, lo, hi);
        const quint16 expected = crc16(bytes.constData(), qBound<qsizetype>(0, count, n));
        FUZZ_REQUIRE(lo == (expected & 0xFF) && hi == (expected >> 8));
        const bool ok = CheckCRC(bytes, count);
        if (count < 3 || count > n)
            FUZZ_REQUIRE(!ok);
    }

    const QByteArray frame = appendCrc(bytes);
    FUZZ_REQUIRE(frame.size() == n + 2);
    FUZZ_REQUIRE(frame.left(n) == bytes);
    // The CRC over a whole frame, its own CRC included, is zero.
    FUZZ_REQUIRE(crc16(frame.constData(), frame.size()) == 0);
    // A frame of at least one byte and its CRC always checks (shorter ones never do).
    FUZZ_REQUIRE(CheckCRC(frame, frame.size()) == (n >= 1));

    // One flipped bit, chosen by the data itself, is always found.
    if (n >= 1) {
        const qsizetype bit = qsizetype(quint8(bytes[0])) * 31 % (frame.size() * 8);
        QByteArray damaged = frame;
        damaged[bit / 8] = char(quint8(damaged[bit / 8]) ^ (1u << (bit % 8)));
        FUZZ_REQUIRE(!CheckCRC(damaged, damaged.size()));
    }
    return 0;
}
