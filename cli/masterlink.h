#pragma once
// The Modbus master's transaction: send a request, read its reply until it is complete (its length
// is known from the request), check it, and retry after a time-out or a bad reply. An exception reply
// is a real answer and is not retried. Every frame can be traced as the monitor shows it.
//
// After a time-out or a bad reply the master waits until the line has been silent for at least the
// time-out and throws away what came meanwhile, and only then sends again: a late reply to one try
// must never be taken as the reply to the next try or to the next request. When a reply completes a
// try after an earlier try went unanswered, it may be the late answer to that earlier try (the same
// question, so the same answer), and the answers to the later tries may still be on their way: the
// master lets them come and throws them away before it returns.
//
// A write to station 0 (every module) is sent once and never repeated: a standard module applies it
// and does not answer, and a repeat would apply it again.
//
// One answer per request. RTU carries no transaction id, so only time tells one module's reply from
// another's: after a complete reply the master keeps listening for the collision window before it
// returns (and so before anything else is sent). With LineSized that window is sized by the line: 3.5
// characters of silence end a frame, plus what the port itself may hold back (a USB adapter's latency
// timer); none where the port matches replies to requests (Modbus TCP).
//
// No byte is thrown away unexplained: bytes that come after an exchange ended and before the next
// request (or before the run ends, see confirmQuiet()) are another answerer or a noisy line, and the
// next exchange fails as a Collision without sending anything. Only what comes before the run's first
// request, and the replies still due to a try that went unanswered, are dropped (and traced).
//
// With `prove`, the first reply of each station in the run is followed by its whole reply window:
// every byte that comes before that window ends (while the program settles, reads a meter, or waits
// before its next request) is seen, and fails the next exchange or confirmQuiet().
//
// A line that echoes what is sent (an RS-485 adapter without echo suppression) is recognised by the
// request's own bytes coming back before any reply; with `echo` the master reads past them. A request that any of several modules may answer
// (station 0 while modules at factory settings may share the line) is listened to for its whole
// reply window instead. A byte in that time means that more than one module answered: the exchange
// fails as a Collision and is not retried, the line is waited out and flushed, and the reply is not
// used. A reply that begins sooner than the module's last one did is listened past until the
// module's own reply would have come, so that a stray reply (an echo, a second module's late
// answer) arriving just before it is never taken in its place.

#include "modbusrequest.h"

#include <QSet>
#include <QString>
#include <functional>

class LinkPort;

class TransactionResult
{
public:
    enum Outcome {
        Ok,         // a good reply; check.registers holds what was read
        Exception,  // the module answered with an exception; check.exceptionCode
        NoReply,    // nothing came within the time-out, on every try
        BadReply,   // something came, but not the awaited reply (problem says what)
        PortFailed, // the frame could not be written or the device went away
        Collision,  // more than one reply came to the request, or bytes came between exchanges
    };

    Outcome outcome = NoReply;
    ReplyCheck check;
    QString problem;
    int attempts = 0;
    // Bytes came after a time-out (while the line was let fall silent): the module may answer,
    // only later than the time-out allows.
    bool lateReply = false;
    // The request's own bytes came back (BadReply): the line echoes.
    bool echoed = false;
    // The bytes of the try (up to the point where they were judged).
    QByteArray received;
    // Collision: the bytes were no answer to this request (they came before it was sent, or they are
    // a whole reply to another request). They followed the last reply that was taken.
    bool stray = false;
    bool ok() const { return outcome == Ok; }
};

class MasterLink
{
public:
    using TraceFn = std::function<void(const QString &line)>;

    struct Options
    {
        // Time the module has to answer, on top of the time the request and its reply take on the
        // line at the present rate.
        int timeoutMs = 500;
        // Further tries after a time-out or a bad reply.
        int retries = 2;
        // Listening after a complete reply for a second one; LineSized: sized by the line.
        int collisionMs = DefaultCollisionMs;
        // The line echoes every request: its own bytes are read past before the reply.
        bool echo = false;
        // The first reply of each station is followed by its whole reply window.
        bool prove = false;
    };

    // How long a complete reply is listened past.
    enum class Listen {
        CollisionWindow, // the collision window after the reply
        WholeWindow,     // until the end of the reply window (and at least the collision window)
    };

