#pragma once
// Modbus TCP framing for a layer that speaks RTU above: an RTU request becomes an MBAP request
// (transaction id, protocol 0, length, unit id = the station byte, no CRC), and the MBAP reply to
// the outstanding request becomes the RTU frame the module would have sent, with its CRC.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace Mbap {

constexpr int HeaderSize = 7;     // transaction id, protocol id, length (2 bytes each), unit id
constexpr int MaxAdu = 260;       // 7 + the longest PDU (253)

// The MBAP request for the RTU frame `rtu` (station, PDU, CRC). Empty when `rtu` is no whole RTU
// frame: shorter than 4 bytes or with a wrong CRC.
QByteArray request(const QByteArray &rtu, quint16 transactionId);

// Cuts the byte stream from a Modbus TCP peer into replies, in whatever pieces it arrives.
class ReplyReader
{
public:
    struct Result
    {
        QList<QByteArray> frames; // replies to the outstanding request, in RTU form
        int skipped = 0;          // whole replies that carried another transaction id
        QString garbage;          // set when the stream cannot be Modbus TCP; nothing more is read
    };

    // The transaction id of the request just sent; replies with any other id are skipped.
    void expect(quint16 transactionId) { m_expected = transactionId; m_waiting = true; }
    Result feed(const QByteArray &bytes);
    // Bytes kept for an incomplete reply.
    qsizetype pending() const { return m_buffer.size(); }
    void clear() { m_buffer.clear(); m_broken = false; m_waiting = false; }

private:
    QByteArray m_buffer;
    quint16 m_expected = 0;
    bool m_waiting = false;
    bool m_broken = false;
};

} // namespace Mbap
