/*
 * Answers Modbus requests from local TCP connections out of every registered module model. Each
 * accepted socket gets its own framer, buffer and silence timer, held by the socket's signal
 * handlers. RTU over TCP passes framed, CRC-checked requests to the models and writes their
 * replies unchanged, optionally twice. Modbus TCP cuts whole MBAP requests from the buffer and
 * hands them to the models through appendCrc. It then wraps each reply, minus its last two bytes,
 * in the request's header with a new length.
 */
#include "netslave.h"

#include "codec/crc16.h"
#include "modulemodel.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <memory>

NetSlave::NetSlave(ModuleModel *model, Kind kind, QObject *parent)
    : QObject(parent), m_models{model}, m_kind(kind)
{
    connect(&m_server, &QTcpServer::newConnection, this, &NetSlave::accept);
}

QString NetSlave::listen(quint16 port)
{
    if (!m_server.listen(QHostAddress::LocalHost, port))
        return QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(m_server.errorString());
    return QString();
}

QString NetSlave::address() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_kind == Kind::ModbusTcp ? "tcp" : "rtu+tcp").arg(port());
}

void NetSlave::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Shared with the lambdas, which live as long as the socket; the framer serves only RTU
        // over TCP, the buffer only Modbus TCP.
        auto framer = std::make_shared<RtuFramer>();
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // RTU over TCP: bytes that form no request are given up after a pause, as on the line.
        auto *silence = new QTimer(socket);
        silence->setSingleShot(true);
        silence->setInterval(SilenceMs);
        connect(silence, &QTimer::timeout, socket, [framer] { framer->flush(); });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, framer, buffer, silence] {
            serve(socket, framer.get(), buffer.get());
            // Each read restarts the pause while bytes are pending, so leftovers are flushed only
            // after SilenceMs with no new data.
            if (framer->hasPending())
                silence->start();
            else
                silence->stop();
        });
    }
}

void NetSlave::serve(QTcpSocket *socket, RtuFramer *framer, QByteArray *buffer)
{
    const QByteArray bytes = socket->readAll();
    // A peer that sends and never reads gets no endless queue of replies.
    if (socket->bytesToWrite() > MaxQueuedBytes) {
        socket->abort();
        return;
    }
    if (m_kind == Kind::RtuOverTcp) {
        // Garbage stays in the framer until it reaches the longest frame and is thrown away.
        for (const QByteArray &frame : framer->feed(bytes)) {
            if (!CheckCRC(frame, frame.size()))
                continue;
            // Each model that replies writes, so two models answering the same address both reply.
            for (ModuleModel *model : std::as_const(m_models)) {
                if (const auto reply = model->handle(frame))
                    sendRtu(socket, *reply);
            }
        }
        return;
    }
    buffer->append(bytes);
    // Seven bytes: the six-byte MBAP header (transaction, protocol, length) plus the unit id.
    while (buffer->size() >= 7) {
        const quint16 protocol = qFromBigEndian<quint16>(buffer->constData() + 2);
        const quint16 length = qFromBigEndian<quint16>(buffer->constData() + 4);
        // Length counts the unit id and PDU; a read request of unit, function and four bytes gives
        // 6.
        if (protocol != 0 || length < 2 || length > 254) { // not Modbus TCP: a server hangs up
            socket->abort();
            return;
        }
        if (buffer->size() < 6 + length)
            return;
        const QByteArray header = buffer->left(4);
        const QByteArray unitAndPdu = buffer->mid(6, length);
        buffer->remove(0, 6 + length);
        for (ModuleModel *model : std::as_const(m_models)) {
            const auto reply = model->handle(appendCrc(unitAndPdu));
            if (!reply)
                continue;
            // Example: a 9-byte reply gives a 7-byte body and length bytes 00 07.
            const QByteArray replyBody = reply->left(reply->size() - 2);
            QByteArray adu = header;
            adu.append(char(replyBody.size() >> 8));
            adu.append(char(replyBody.size() & 0xFF));
            adu.append(replyBody);
            socket->write(adu);
        }
    }
}

void NetSlave::sendRtu(QTcpSocket *socket, const QByteArray &reply)
{
    socket->write(reply);
    if (!m_replyTwice)
        return;
    if (m_twiceAfterMs <= 0) {
        socket->write(reply);
        return;
    }
    // Skips the delayed copy if the socket is gone or no longer connected.
    QPointer<QTcpSocket> peer(socket);
    QTimer::singleShot(m_twiceAfterMs, Qt::PreciseTimer, socket, [peer, reply] {
        if (peer && peer->state() == QAbstractSocket::ConnectedState)
            peer->write(reply);
    });
}

#include "moc_netslave.cpp"
