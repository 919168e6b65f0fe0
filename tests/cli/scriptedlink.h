#pragma once
// A LinkPort for logic tests with its own millisecond clock: every write takes its time on the line
// at 9600 8N1 and then starts the next scripted answer, a list of chunks that arrive at given
// delays after the write. Waiting moves the clock to the next chunk or to the deadline, so tests
// run instantly and every time-out is exact.

#include "linkport.h"

#include <QByteArray>
#include <QList>
#include <functional>

class ScriptedLink : public LinkPort
{
public:
    struct Chunk
    {
        int delayMs;
        QByteArray bytes;
    };
    using Answer = QList<Chunk>;

    // One answer per write, in order; an empty answer (or none left) is silence.
    QList<Answer> answers;
    // When set, answers every write instead of `answers` (a module that answers what it was asked).
    std::function<Answer(const QByteArray &frame)> responder;
    QList<QByteArray> written;
    // Bytes that arrived before the first write.
    QByteArray stale;
    // The device goes away at this time (-1: never).
    qint64 lostAt = -1;
    bool failWrites = false;
    qint64 clock = 1000;
    int discards = 0;

    qint64 now() const override { return clock; }

    void discardInput() override
    {
        ++discards;
        stale.clear();
        // Chunks already due are thrown away; later ones still come.
        for (qsizetype i = m_pending.size() - 1; i >= 0; --i) {
            if (m_pending[i].at <= clock)
                m_pending.removeAt(i);
        }
    }

    bool write(const QByteArray &frame) override
    {
        if (failWrites)
            return false;
        written.append(frame);
        clock += qint64(transmitMs(int(frame.size())));
        if (responder) {
            for (const Chunk &c : responder(frame))
                m_pending.append({clock + c.delayMs, c.bytes});
        } else if (!answers.isEmpty()) {
            for (const Chunk &c : answers.takeFirst())
                m_pending.append({clock + c.delayMs, c.bytes});
        }
        return true;
    }

    bool waitForBytes(QByteArray &buffer, qint64 deadline) override
    {
        if (!stale.isEmpty()) {
            buffer.append(stale);
            stale.clear();
            return true;
        }
        qsizetype next = -1;
        for (qsizetype i = 0; i < m_pending.size(); ++i) {
            if (next < 0 || m_pending[i].at < m_pending[next].at)
                next = i;
        }
        const qint64 until = next >= 0 ? qMin(deadline, m_pending[next].at) : deadline;
        if (lostAt >= 0 && lostAt <= until) {
            clock = qMax(clock, lostAt);
            return false;
        }
        if (next < 0 || m_pending[next].at > deadline) {
            clock = qMax(clock, deadline);
            return true;
        }
        clock = qMax(clock, m_pending[next].at);
        buffer.append(m_pending.takeAt(next).bytes);
        return true;
    }

    double transmitMs(int bytes) const override { return bytes * 10 * 1000.0 / 9600.0; }

private:
    struct Pending
    {
        qint64 at;
        QByteArray bytes;
    };
    QList<Pending> m_pending;
};
