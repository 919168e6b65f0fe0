/*
 * Runs one request at a time over the serial port and decides which received bytes are its answer.
 * SendCommand() turns hex text into a frame with a CRC, sends it and resets the per-request state.
 * The port's OnComm event restarts the reply timer, and its tick calls ProcessReply().
 * ProcessReply() takes the collected bytes, asks judge() for a verdict, runs the decoder
 * registered for the pending code when the verdict is None, then logs the bytes and emits one
 * signal either way. A separate single-shot timer logs a no-reply line when no byte follows a
 * request in time. While the pending code is ScanRunning, the reply path and the no-reply line are
 * skipped.
 */
#include "requestcycle.h"

#include "codec/crc16.h"
#include "codec/hextext.h"
#include "codec/number.h"
#include "modbusrequest.h"
#include "messagesink.h"
#include "monitorsink.h"
#include "serial/ccomm.h"

#include <QTimer>
#include <QCoreApplication>

const QString RequestCycle::PortClosedText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "串口未打开!"));
const QString RequestCycle::BadStationText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "站地址应为0~255的整数，广播请用0"));
const QString RequestCycle::BadCommandText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "命令格式错误，未发送"));
const QString RequestCycle::NoReplyLine = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "接收: 无应答"));

namespace {

bool isWholeReply(const ReplyCheck &check)
{
    return check.status == ReplyCheck::Complete || check.status == ReplyCheck::Exception;
}

} // namespace

RequestCycle::Verdict RequestCycle::judge(const QByteArray &request, const QByteArray &reply)
{
    Verdict v;
    // The station byte is kept whatever the verdict, so DropLine can name it.
    if (!reply.isEmpty())
        v.station = quint8(reply[0]);
    // With no request sent, or bytes that parse as none of the four functions, nothing can be
    // answered.
    const auto asked = ModbusRequest::fromFrame(request);
    if (!asked) {
        v.drop = Drop::NothingAsked;
        return v;
    }
    const ReplyCheck check = asked->checkReply(reply);
    switch (check.status) {
    // Checking ran out of bytes at the end of the wait, so the reply is too short.
    case ReplyCheck::Incomplete:
        v.drop = Drop::WrongLength;
        return v;
    case ReplyCheck::Bad:
        switch (check.fault) {
        case ReplyCheck::OtherStation:
            v.drop = Drop::OtherStation;
            break;
        case ReplyCheck::Crc:
            v.drop = Drop::BadCrc;
            break;
        case ReplyCheck::ByteCount:
            v.drop = Drop::WrongLength;
            break;
        default:
            v.drop = Drop::NotTheAnswer;
            break;
        }
        // A frame that fails its CRC says nothing trustworthy about its station or function: the
        // bytes must check as one frame, or their first reply's length must.
        if (v.drop == Drop::OtherStation || v.drop == Drop::NotTheAnswer) {
            // For example, a 7-byte reply from station 2 to a read of station 1 stays OtherStation
            // only when its 7 bytes pass the CRC; with garbled bytes it becomes BadCrc.
            const bool framed = CheckCRC(reply, reply.size())
                                || (reply.size() > check.needed && CheckCRC(reply, check.needed));
            if (!framed)
                v.drop = Drop::BadCrc;
        }
        return v;
    case ReplyCheck::Complete:
    case ReplyCheck::Exception:
        break;
    }
    // For example, a one-register read needs 7 bytes. Fourteen bytes whose second half also checks
    // as a whole reply to the same request are TwoReplies; any other surplus is WrongLength.
    if (reply.size() > check.needed) {
        // A second module answering within the same wait, or bytes that are no reply at all.
        v.drop = isWholeReply(asked->checkReply(reply.mid(check.needed))) ? Drop::TwoReplies : Drop::WrongLength;
        return v;
    }
    return v;
}

QString RequestCycle::DropLine(const Verdict &verdict)
{
    // Texts are translated when shown, so the line follows the current language.
    const auto shown = [](const char *text) { return QCoreApplication::translate("kt22", text); };
    switch (verdict.drop) {
    case Drop::None:
        return QString();
    case Drop::TwoReplies:
        return shown(QT_TRANSLATE_NOOP("kt22", "未采用: 收到两个应答"));
    case Drop::BadCrc:
        return shown(QT_TRANSLATE_NOOP("kt22", "未采用: CRC校验错误"));
    case Drop::WrongLength:
        return shown(QT_TRANSLATE_NOOP("kt22", "未采用: 长度不符"));
    case Drop::OtherStation:
        return shown(QT_TRANSLATE_NOOP("kt22", "未采用: 来自其他站地址 %1")).arg(verdict.station);
    case Drop::NotTheAnswer:
        return shown(QT_TRANSLATE_NOOP("kt22", "未采用: 不是本次请求的应答"));
    case Drop::NothingAsked:
        return shown(QT_TRANSLATE_NOOP("kt22", "未采用: 没有等待应答的请求"));
    }
    return QString();
}

RequestCycle::RequestCycle(cComm *comm, QTimer *replyTimer, MonitorSink *monitor, MessageSink *messages,
                           StationSource station, QObject *parent)
    : QObject(parent)
    , m_comm(comm)
    , m_timer(replyTimer)
    , m_monitor(monitor)
    , m_messages(messages)
    , m_station(std::move(station))
    , m_noReplyTimer(new QTimer(this))
{
    // The no-reply timer is a child of this object and fires once per start, after 1 s unless
    // setNoReplyMs changes it.
    m_noReplyTimer->setObjectName(QStringLiteral("noReplyTimer"));
    m_noReplyTimer->setSingleShot(true);
    m_noReplyTimer->setInterval(DefaultNoReplyMs);
    connect(m_noReplyTimer, &QTimer::timeout, this, &RequestCycle::onNoReplyTimer);
    // The window's reply timer is stopped and set to the 300 ms wait; onComm starts it.
    m_timer->stop();
    m_timer->setInterval(ReplyWaitMs);
    connect(m_comm, &cComm::OnComm, this, &RequestCycle::onComm);
    connect(m_timer, &QTimer::timeout, this, &RequestCycle::onReplyTimer);
}

