#include "masterlink.h"

#include "linkport.h"

#include "codec/crc16.h"
#include "codec/hextext.h"

#include <cmath>

namespace {

const QString SentLabel = QStringLiteral("发送: ");
const QString ReceivedLabel = QStringLiteral("接收: ");

bool isEchoSoFar(const QByteArray &received, const QByteArray &frame)
{
    return !received.isEmpty() && frame.startsWith(received.left(frame.size()));
}

} // namespace

const QString MasterLink::EchoProblem = QStringLiteral("the line echoes what is sent (an RS-485 adapter without echo suppression)");

MasterLink::MasterLink(LinkPort &port, const Options &options, TraceFn trace)
    : m_port(port), m_options(options), m_trace(std::move(trace))
{
}

void MasterLink::trace(const QString &line) const
{
    if (m_trace)
        m_trace(line);
}

int MasterLink::collisionWindowMs() const
{
    if (m_options.collisionMs >= 0)
        return m_options.collisionMs;
    if (m_port.matchesReplies())
        return 0;
    // A frame ends after 3.5 characters of silence; the port may hand bytes up that much later.
    return int(std::ceil(m_port.transmitMs(7) / 2.0 + m_port.bufferingMs()));
}

TransactionResult MasterLink::checkSilence(const QString &before)
{
    TransactionResult result;
    result.outcome = TransactionResult::Ok;
    QByteArray stray;
    qint64 seenAt = -1;
    if (m_proofUntil >= 0) {
        // The whole reply window of a station's first reply: every byte in it counts.
        if (!readUntil(stray, m_proofUntil, ReadUntil::FirstBytes)) {
            result.outcome = TransactionResult::PortFailed;
            result.problem = QStringLiteral("the port went away while listening for a second reply");
            return result;
        }
        if (!stray.isEmpty())
            seenAt = m_port.now();
        m_proofUntil = -1;
    }
    // Looked at once, without waiting: what has come meanwhile.
    if (stray.isEmpty() && !m_port.waitForBytes(stray, m_port.now())) {
        result.outcome = TransactionResult::PortFailed;
        result.problem = QStringLiteral("the port went away");
        return result;
    }
    if (stray.isEmpty()) {
        m_dueRepliesMayCome = false;
        // Every byte since the stations' first replies has been looked at, up to the end of their
        // whole reply windows: they are proven.
        if (m_deferProof && !m_deferredWatchBroken && !m_unproven.isEmpty() && m_port.now() >= m_deferredProofUntil) {
            m_proven.unite(m_unproven);
            m_unproven.clear();
            m_deferredProofUntil = -1;
        }
        return result;
    }
    trace(ReceivedLabel + GetHEXString(stray));
    if (m_lastReplyAt < 0 && !m_dueRepliesMayCome && m_proven.isEmpty() && m_lastLatencyMs < 0 && !m_sentAny) {
        // Before the run's first request: left from before this program opened the line.
        m_port.discardInput();
        return result;
    }
    if (m_dueRepliesMayCome) {
        // The late answer to a try that went unanswered.
        m_dueRepliesMayCome = false;
        noteDeferredWatchGap();
        m_port.discardInput();
        return result;
    }
    const qint64 at = (seenAt >= 0 ? seenAt : m_port.now()) - m_lastReplyAt;
    const QString from = m_lastReplyAt >= 0
        ? QStringLiteral("within %1 ms after the reply from station %2").arg(at).arg(m_lastReplyStation)
        : QStringLiteral("after the last exchange");
    result.outcome = TransactionResult::Collision;
    result.stray = true;
    result.received = stray;
    result.check.station = m_lastReplyStation;
    result.problem = QStringLiteral("more than one module answered, or the line is noisy: %1 byte%2 came %3, before %4 (%5)")
                         .arg(stray.size())
                         .arg(stray.size() == 1 ? QString() : QStringLiteral("s"), from, before, GetHEXString(stray).trimmed());
    waitOutCollision(result, m_options.timeoutMs);
    return result;
}

bool MasterLink::strayAnswer(TransactionResult &result, const QByteArray &rest) const
{
    if (!m_lastTryAnswered || result.echoed)
        return false;
    const QByteArray bytes = result.received + rest;
    for (qsizetype length = 5; length <= qMin<qsizetype>(bytes.size(), 256); ++length) {
        if (quint8(bytes[0]) != 0 && CheckCRC(bytes, int(length))) {
            result.outcome = TransactionResult::Collision;
            result.stray = true;
            result.received = bytes.left(length);
            result.problem = QStringLiteral("more than one module answered: a whole reply that answers another request came "
                                            "from station %1 (%2)")
                                 .arg(quint8(bytes[0]))
                                 .arg(GetHEXString(bytes.left(length)).trimmed());
            return true;
        }
    }
    return false;
}

