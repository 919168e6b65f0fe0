#pragma once
// The line as the Modbus master sees it: write a frame, wait for bytes until a deadline, throw away
// stale input. Blocking calls; a command-line tool needs no event loop of its own. SerialLinkPort is
// the real one; tests use a scripted one with its own clock.

#include <QByteArray>
#include <QtGlobal>

class LinkPort
{
public:
    virtual ~LinkPort() = default;

    // Milliseconds of a monotonic clock; deadlines are given on this clock.
    virtual qint64 now() const = 0;
    // Throws away every byte that has arrived and was not read.
    virtual void discardInput() = 0;
    // Writes the whole frame and waits until it has gone out. False when it could not be written.
    virtual bool write(const QByteArray &frame) = 0;
    // Appends the bytes that arrive to `buffer`; returns as soon as at least one byte was added, or
    // when `deadline` has passed. False when the device went away.
    virtual bool waitForBytes(QByteArray &buffer, qint64 deadline) = 0;
    // Milliseconds that `bytes` characters take on the line with its present settings.
    virtual double transmitMs(int bytes) const = 0;
    // Milliseconds that the port itself may hold received bytes before handing them up (a USB serial
    // adapter's latency timer); 0 where nothing holds them.
    virtual double bufferingMs() const { return 0; }
    // Whether the port matches each reply to its request itself (Modbus TCP's transaction id), so
    // that a second reply to a request never reaches the master.
    virtual bool matchesReplies() const { return false; }
};