    static constexpr int DefaultCollisionMs = 20;
    static constexpr int LineSized = -1;
    static const QString EchoProblem;
    static constexpr int MaxCollisionMs = 10000;

    MasterLink(LinkPort &port, const Options &options, TraceFn trace = TraceFn());

    TransactionResult transact(const ModbusRequest &request, Listen listen = Listen::CollisionWindow);
    // One try with its own time-out (the scan's probes, the restart); after a time-out or a bad reply
    // the line is let fall silent as after any try.
    TransactionResult transactOnce(const ModbusRequest &request, int timeoutMs, Listen listen = Listen::CollisionWindow);

    // One try of a read that may well go unanswered (a scan of station addresses): when nothing at
    // all came within `timeoutMs`, it returns at once instead of letting the line fall silent; the
    // caller takes a later reply for what it is (its station address says whose). Anything else is
    // as after transactOnce().
    TransactionResult probe(const ModbusRequest &request, int timeoutMs);
    // Listens for `ms` and returns what came (traced): a late reply after the last probe.
    QByteArray listen(int ms);

    // One read on a line that carries noise, where no window is ever silent: what came since the last
    // exchange is handed back (traced, never thrown away), the request is sent once (read past its
    // echo with `echo`) and its whole window is listened to: the reply's line time and `windowMs`,
    // cut to the collision window once `answered` finds the awaited reply in the bytes.
    struct Window
    {
        QByteArray before; // what came before the request was sent
        QByteArray bytes;  // what came in its window
        bool lost = false; // the device went away
    };
    Window listenWindow(const ModbusRequest &request, int windowMs, const std::function<bool(const QByteArray &)> &answered);

    const Options &options() const { return m_options; }
    // The collision window in use: the option, or 3.5 characters at the line's rate plus the port's
    // own buffering (none where the port matches replies).
    int collisionWindowMs() const;

    // Before a result is shown and at the end of a run: waits out the proof windows still open and
    // fails (Collision) when any byte came since the last exchange. Ok otherwise.
    TransactionResult confirmQuiet();
    // The next reply of `station` is proven again (a station that stopped answering and came back).
    void forgetProof(int station) { m_proven.remove(station); }
    // The proof window of the stations' first replies runs on while the program goes on: while it
    // waits (a loop check's settling, the meter) and while it sends its next requests, whose
    // exchanges look at every byte that comes (a second answer in one fails it, see above). Once the
    // whole window has passed so, at a request or at confirmQuiet(), the stations are proven with no
    // wait; confirmQuiet() before then waits out the rest. Should bytes be thrown away meanwhile (the
    // rest of a bad reply, a late answer to an unanswered try), the window is no longer watched
    // whole: openProof() (the program is about to wait) or confirmQuiet() then opens it to the end of
    // the last exchange's reply window, which covers every earlier one, and requests wait for it.
    void deferProof() { m_deferProof = true; }
    void openProof();
    // New line settings: every station is proven again.
    void forgetProofs() { m_proven.clear(); }

    // Silence after which the line is taken as settled, and the longest wait for it in all: a line
    // that does not fall silent within quietMs * SettleLimitFactor + SettleLimitSlackMs is refused.
    static constexpr int SettleLimitFactor = 4;
    static constexpr int SettleLimitSlackMs = 1000;

private:
    struct Settled
    {
        bool quiet = true;    // the line was silent for the whole quiet time
        bool sawBytes = false;
        QByteArray bytes;     // what came meanwhile
        bool lost = false;    // the device went away
    };

