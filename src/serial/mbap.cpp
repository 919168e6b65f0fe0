/*
 * Translates between RTU frames and Modbus TCP. request drops the CRC and puts the transaction id,
 * protocol 0 and length in front of the unit byte and PDU. ReplyReader gathers stream pieces,
 * checks each 6-byte prefix, waits for the whole reply, keeps only the reply to the awaited id,
 * and gives it back as RTU with a CRC appended. Once it meets a bad prefix it reports garbage on
 * every feed until clear.
 */
#include "mbap.h"

#include "codec/crc16.h"

#include <QtEndian>

namespace Mbap {

namespace {
quint16 word(const QByteArray &b, int at)
{
    // Reads two bytes big-endian. Callers check that at + 2 fits in the buffer.
    return qFromBigEndian<quint16>(b.constData() + at);
}
void appendWord(QByteArray &b, quint16 v)
{
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}
} // namespace

QByteArray request(const QByteArray &rtu, quint16 transactionId)
{
    // Example: an 8-byte RTU read request becomes unit plus a 5-byte PDU (6 bytes), so length is 6
    // and the ADU is 12 bytes. RTU frames over 256 bytes exceed the 254 a length may hold.
    if (rtu.size() < 4 || rtu.size() - 2 > MaxAdu - HeaderSize + 1 || !CheckCRC(rtu, rtu.size()))
        return QByteArray();
    const QByteArray unitAndPdu = rtu.left(rtu.size() - 2);
    QByteArray adu;
    adu.reserve(HeaderSize - 1 + unitAndPdu.size());
    appendWord(adu, transactionId);
    appendWord(adu, 0);
    appendWord(adu, quint16(unitAndPdu.size()));
    adu.append(unitAndPdu);
    return adu;
}

ReplyReader::Result ReplyReader::feed(const QByteArray &bytes)
{
    Result r;
    if (m_broken) {
        r.garbage = QStringLiteral("the peer does not speak Modbus TCP");
        return r;
    }
    m_buffer.append(bytes);
    // HeaderSize - 1 is the three 2-byte words. The unit id is counted inside length.
    while (m_buffer.size() >= HeaderSize - 1) {
        const quint16 id = word(m_buffer, 0);
        const quint16 protocol = word(m_buffer, 2);
        const quint16 length = word(m_buffer, 4);
        // The length counts the unit id and the PDU: a function code at least, 254 at most.
        if (protocol != 0 || length < 2 || length > MaxAdu - HeaderSize + 1) {
            m_broken = true;
            m_buffer.clear();
            r.garbage = protocol != 0
                ? QStringLiteral("the peer sent protocol id %1 where Modbus TCP has 0").arg(protocol)
                : QStringLiteral("the peer sent a Modbus TCP length of %1 (2-254 allowed)").arg(length);
            return r;
        }
        // Example: a length of 5 means 11 bytes in all.
        const qsizetype whole = HeaderSize - 1 + length;
        if (m_buffer.size() < whole)
            break;
        const QByteArray unitAndPdu = m_buffer.mid(HeaderSize - 1, length);
        m_buffer.remove(0, whole);
        if (!m_waiting || id != m_expected) {
            ++r.skipped; // late, doubled or not ours: never handed up as the answer
            continue;
        }
        // Clearing the wait makes a second reply with the same id count as skipped.
        m_waiting = false;
        r.frames.append(appendCrc(unitAndPdu));
    }
    return r;
}

} // namespace Mbap
