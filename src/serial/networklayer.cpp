/*
 * Keeps one Port record per port number in the table of its base class (add, find, findPort).
 * openAddress creates the record and its socket, and wires the socket's signals to lambdas that
 * mark the record connected, mark it lost with a reason, or move incoming bytes into received. It
 * then queues start(), so the connection begins from the event loop. write starts the connection
 * if needed and, for Modbus TCP, wraps each frame in MBAP and tells the reader which id to await;
 * read drains received. The line-setting calls only check the port and record the rate. Once
 * lose() has marked a port lost, write refuses it and read gives NotOpen after the buffered bytes
 * are gone.
 */
#include "networklayer.h"

#include "global.h"
#include "mbap.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <cstring>

// One open port: its address, socket, connection state, the reason it was lost, and the RTU bytes
// waiting to be read.
struct NetworkSerialLayer::Port : OpenPort
{
    NetworkAddress address;
    std::unique_ptr<QTcpSocket> socket;
    QTimer connectTimer;
    bool connected = false;
    QString problem;
    // Stays 9600 until ioctl changes it. It only answers baud().
    qint32 baud = 9600;
    // Incremented before each Modbus TCP write, so the first id is 1. As a quint16 it wraps from
    // 65535 to 0.
    quint16 transaction = 0;
    Mbap::ReplyReader reader;
    QByteArray received; // RTU bytes not yet read
    bool started = false;

    // The connection is set up from the event loop, or at once when it is needed: a port that is
    // opened and closed again at once (to list it) makes no connection.
    void start()
    {
        // started prevents a second connectToHost. A lost port is never started again.
        if (started || lost)
            return;
        started = true;
        connectTimer.start(ConnectTimeoutMs);
        socket->connectToHost(address.host, address.port);
    }

    void lose(const QString &why)
    {
        // The first reason is kept; errors that follow, such as the one from the abort, do not
        // overwrite it.
        if (lost)
            return;
        lost = true;
        problem = why;
        connectTimer.stop();
        // Not from inside the socket's own notification.
        QMetaObject::invokeMethod(socket.get(), [s = socket.get()] { s->abort(); }, Qt::QueuedConnection);
    }
};

namespace {
QString socketProblem(const NetworkAddress &a, QAbstractSocket::SocketError error, const QString &text)
{
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("the host %1 is not known").arg(a.host);
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("%1 refused the connection").arg(a.text());
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("%1 closed the connection").arg(a.text());
    default:
        return QStringLiteral("%1: %2").arg(a.text(), text);
    }
}
} // namespace

NetworkSerialLayer::NetworkSerialLayer(TargetFn targets) : m_targets(targets) {}
NetworkSerialLayer::~NetworkSerialLayer() = default;

int NetworkSerialLayer::open(int port)
{
    if (findPort(port))
        return AlreadyOpen;
    // Without a target function, or with a target that does not parse as an address, the result is
    // NoSuchPort.
    const auto address = m_targets ? NetworkAddress::parse(m_targets(port)) : std::nullopt;
    return address ? openAddress(port, *address) : NoSuchPort;
}