void MasterLink::openProof()
{
    // A window watched whole so far runs on beside the requests; one that lost bytes is opened now.
    if (m_deferProof && m_deferredWatchBroken)
        endDeferredProof(m_lastWindowEnd);
}

void MasterLink::endDeferredProof(qint64 until)
{
    m_deferProof = false;
    m_deferredWatchBroken = false;
    if (m_unproven.isEmpty())
        return;
    m_proven.unite(m_unproven);
    m_unproven.clear();
    m_proofUntil = qMax(m_proofUntil, until);
    m_deferredProofUntil = -1;
}

void MasterLink::noteDeferredWatchGap()
{
    if (m_deferProof && !m_unproven.isEmpty())
        m_deferredWatchBroken = true;
}

TransactionResult MasterLink::confirmQuiet()
{
    if (m_deferProof)
        endDeferredProof(m_deferredWatchBroken ? m_lastWindowEnd : m_deferredProofUntil);
    return checkSilence(QStringLiteral("the result was shown"));
}

TransactionResult MasterLink::transact(const ModbusRequest &request, Listen listen)
{
    TransactionResult last;
    bool sawBadReply = false;
    TransactionResult firstBad;
    // A write that every module applies without answering is sent once.
    const bool once = !request.isRead() && request.station() == ModbusRequest::AnyStation;
    const int tries = once ? 1 : 1 + qMax(0, m_options.retries);
    qint64 firstSentAt = -1;
    bool unanswered = false;
    bool late = false;
    for (int i = 0; i < tries; ++i) {
        qint64 sentAt = 0;
        qint64 doneAt = 0;
        TransactionResult r = attempt(request, m_options.timeoutMs, listen, &sentAt, &doneAt);
        r.attempts = i + 1;
        if (firstSentAt < 0)
            firstSentAt = sentAt;
        switch (r.outcome) {
        case TransactionResult::Ok:
        case TransactionResult::Exception:
            if (unanswered) {
                // This reply may answer an earlier try; the module took up to this long to answer, and
                // the replies to the later tries may follow as late.
                if (settle(doneAt - firstSentAt + m_options.timeoutMs).lost)
                    portLostWhileSettling(r);
            }
            return r;
        case TransactionResult::Collision:
            // Not retried: a second answer is a second module, and it would answer again.
            waitOutCollision(r, m_options.timeoutMs);
            return r;
        case TransactionResult::PortFailed:
            return r;
        case TransactionResult::BadReply:
        case TransactionResult::NoReply: {
            if (r.echoed) {
                // The echo would come back on every try.
                waitOutCollision(r, m_options.timeoutMs);
                return r;
            }
            unanswered = true;
            // What is still on its way belongs to this try; let it come and throw it away.
            const Settled s = settle(m_options.timeoutMs);
            late = late || s.sawBytes;
            r.lateReply = late;
            if (!s.lost && r.outcome == TransactionResult::BadReply && strayAnswer(r, s.bytes))
                return r;
            m_lastTryAnswered = false;
            if (s.lost) {
                portLostWhileSettling(r);
                return r;
            }
            if (!s.quiet) {
                r.outcome = TransactionResult::BadReply;
                r.problem = QStringLiteral("the line did not fall silent for %1 ms; something keeps sending")
                                .arg(m_options.timeoutMs);
                return r;
            }
            if (r.outcome == TransactionResult::BadReply) {
                if (!sawBadReply)
                    firstBad = r;
                sawBadReply = true;
            }
            break;
        }
        }
        last = r;
    }
    // Something did answer, only wrongly: that says more than the silence of a later try.
    if (sawBadReply && last.outcome != TransactionResult::BadReply) {
        firstBad.attempts = last.attempts;
        firstBad.lateReply = last.lateReply;
        return firstBad;
    }
    return last;
}

TransactionResult MasterLink::transactOnce(const ModbusRequest &request, int timeoutMs, Listen listen)
{
    return singleTry(request, timeoutMs, listen, AfterSilence::Settle);
}

TransactionResult MasterLink::probe(const ModbusRequest &request, int timeoutMs)
{
    return singleTry(request, timeoutMs, Listen::CollisionWindow, AfterSilence::ReturnAtOnce);
}

