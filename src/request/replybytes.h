#pragma once
// Safe access to the bytes of a reply. Decoders read fixed positions; a reply too short for a
// position yields nothing, and the decoder leaves its control as it was.

#include <QByteArray>
#include <optional>

// Byte `pos` of `reply`, or nothing.
inline std::optional<quint8> replyByte(const QByteArray &reply, int pos)
{
    if (pos < 0 || pos >= reply.size())
        return std::nullopt;
    return quint8(reply[pos]);
}

// The unsigned 16-bit value of bytes `pos` (high) and `pos` + 1 (low), or nothing.
inline std::optional<quint16> replyWord(const QByteArray &reply, int pos)
{
    if (pos < 0 || pos + 1 >= reply.size())
        return std::nullopt;
    return quint16(quint8(reply[pos]) << 8 | quint8(reply[pos + 1]));
}
