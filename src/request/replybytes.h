#pragma once
// Safe access to the data bytes of a reply. Decoders read fixed positions of the whole reply
// (station address at 0, function code at 1, byte count at 2, data from 3). The last two bytes are
// the CRC and never count as data: a reply too short for a position, a Modbus exception reply (five
// bytes) included, yields nothing, and the decoder leaves its control as it was.

#include <QByteArray>
#include <optional>

// Byte `pos` of `reply` when it lies before the CRC, or nothing.
inline std::optional<quint8> replyByte(const QByteArray &reply, int pos)
{
    if (pos < 0 || pos >= reply.size() - 2)
        return std::nullopt;
    return quint8(reply[pos]);
}

// The unsigned 16-bit value of bytes `pos` (high) and `pos` + 1 (low) when both lie before the
// CRC, or nothing.
inline std::optional<quint16> replyWord(const QByteArray &reply, int pos)
{
    if (pos < 0 || pos + 1 >= reply.size() - 2)
        return std::nullopt;
    return quint16(quint8(reply[pos]) << 8 | quint8(reply[pos + 1]));
}