TransactionResult MasterLink::singleTry(const ModbusRequest &request, int timeoutMs, Listen listen, AfterSilence afterSilence)
{
    qint64 sentAt = 0;
    qint64 doneAt = 0;
    TransactionResult r = attempt(request, timeoutMs, listen, &sentAt, &doneAt);
    r.attempts = 1;
    if (r.outcome == TransactionResult::Collision) {
        waitOutCollision(r, timeoutMs);
    } else if (r.outcome == TransactionResult::NoReply && afterSilence == AfterSilence::ReturnAtOnce) {
        m_dueRepliesMayCome = true;
    } else if (r.outcome == TransactionResult::BadReply
               || (r.outcome == TransactionResult::NoReply && afterSilence == AfterSilence::Settle)) {
        // The rest of a bad reply, or a late one, is not the start of the next reply.
        const Settled s = settle(timeoutMs);
        r.lateReply = s.sawBytes;
        if (s.lost)
            portLostWhileSettling(r);
        else if (r.outcome == TransactionResult::BadReply)
            strayAnswer(r, s.bytes);
    }
    if (r.outcome == TransactionResult::NoReply || r.outcome == TransactionResult::BadReply) {
        m_lastTryAnswered = false;
    }
    return r;
}

QByteArray MasterLink::listen(int ms)
{
    QByteArray bytes;
    readUntil(bytes, m_port.now() + ms, ReadUntil::Deadline);
    if (!bytes.isEmpty())
        trace(ReceivedLabel + GetHEXString(bytes));
    return bytes;
}

bool MasterLink::readUntil(QByteArray &bytes, qint64 until, ReadUntil end)
{
    // The port is looked at once even when the time is already up: on a busy machine this process
    // may come back only after the window it listens to, and what arrived within it still counts.
    do {
        if (!m_port.waitForBytes(bytes, until))
            return false;
    } while (m_port.now() < until && !(end == ReadUntil::FirstBytes && !bytes.isEmpty()));
    return true;
}

void MasterLink::portLostWhileSettling(TransactionResult &result)
{
    result.outcome = TransactionResult::PortFailed;
    result.problem = QStringLiteral("the port went away while waiting for the line to fall silent");
}

void MasterLink::waitOutCollision(TransactionResult &result, int timeoutMs)
{
    if (settle(timeoutMs).lost)
        portLostWhileSettling(result);
}

bool MasterLink::listenForSecondReply(TransactionResult &result, const QByteArray &extra, qint64 until)
{
    QByteArray more = extra;
    if (!readUntil(more, until, ReadUntil::FirstBytes)) {
        result.outcome = TransactionResult::PortFailed;
        result.problem = QStringLiteral("the port went away while listening for a second reply");
        return false;
    }
    if (more.isEmpty())
        return true;
    trace(ReceivedLabel + GetHEXString(more));
    result.outcome = TransactionResult::Collision;
    result.problem = QStringLiteral("more than one module answered: another reply followed the reply from station %1")
                         .arg(result.check.station);
    return true;
}

TransactionResult MasterLink::attempt(const ModbusRequest &request, int timeoutMs, Listen listen, qint64 *sentAtOut,
                                      qint64 *doneAt)
{
    Reading reading;
    reading.frame = request.frame();
    TransactionResult result = checkSilence(QStringLiteral("the request %1 was sent").arg(GetHEXString(reading.frame).trimmed()));
    *sentAtOut = *doneAt = m_port.now();
    if (!result.ok())
        return result;
    reading.sent = send(request, timeoutMs);
    if (!reading.sent.written) {
        result.outcome = TransactionResult::PortFailed;
        result.problem = QStringLiteral("the request could not be written to the port");
        return result;
    }
    *sentAtOut = reading.sent.at;
    *doneAt = reading.sent.at;
    reading.firstByteAt = reading.sent.at;
    reading.echoRead = !m_options.echo;
    for (;;) {
        if (!checkSoFar(request, reading, result))
            return result;
        *doneAt = m_port.now();
        switch (result.check.status) {
        case ReplyCheck::Complete:
        case ReplyCheck::Exception:
            *doneAt = takeReply(request, reading, timeoutMs, listen, result);
            return result;
        case ReplyCheck::Bad:
            badReply(reading, result);
            return result;
        case ReplyCheck::Incomplete:
            break;
        }
        if (m_port.now() >= reading.sent.deadline) {
            noReplyInTime(reading, result);
            return result;
        }
        const bool nothingYet = reading.received.isEmpty();
        if (!m_port.waitForBytes(reading.received, reading.sent.deadline)) {
            result.outcome = TransactionResult::PortFailed;
            result.problem = QStringLiteral("the port went away while waiting for the reply");
            return result;
        }
        if (nothingYet && !reading.received.isEmpty())
            reading.firstByteAt = m_port.now();
    }
}

