#pragma once
// Cuts the byte stream that a Modbus RTU slave receives into request frames.
//
// A request of a known function is complete as soon as its length is there: 8 bytes for 03, 04 and
// 06, and 9 plus the byte count for 10 hex. It is handed out at once when its CRC is good, so that
// back-to-back requests need no pause between them. Everything else (an unknown function, a frame
// of known length with a bad CRC, garbage) stays in the buffer until the line has been silent for
// a while (the owner times that and calls flush()), and is then handed out as one frame, so that
// the slave can log it and resynchronise on the next request. A buffer that reaches the longest
// frame Modbus RTU allows without a silence is handed out as well, so garbage never piles up.
//
// Pure logic without timers: the owner decides what counts as silence.

#include <QByteArray>
#include <QList>

class RtuFramer
{
public:
    // The longest frame of Modbus RTU.
    static constexpr int MaxFrame = 256;

    // Adds received bytes; returns the frames that are complete, in order of arrival.
    QList<QByteArray> feed(const QByteArray &bytes);

    // The line fell silent: whatever is buffered, as one frame (empty when nothing is buffered).
    QByteArray flush();

    // True when bytes wait for more bytes or for a silence.
    bool hasPending() const { return !m_buffer.isEmpty(); }

    // The length a frame starting with `head` will have: 0 when more bytes are needed to tell,
    // -1 when the length cannot be known from the bytes (unknown function, byte count too big).
    static int expectedLength(const QByteArray &head);

private:
    QByteArray m_buffer;
};