    // Bytes that came since the last exchange ended (waiting out an open proof window first): Ok, or
    // a Collision that names them. `before`: what the caller is about to do, for the message.
    TransactionResult checkSilence(const QString &before);
    TransactionResult attempt(const ModbusRequest &request, int timeoutMs, Listen listen, qint64 *sentAt, qint64 *doneAt);
    // A request written (traced) and the window its reply may come in: the reply's own line time
    // (and the echo's, with `echo`) on top of `timeoutMs`.
    struct Sent
    {
        bool written = false;
        qint64 at = 0;       // when it had gone out
        qint64 replyMs = 0;  // the line time of the reply (and of the echo)
        qint64 deadline = 0; // the end of the window
    };
    Sent send(const ModbusRequest &request, int timeoutMs);
    // One try while its reply is read.
    struct Reading
    {
        QByteArray frame;       // the request
        Sent sent;
        QByteArray received;    // the reply so far (past the echo, once read past it)
        qint64 firstByteAt = 0; // when the reply began
        bool echoRead = false;  // the echo has been read past (or none is awaited)
    };
    // Checks the reply so far, reading past the echo first with `echo` (result.check). False when the
    // request's own bytes came back whole: the line echoes (result says so).
    bool checkSoFar(const ModbusRequest &request, Reading &reading, TransactionResult &result);
    // A complete reply (or exception reply): listens past it for a second one and notes what the run
    // learnt from it. Returns when the try ended.
    qint64 takeReply(const ModbusRequest &request, const Reading &reading, int timeoutMs, Listen listen,
                     TransactionResult &result);
    // The module's latency and the reply windows to prove, after a reply taken from `station`.
    void noteReplyTaken(int station, const Reading &reading, int timeoutMs, qint64 collisionMs);
    // A reply the check refused; one that begins as the request does is the line echoing it.
    void badReply(const Reading &reading, TransactionResult &result) const;
    // The window ended: no reply, or one cut short.
    void noReplyInTime(const Reading &reading, TransactionResult &result) const;
    // With `echo`: the request's own bytes taken off the front of `received` (traced); true when
    // they were there.
    bool takeEcho(QByteArray &received, const QByteArray &frame) const;
    // What one try does when nothing at all came: let the line fall silent, or return at once.
    enum class AfterSilence { Settle, ReturnAtOnce };
    // One try, not retried: a collision waited out, the rest of a bad reply (or, with Settle, a late
    // reply) let come and thrown away. transactOnce() and probe().
    TransactionResult singleTry(const ModbusRequest &request, int timeoutMs, Listen listen, AfterSilence afterSilence);
    // Reads into `bytes` until `until`, or until bytes are there (FirstBytes); false when the port
    // went away.
    enum class ReadUntil { Deadline, FirstBytes };
    bool readUntil(QByteArray &bytes, qint64 until, ReadUntil end);
    void portLostWhileSettling(TransactionResult &result);
    // After a complete reply: listens until `until` for a second one; false when the port went away.
    bool listenForSecondReply(TransactionResult &result, const QByteArray &extra, qint64 until);
    // A collision: lets the line fall silent and throws away what came.
    void waitOutCollision(TransactionResult &result, int timeoutMs);
    // Waits until no byte has come for `quietMs`, throwing away (and tracing) what comes.
    Settled settle(qint64 quietMs);
    // The deferred proof ends: the stations that answered meanwhile are proven once `until` has passed.
    void endDeferredProof(qint64 until);
    // Bytes are about to be thrown away: a deferred proof window is no longer watched whole.
    void noteDeferredWatchGap();
    void trace(const QString &line) const;
    // After a bad reply: when the bytes that came (with the rest let come meanwhile) begin with a
    // whole frame (its CRC good) and an earlier exchange of the run ended with its reply, that frame is
    // another module's answer to an earlier request: the try becomes a Collision, not retried.
    bool strayAnswer(TransactionResult &result, const QByteArray &rest) const;

    LinkPort &m_port;
    Options m_options;
    // How long the module took to begin its last reply that was taken (-1: none yet).
    qint64 m_lastLatencyMs = -1;
    TraceFn m_trace;
    // Stations whose first reply was followed by the whole reply window, and the end of the last such
    // window still open.
    QSet<int> m_proven;
    qint64 m_proofUntil = -1;
    // When the last exchange ended with a reply (-1: none yet), and from which station.
    qint64 m_lastReplyAt = -1;
    int m_lastReplyStation = -1;
    // Replies still due to a try that went unanswered may be dropped before the next request.
    bool m_dueRepliesMayCome = false;
    bool m_sentAny = false;
    bool m_deferProof = false;
    // The last try of the run ended with its reply (no reply to an earlier try may still come).
    bool m_lastTryAnswered = false;
    QSet<int> m_unproven;    // stations that answered while the proof was put off
    qint64 m_deferredProofUntil = -1; // the end of their first replies' whole reply windows
    bool m_deferredWatchBroken = false; // bytes were thrown away since their first replies
    qint64 m_lastWindowEnd = -1; // the end of the last exchange's whole reply window
};
