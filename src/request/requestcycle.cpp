#include "requestcycle.h"

#include "codec/crc16.h"
#include "codec/hextext.h"
#include "codec/number.h"
#include "messagesink.h"
#include "monitor.h"
#include "serial/ccomm.h"

#include <QLineEdit>
#include <QTimer>
#include <QCoreApplication>

const QString RequestCycle::PortClosedText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "串口未打开!"));
const QString RequestCycle::BadStationText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "站地址应为0~255的整数，广播请用0"));
const QString RequestCycle::BadCommandText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "命令格式错误，未发送"));

RequestCycle::RequestCycle(cComm *comm, QTimer *replyTimer, Monitor *monitor, MessageSink *messages,
                           QLineEdit *stationBox, QObject *parent)
    : QObject(parent)
    , m_comm(comm)
    , m_timer(replyTimer)
    , m_monitor(monitor)
    , m_messages(messages)
    , m_stationBox(stationBox)
{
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
    const auto station = parseWholeNumber(m_stationBox->text(), 0, 255);
    if (!station)
        return std::nullopt;
    return HexByte(*station);
}

bool RequestCycle::sendRequest(const QString &fragment)
{
    const auto station = stationText();
    if (!station) {
        refuse(BadStationText);
        return false;
    }
    return SendCommand(*station + fragment);
}

bool RequestCycle::SendCommand(const QString &text)
{
    const auto body = GetByteArrForHexString(text, QLatin1Char(' '));
    if (!body) {
        refuse(BadCommandText);
        return false;
    }
    const QByteArray frame = appendCrc(*body);
    if (!m_comm->PortOpen()) {
        m_messages->showMessage(PortClosedText, QString(), MessageSink::Icon::Information);
        return false;
    }
    if (!m_comm->SendData(frame))
        return false; // a write that failed is never logged as sent
    if (m_allowMonitor)
        m_monitor->AppendTraffic(QCoreApplication::translate("kt22", "发送: ") + QStringLiteral("\r\n") + GetHEXString(frame));
    return true;
}

void RequestCycle::refuse(const QString &text)
{
    m_messages->showMessage(text, QString(), MessageSink::Icon::None);
}

void RequestCycle::inform(const QString &text)
{
    m_messages->showMessage(text, QString(), MessageSink::Icon::None);
}

void RequestCycle::AppendMonitor(const QString &line)
{
    m_monitor->AppendMonitor(line);
}

void RequestCycle::onComm()
{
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
    if (m_recvFrame.size() < 2)
        return;
    if (!CheckCRC(m_recvFrame, m_recvFrame.size()))
        return;
    const int code = m_pending;
    const QByteArray reply = m_recvFrame; // a decoder's message box may let another reply in
    if (const auto it = m_decoders.constFind(code); it != m_decoders.constEnd())
        (*it)(reply);
    if (m_allowMonitor)
        m_monitor->AppendTraffic(QCoreApplication::translate("kt22", "接收: ") + QStringLiteral("\r\n") + GetHEXString(reply));
    emit replyProcessed(code, reply);
}