bool MasterLink::checkSoFar(const ModbusRequest &request, Reading &reading, TransactionResult &result)
{
    const QByteArray &frame = reading.frame;
    QByteArray &received = reading.received;
    if (!reading.echoRead && received.size() >= frame.size()) {
        reading.echoRead = true;
        if (takeEcho(received, frame))
            reading.firstByteAt = m_port.now();
    }
    result.check = reading.echoRead ? request.checkReply(received) : ReplyCheck();
    // The request's own bytes coming back are an echo, not a reply; a write of one register
    // is answered by the same bytes, so for it the read-back tells (see the write commands).
    if (reading.echoRead && !m_options.echo && request.function() != ModbusRequest::WriteSingleRegister
        && isEchoSoFar(received, frame) && result.check.status != ReplyCheck::Complete) {
        if (received.size() >= frame.size()) {
            trace(ReceivedLabel + GetHEXString(received));
            result.outcome = TransactionResult::BadReply;
            result.echoed = true;
            result.problem = EchoProblem;
            return false;
        }
        result.check.status = ReplyCheck::Incomplete;
    }
    return true;
}

qint64 MasterLink::takeReply(const ModbusRequest &request, const Reading &reading, int timeoutMs, Listen listen,
                             TransactionResult &result)
{
    // Bytes past the reply's end came with it: a second reply.
    const qsizetype length = result.check.needed;
    trace(ReceivedLabel + GetHEXString(reading.received.left(length)));
    result.outcome = result.check.status == ReplyCheck::Complete ? TransactionResult::Ok : TransactionResult::Exception;
    const qint64 collisionMs = collisionWindowMs();
    qint64 until = m_port.now() + collisionMs;
    // A reply that came sooner than this module answered the last time may be a stray one
    // (an echo, another module's late reply): the module's own reply would still be on its way,
    // so the master listens until it would have come.
    if (m_lastLatencyMs > reading.firstByteAt - reading.sent.at)
        until = qMax(until, reading.sent.at + m_lastLatencyMs + reading.sent.replyMs + collisionMs);
    if (listen == Listen::WholeWindow)
        until = qMax(until, reading.sent.deadline);
    listenForSecondReply(result, reading.received.mid(length), until);
    if (result.outcome == TransactionResult::Collision && request.function() == ModbusRequest::WriteSingleRegister
        && reading.received.startsWith(reading.frame)) {
        // The request's own bytes came back, and then more: an echo and the reply, or two
        // modules' replies (the same bytes either way).
        result.problem = QStringLiteral("more than one module answered, or %1: the request's own bytes came back "
                                        "and then another reply")
                             .arg(EchoProblem);
    }
    const bool taken = result.outcome != TransactionResult::Collision && result.outcome != TransactionResult::PortFailed;
    if (taken)
        noteReplyTaken(request.station(), reading, timeoutMs, collisionMs);
    const qint64 doneAt = m_port.now();
    m_lastTryAnswered = taken;
    m_lastReplyAt = doneAt;
    m_lastReplyStation = result.check.station;
    return doneAt;
}

void MasterLink::noteReplyTaken(int station, const Reading &reading, int timeoutMs, qint64 collisionMs)
{
    m_lastLatencyMs = qMin<qint64>(reading.firstByteAt - reading.sent.at, timeoutMs);
    const qint64 windowEnd = reading.sent.deadline + collisionMs;
    // Every module answers station 0: one reply there, alone in its window, proves the
    // whole line (at these line settings).
    m_lastWindowEnd = windowEnd;
    if (m_options.prove && m_deferProof && !m_proven.contains(station)) {
        if (!m_unproven.contains(station)) {
            m_unproven.insert(station);
            m_deferredProofUntil = qMax(m_deferredProofUntil, windowEnd);
        }
    }
    else if (m_options.prove && !m_proven.contains(station) && !m_proven.contains(ModbusRequest::AnyStation)) {
        // The first reply of this station in the run: a second module at its address may
        // answer as late as the time-out allows; every byte until then is looked at.
        m_proven.insert(station);
        m_proofUntil = qMax(m_proofUntil, windowEnd);
    }
}

