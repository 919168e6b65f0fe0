#include "masterlink.h"

#include "linkport.h"

#include "codec/hextext.h"

#include <cmath>

namespace {

const QString SentLabel = QStringLiteral("发送: ");
const QString ReceivedLabel = QStringLiteral("接收: ");

// Silence that ends the rest of a bad reply: a few characters' time, at least 20 ms.
constexpr int MinimumQuietMs = 20;
constexpr int QuietCharacters = 4;

} // namespace

MasterLink::MasterLink(LinkPort &port, const Options &options, TraceFn trace)
    : m_port(port), m_options(options), m_trace(std::move(trace))
{
}

void MasterLink::trace(const QString &line) const
{
    if (m_trace)
        m_trace(line);
}

TransactionResult MasterLink::transact(const ModbusRequest &request)
{
    TransactionResult last;
    bool sawBadReply = false;
    TransactionResult firstBad;
    const int tries = 1 + qMax(0, m_options.retries);
    for (int i = 0; i < tries; ++i) {
        TransactionResult r = attempt(request, m_options.timeoutMs);
        r.attempts = i + 1;
        switch (r.outcome) {
        case TransactionResult::Ok:
        case TransactionResult::Exception:
        case TransactionResult::PortFailed:
            return r;
        case TransactionResult::BadReply:
            if (!sawBadReply)
                firstBad = r;
            sawBadReply = true;
            break;
        case TransactionResult::NoReply:
            break;
        }
        last = r;
    }
    // Something did answer, only wrongly: that says more than the silence of a later try.
    if (sawBadReply && last.outcome != TransactionResult::BadReply) {
        firstBad.attempts = last.attempts;
        return firstBad;
    }
    return last;
}

TransactionResult MasterLink::transactOnce(const ModbusRequest &request, int timeoutMs)
{
    TransactionResult r = attempt(request, timeoutMs);
    r.attempts = 1;
    return r;
}

TransactionResult MasterLink::attempt(const ModbusRequest &request, int timeoutMs)
{
    TransactionResult result;
    m_port.discardInput();
    const QByteArray frame = request.frame();
    trace(SentLabel + GetHEXString(frame));
    if (!m_port.write(frame)) {
        result.outcome = TransactionResult::PortFailed;
        result.problem = QStringLiteral("the request could not be written to the port");
        return result;
    }

    // The reply needs its own time on the line on top of the module's time to answer; the longest
    // reply that can come is the good one (an exception reply is shorter).
    const qint64 sentAt = m_port.now();
    const qint64 deadline = sentAt + qint64(std::ceil(m_port.transmitMs(request.replyLength()))) + timeoutMs;
    QByteArray received;
    for (;;) {
        result.check = request.checkReply(received);
        switch (result.check.status) {
        case ReplyCheck::Complete:
            trace(ReceivedLabel + GetHEXString(received));
            result.outcome = TransactionResult::Ok;
            return result;
        case ReplyCheck::Exception:
            trace(ReceivedLabel + GetHEXString(received));
            result.outcome = TransactionResult::Exception;
            return result;
        case ReplyCheck::Bad:
            trace(ReceivedLabel + GetHEXString(received));
            drain(m_port.now() + timeoutMs);
            result.outcome = TransactionResult::BadReply;
            result.problem = result.check.problem;
            return result;
        case ReplyCheck::Incomplete:
            break;
        }
        if (m_port.now() >= deadline) {
            if (received.isEmpty()) {
                trace(QStringLiteral("(no reply within %1 ms)").arg(deadline - sentAt));
                result.outcome = TransactionResult::NoReply;
                result.problem = QStringLiteral("no reply");
            } else {
                trace(ReceivedLabel + GetHEXString(received));
                result.outcome = TransactionResult::BadReply;
                result.problem = QStringLiteral("the reply stopped after %1 of %2 bytes")
                                     .arg(received.size())
                                     .arg(result.check.needed);
            }
            return result;
        }
        if (!m_port.waitForBytes(received, deadline)) {
            result.outcome = TransactionResult::PortFailed;
            result.problem = QStringLiteral("the port went away while waiting for the reply");
            return result;
        }
    }
}

void MasterLink::drain(qint64 limit)
{
    const qint64 quiet = qMax<qint64>(MinimumQuietMs, qint64(std::ceil(m_port.transmitMs(QuietCharacters))));
    while (m_port.now() < limit) {
        QByteArray rest;
        if (!m_port.waitForBytes(rest, qMin(limit, m_port.now() + quiet)) || rest.isEmpty())
            return;
        trace(ReceivedLabel + GetHEXString(rest));
    }
}
