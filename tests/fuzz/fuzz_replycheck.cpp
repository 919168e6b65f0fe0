// Fuzz target: kt22ctl's check of a reply that arrives piece by piece.
//
// Input: byte 0 picks the function (03, 04, 06, 10), byte 1 the station (0 is the broadcast
// address), bytes 2-3 the register, byte 4 the count (reads 0 ... 255, writes of several registers
// 1 ... 123), byte 5 seeds the split points, the rest is the reply. The reply is handed over in
// pieces of random length, each time all the bytes received so far, in a buffer of exactly that
// size so that any read past the bytes given is caught.
//
// Properties: checkReply never reads past the bytes given; while it wants more, the length it asks
// for exceeds what it has; once it decides, the decision stands however many more bytes arrive;
// a reply it accepts has a good CRC over the length it used, comes from the right station and
// function, and (for reads) carries exactly the registers asked for; the request's own reply,
// built by hand from the request, is accepted.

#include "modbusrequest.h"

#include "codec/crc16.h"

#include "fuzzcheck.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <cstdint>
#include <vector>

namespace {

ReplyCheck checkExact(const ModbusRequest &request, const char *bytes, qsizetype n)
{
    std::vector<char> exact(bytes, bytes + n);
    return request.checkReply(QByteArray::fromRawData(exact.data(), n));
}

ModbusRequest makeRequest(const uint8_t *head)
{
    const quint8 station = head[1];
    const quint16 reg = quint16(head[2] << 8 | head[3]);
    switch (head[0] % 4) {
    case 0:
        return ModbusRequest::readHolding(station, reg, head[4]);
    case 1:
        return ModbusRequest::readInput(station, reg, head[4]);
    case 2:
        return ModbusRequest::writeSingle(station, reg, quint16(head[4] * 257));
    default: {
        QList<quint16> values;
        const int count = 1 + head[4] % ModbusRequest::MaxWriteCount;
        for (int i = 0; i < count; ++i)
            values.append(quint16(i * 0x0101 + head[4]));
        return ModbusRequest::writeMultiple(station, reg, values);
    }
    }
}

// The reply a module gives to `request` from station `from`, with registers counting up.
QByteArray goodReply(const ModbusRequest &request, quint8 from)
{
    QByteArray body;
    body.append(char(from));
    body.append(char(request.function()));
    if (request.isRead()) {
        body.append(char(quint8(2 * request.count())));
        for (int i = 0; i < request.count(); ++i) {
            body.append(char(i >> 8));
            body.append(char(i & 0xFF));
        }
    } else {
        body.append(request.frame().mid(2, 4));
    }
    return appendCrc(body);
}

void checkAccepted(const ModbusRequest &request, const QByteArray &reply, const ReplyCheck &check)
{
    FUZZ_REQUIRE(check.needed >= 3 && check.needed <= reply.size());
    FUZZ_REQUIRE(CheckCRC(reply, check.needed));
    FUZZ_REQUIRE(request.station() == ModbusRequest::AnyStation || check.station == request.station());
    if (check.status == ReplyCheck::Exception) {
        FUZZ_REQUIRE(check.needed == 5 && quint8(reply[1]) == (request.function() | 0x80));
        FUZZ_REQUIRE(check.exceptionCode == quint8(reply[2]));
    } else {
        FUZZ_REQUIRE(check.needed == request.replyLength());
        FUZZ_REQUIRE(quint8(reply[1]) == request.function());
        if (request.isRead())
            FUZZ_REQUIRE(check.registers.size() == request.count());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr size_t Head = 6;
    if (size < Head)
        return 0;
    const ModbusRequest request = makeRequest(data);
    const QByteArray reply(reinterpret_cast<const char *>(data + Head), qsizetype(size - Head));
    QRandomGenerator splits(data[5]);

    // The fuzzed reply, in pieces.
    qsizetype have = 0;
    bool decided = false;
    ReplyCheck first;
    for (;;) {
        const ReplyCheck check = checkExact(request, reply.constData(), have);
        if (check.status == ReplyCheck::Incomplete) {
            FUZZ_REQUIRE(!decided);
            FUZZ_REQUIRE(check.needed > have);
        } else if (!decided) {
            decided = true;
            first = check;
            if (check.status != ReplyCheck::Bad)
                checkAccepted(request, reply, check);
            else
                FUZZ_REQUIRE(!check.problem.isEmpty());
        } else {
            // More bytes after the decision change nothing.
            FUZZ_REQUIRE(check.status == first.status && check.needed == first.needed
                    && check.registers == first.registers && check.problem == first.problem);
        }
        if (have == reply.size())
            break;
        have = qMin<qsizetype>(reply.size(), have + 1 + splits.bounded(8));
    }

    // The request's own reply, in pieces, from the right station (any one for the broadcast).
    const quint8 from = request.station() == ModbusRequest::AnyStation ? quint8(1 + data[5] % 247) : request.station();
    const QByteArray good = goodReply(request, from);
    if (request.count() <= ModbusRequest::MaxReadCount || !request.isRead()) {
        for (qsizetype n = 0; n < good.size(); n += 1 + splits.bounded(4))
            FUZZ_REQUIRE(checkExact(request, good.constData(), n).status == ReplyCheck::Incomplete);
        const ReplyCheck whole = checkExact(request, good.constData(), good.size());
        FUZZ_REQUIRE(whole.status == ReplyCheck::Complete);
        checkAccepted(request, good, whole);
        for (int i = 0; i < request.count() && request.isRead(); ++i)
            FUZZ_REQUIRE(whole.registers[i] == quint16(i));
    }
    return 0;
}