void RequestCycle::registerDecoder(int code, Decoder decoder)
{
    m_decoders.insert(code, std::move(decoder));
}

bool RequestCycle::hasDecoder(int code) const
{
    return m_decoders.contains(code);
}

std::optional<QString> RequestCycle::stationText() const
{
    // Only a whole number from 0 to 255 becomes two hex digits; anything else refuses the request.
    const auto station = parseWholeNumber(m_station(), 0, 255);
    if (!station)
        return std::nullopt;
    return HexByte(*station);
}

bool RequestCycle::sendRequest(const QString &fragment)
{
    const auto station = stationText();
    if (!station) {
        inform(BadStationText);
        return false;
    }
    return SendCommand(*station + fragment);
}

bool RequestCycle::SendCommand(const QString &text)
{
    // Space-separated hex bytes; text that does not parse is refused before the port is touched.
    const auto body = GetByteArrForHexString(text, QLatin1Char(' '));
    if (!body) {
        inform(BadCommandText);
        return false;
    }
    const QByteArray frame = appendCrc(*body);
    if (!m_comm->PortOpen()) {
        m_messages->showMessage(PortClosedText, QString(), MessageSink::Icon::Information);
        return false;
    }
    // The request state below changes only when the bytes went out, so a failed send leaves the
    // previous request awaiting its reply.
    if (!m_comm->SendData(frame))
        return false; // a write that failed is never logged as sent
    m_lastRequest = frame;
    // A new request may be answered again, and the no-reply wait starts over from this send.
    m_answered = false;
    m_byteSinceRequest = false;
    m_noReplyTimer->start();
    if (m_allowMonitor)
        m_monitor->AppendTraffic(QCoreApplication::translate("kt22", "发送: ") + QStringLiteral("\r\n") + GetHEXString(frame));
    return true;
}

void RequestCycle::inform(const QString &text)
{
    m_messages->showMessage(text, QString(), MessageSink::Icon::None);
}

void RequestCycle::AppendMonitor(const QString &line)
{
    m_monitor->AppendMonitor(line);
}

void RequestCycle::setNoReplyMs(int ms)
{
    m_noReplyTimer->setInterval(ms);
}

int RequestCycle::noReplyMs() const
{
    return m_noReplyTimer->interval();
}

void RequestCycle::onNoReplyTimer()
{
    m_noReplyTimer->stop();
    // Nothing is awaited any more once the port is closed (or its device went away).
    if (m_pending == ScanRunning || m_byteSinceRequest || m_comm->DataLen() > 0 || !m_comm->PortOpen())
        return;
    // Set so the line is logged at most once per request.
    m_byteSinceRequest = true; // once per request
    if (m_allowMonitor)
        m_monitor->AppendTraffic(QCoreApplication::translate("kt22", NoReplyLine.toUtf8().constData()));
}

void RequestCycle::onComm()
{
    // Set before the scan test, so any byte, even during a scan, suppresses the no-reply line.
    m_byteSinceRequest = true;
    if (m_pending == ScanRunning)
        return;
    // Stopping and starting pushes the 300 ms wait back with each end-of-frame event, so
    // processing follows the last one.
    m_timer->stop();
    m_timer->start();
}

void RequestCycle::onReplyTimer()
{
    m_timer->stop();
    if (m_pending != ScanRunning)
        ProcessReply();
}

void RequestCycle::ProcessReply()
{
    if (m_pending == ScanRunning)
        return;
    // Whether anything was buffered is measured before the data is taken.
    const bool anything = m_comm->DataLen() > 0;
    m_recvFrame = m_comm->GetData();
    if (!anything)
        return; // nothing came (a second end of frame whose bytes the first wait took)
    m_byteSinceRequest = true;
    // Code and bytes are copied first, so the decoder, log and signals all see this reply even if
    // a decoder's message box lets another reply replace m_recvFrame.
    const int code = m_pending;
    const QByteArray reply = m_recvFrame; // a decoder's message box may let another reply in
    Verdict verdict = judge(m_lastRequest, reply);
    // One request, one answer: a further reply (a second module, late) is never decoded.
    if (verdict.drop == Drop::None && m_answered)
        verdict.drop = Drop::TwoReplies;
    const bool taken = verdict.drop == Drop::None;
    if (taken) {
        // Marked before decoding, so a reply that arrives while the decoder runs counts as
        // TwoReplies.
        m_answered = true;
        // A code without a decoder is still taken and reported as processed.
        if (const auto it = m_decoders.constFind(code); it != m_decoders.constEnd())
            (*it)(reply);
    }
    if (m_allowMonitor) {
        m_monitor->AppendTraffic(QCoreApplication::translate("kt22", "接收: ") + QStringLiteral("\r\n") + GetHEXString(reply));
        if (!taken)
            m_monitor->AppendMonitor(DropLine(verdict));
    }
    if (taken)
        emit replyProcessed(code, reply);
    else
        emit replyDropped(code, reply, int(verdict.drop));
}

#include "moc_requestcycle.cpp"