void MasterLink::badReply(const Reading &reading, TransactionResult &result) const
{
    const QByteArray &received = reading.received;
    trace(ReceivedLabel + GetHEXString(received));
    result.received = received;
    result.outcome = TransactionResult::BadReply;
    if (!m_options.echo && received.startsWith(reading.frame.left(received.size())) && received.size() >= 2) {
        result.echoed = true;
        result.problem = EchoProblem;
        return;
    }
    result.problem = result.check.problem;
}

void MasterLink::noReplyInTime(const Reading &reading, TransactionResult &result) const
{
    const QByteArray &received = reading.received;
    if (received.isEmpty()) {
        trace(QStringLiteral("(no reply within %1 ms)").arg(reading.sent.deadline - reading.sent.at));
        result.outcome = TransactionResult::NoReply;
        result.problem = QStringLiteral("no reply");
        return;
    }
    trace(ReceivedLabel + GetHEXString(received));
    result.received = received;
    result.outcome = TransactionResult::BadReply;
    result.problem = QStringLiteral("the reply stopped after %1 of %2 bytes").arg(received.size()).arg(result.check.needed);
}

MasterLink::Sent MasterLink::send(const ModbusRequest &request, int timeoutMs)
{
    const QByteArray frame = request.frame();
    trace(SentLabel + GetHEXString(frame));
    m_sentAny = true;
    Sent sent;
    if (!m_port.write(frame))
        return sent;
    sent.written = true;
    // The reply needs its own time on the line on top of the module's time to answer; the longest
    // reply that can come is the good one (an exception reply is shorter). With an echoing line the
    // request's own bytes come back first and take their time too.
    sent.at = m_port.now();
    const qint64 echoMs = m_options.echo ? qint64(std::ceil(m_port.transmitMs(int(frame.size())))) : 0;
    sent.replyMs = qint64(std::ceil(m_port.transmitMs(request.replyLength()))) + echoMs;
    sent.deadline = sent.at + sent.replyMs + timeoutMs;
    return sent;
}

bool MasterLink::takeEcho(QByteArray &received, const QByteArray &frame) const
{
    if (!m_options.echo || !received.startsWith(frame))
        return false;
    trace(QStringLiteral("(echo) ") + ReceivedLabel + GetHEXString(frame));
    received.remove(0, frame.size());
    return true;
}

MasterLink::Window MasterLink::listenWindow(const ModbusRequest &request, int windowMs,
                                            const std::function<bool(const QByteArray &)> &answered)
{
    Window window;
    if (!m_port.waitForBytes(window.before, m_port.now())) {
        window.lost = true;
        return window;
    }
    if (!window.before.isEmpty())
        trace(ReceivedLabel + GetHEXString(window.before));
    const QByteArray frame = request.frame();
    const Sent sent = send(request, windowMs);
    if (!sent.written) {
        window.lost = true;
        return window;
    }
    qint64 deadline = sent.deadline;
    bool echoRead = !m_options.echo;
    bool done = false;
    while (m_port.now() < deadline) {
        if (!m_port.waitForBytes(window.bytes, deadline)) {
            window.lost = true;
            break;
        }
        if (!echoRead && window.bytes.size() >= frame.size()) {
            echoRead = true;
            takeEcho(window.bytes, frame);
        }
        if (echoRead && !done && answered(window.bytes)) {
            done = true;
            deadline = qMin(deadline, m_port.now() + collisionWindowMs());
        }
    }
    if (!window.bytes.isEmpty())
        trace(ReceivedLabel + GetHEXString(window.bytes));
    return window;
}

MasterLink::Settled MasterLink::settle(qint64 quietMs)
{
    Settled settled;
    const qint64 start = m_port.now();
    const qint64 limit = start + quietMs * SettleLimitFactor + SettleLimitSlackMs;
    qint64 lastByteAt = start;
    while (m_port.now() - lastByteAt < quietMs) {
        if (m_port.now() >= limit) {
            settled.quiet = false;
            return settled;
        }
        QByteArray rest;
        if (!m_port.waitForBytes(rest, qMin(limit, lastByteAt + quietMs))) {
            settled.lost = true;
            return settled;
        }
        if (!rest.isEmpty()) {
            trace(ReceivedLabel + GetHEXString(rest));
            noteDeferredWatchGap();
            settled.sawBytes = true;
            if (settled.bytes.size() < 4096)
                settled.bytes += rest;
            lastByteAt = m_port.now();
        }
    }
    m_port.discardInput();
    return settled;
}
