/*
 * Feed appends to one buffer and, while the head's length is known, complete and passes CheckCRC,
 * cuts frames off the front; anything else waits for flush, or is handed out whole once the buffer
 * reaches MaxFrame.
 */
#include "rtuframer.h"

#include "codec/crc16.h"

int RtuFramer::expectedLength(const QByteArray &head)
{
    if (head.size() < 2)
        return 0;
    switch (quint8(head[1])) {
    case 0x03:
    case 0x04:
    case 0x06:
        return 8;
    case 0x10: {
        if (head.size() < 7)
            return 0;
        // Station, function, start (2), count (2), byte count, data, CRC (2): a byte count of 4 at
        // head[6] gives 13.
        const int length = 9 + quint8(head[6]);
        return length <= MaxFrame ? length : -1;
    }
    default:
        return -1;
    }
}

QList<QByteArray> RtuFramer::feed(const QByteArray &bytes)
{
    m_buffer.append(bytes);
    QList<QByteArray> frames;
    while (!m_buffer.isEmpty()) {
        const int length = expectedLength(m_buffer);
        if (length <= 0 || m_buffer.size() < length || !CheckCRC(m_buffer, length))
            break;
        frames.append(m_buffer.left(length));
        m_buffer.remove(0, length);
    }
    if (m_buffer.size() >= MaxFrame)
        frames.append(flush());
    return frames;
}

QByteArray RtuFramer::flush()
{
    QByteArray rest;
    rest.swap(m_buffer);
    return rest;
}