int NetworkSerialLayer::openAddress(int port, const NetworkAddress &address)
{
    if (findPort(port))
        return AlreadyOpen;
    auto p = std::make_unique<Port>();
    p->address = address;
    p->socket = std::make_unique<QTcpSocket>();
    // The lambdas capture this raw pointer. They are connected with the socket as context, and the
    // socket lives and dies with its Port.
    Port *raw = p.get();
    QTcpSocket *s = p->socket.get();
    // LowDelayOption turns off Nagle's algorithm, so short frames are sent at once.
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    p->connectTimer.setSingleShot(true);
    QObject::connect(&p->connectTimer, &QTimer::timeout, s, [raw] {
        raw->lose(QStringLiteral("%1 did not answer within %2 s").arg(raw->address.text()).arg(ConnectTimeoutMs / 1000));
    });
    QObject::connect(s, &QTcpSocket::connected, s, [raw] {
        raw->connected = true;
        raw->connectTimer.stop();
    });
    QObject::connect(s, &QTcpSocket::errorOccurred, s, [raw](QAbstractSocket::SocketError error) {
        raw->lose(socketProblem(raw->address, error, raw->socket->errorString()));
    });
    QObject::connect(s, &QTcpSocket::readyRead, s, [raw] {
        if (raw->lost)
            return;
        const QByteArray bytes = raw->socket->readAll();
        if (raw->address.kind == NetworkAddress::Kind::RtuOverTcp) {
            raw->received.append(bytes);
        } else {
            const auto r = raw->reader.feed(bytes);
            for (const QByteArray &frame : r.frames)
                raw->received.append(frame);
            if (!r.garbage.isEmpty())
                raw->lose(QStringLiteral("%1: %2").arg(raw->address.text(), r.garbage));
        }
        // Beyond MaxPendingBytes, the oldest unread bytes are dropped first.
        const qint64 excess = raw->received.size() - MaxPendingBytes;
        if (excess > 0)
            raw->received.remove(0, excess);
    });
    QMetaObject::invokeMethod(s, [raw] { raw->start(); }, Qt::QueuedConnection);
    add(port, std::move(p));
    return 0;
}

bool NetworkSerialLayer::waitConnected(int port)
{
    Port *p = find<Port>(port);
    if (!p)
        return false;
    p->start();
    // Blocks in the event loop. Once started, the 3 s connect timer makes the port either
    // connected or lost.
    while (!p->connected && !p->lost)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return p->connected && !p->lost;
}

bool NetworkSerialLayer::isConnected(int port) const
{
    Port *p = find<Port>(port);
    return p && p->connected && !p->lost;
}

QString NetworkSerialLayer::problem(int port) const
{
    Port *p = find<Port>(port);
    return p ? p->problem : QString();
}

int NetworkSerialLayer::ioctl(int port, int baudCode, int mode)
{
    Q_UNUSED(mode); // the gateway's line settings are its own
    Port *p = find<Port>(port);
    if (!p || p->lost)
        return NotOpen;
    const qint32 rate = CodeToBaud(baudCode);
    if (rate <= 0)
        return BadArgument;
    p->baud = rate;
    return 0;
}

int NetworkSerialLayer::flowCtrl(int port, int mode)
{
    Port *p = find<Port>(port);
    if (!p || p->lost)
        return NotOpen;
    // Only flow control off (0) is accepted.
    return mode == 0 ? 0 : BadArgument;
}

int NetworkSerialLayer::setDtr(int port, int on)
{
    Q_UNUSED(on);
    Port *p = find<Port>(port);
    return p && !p->lost ? 0 : NotOpen;
}

int NetworkSerialLayer::setRts(int port, int on)
{
    Q_UNUSED(on);
    Port *p = find<Port>(port);
    return p && !p->lost ? 0 : NotOpen;
}

qint32 NetworkSerialLayer::baud(int port)
{
    Port *p = find<Port>(port);
    // A lost port still reports its stored rate.
    return p ? p->baud : NotOpen;
}

qint64 NetworkSerialLayer::write(int port, const QByteArray &bytes)
{
    Port *p = find<Port>(port);
    if (!p || p->lost)
        return NotOpen;
    if (bytes.isEmpty())
        return 0;
    p->start();
    QByteArray out = bytes;
    if (p->address.kind == NetworkAddress::Kind::ModbusTcp) {
        const quint16 id = ++p->transaction;
        out = Mbap::request(bytes, id);
        if (out.isEmpty())
            return -1; // not a whole RTU frame: nothing to put in a Modbus TCP request
        p->reader.expect(id);
    }
    // Queued while the connection is still being set up; sent by the event loop.
    return p->socket->write(out) == out.size() ? bytes.size() : -1;
}

qint64 NetworkSerialLayer::read(int port, char *buffer, qint64 maxSize)
{
    Port *p = find<Port>(port);
    if (!p)
        return NotOpen;
    if (maxSize <= 0 || p->received.isEmpty())
        return p->lost ? NotOpen : 0;
    const qint64 n = qMin<qint64>(maxSize, p->received.size());
    std::memcpy(buffer, p->received.constData(), size_t(n));
    p->received.remove(0, n);
    return n;
}
