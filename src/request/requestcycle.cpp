#include "requestcycle.h"

#include "codec/crc16.h"
#include "codec/hextext.h"
#include "codec/number.h"
#include "messagesink.h"
#include "monitorsink.h"
#include "serial/ccomm.h"

#include <QTimer>
#include <QCoreApplication>

const QString RequestCycle::PortClosedText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "串口未打开!"));
const QString RequestCycle::BadStationText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "站地址应为0~255的整数，广播请用0"));
const QString RequestCycle::BadCommandText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "命令格式错误，未发送"));
const QString RequestCycle::NoReplyLine = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "接收: 无应答"));

bool RequestCycle::answers(const QByteArray &request, const QByteArray &reply)
{
    if (request.size() < 2 || reply.size() < 2)
        return false;
    const quint8 station = quint8(request[0]);
    const quint8 function = quint8(request[1]);
    if (station != 0 && quint8(reply[0]) != station)
        return false;
    return (quint8(reply[1]) & 0x7F) == function;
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
    m_noReplyTimer->setObjectName(QStringLiteral("noReplyTimer"));
    m_noReplyTimer->setSingleShot(true);
    m_noReplyTimer->setInterval(DefaultNoReplyMs);
    connect(m_noReplyTimer, &QTimer::timeout, this, &RequestCycle::onNoReplyTimer);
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
    if (!m_comm->SendData(frame))
        return false; // a write that failed is never logged as sent
    m_lastRequest = frame;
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
    m_byteSinceRequest = true; // once per request
    if (m_allowMonitor)
        m_monitor->AppendTraffic(QCoreApplication::translate("kt22", NoReplyLine.toUtf8().constData()));
}

void RequestCycle::onComm()
{
    m_byteSinceRequest = true;
    if (m_pending == ScanRunning)
        return;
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
    m_recvFrame = m_comm->GetData();
    if (m_recvFrame.size() < 2 || !CheckCRC(m_recvFrame, m_recvFrame.size())) {
        emit replyDropped(m_recvFrame);
        return;
    }
    m_byteSinceRequest = true;
    const int code = m_pending;
    const QByteArray reply = m_recvFrame; // a decoder's message box may let another reply in
    const bool taken = answers(m_lastRequest, reply);
    if (taken) {
        if (const auto it = m_decoders.constFind(code); it != m_decoders.constEnd())
            (*it)(reply);
    }
    if (m_allowMonitor)
        m_monitor->AppendTraffic(QCoreApplication::translate("kt22", "接收: ") + QStringLiteral("\r\n") + GetHEXString(reply));
    if (taken)
        emit replyProcessed(code, reply);
    else
        emit replyIgnored(code, reply);
}

#include "moc_requestcycle.cpp"
