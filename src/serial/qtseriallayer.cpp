#include "qtseriallayer.h"
#include "linemode.h"

#include "global.h"
#include "platform/platform.h"
#include "portmap.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <cstring>


struct QtSerialLayer::Port : OpenPort
{
    std::unique_ptr<QSerialPort> serial;
    bool pty = false;
    QByteArray leftover; // collected before the device went away, not yet read
    qint64 discarded = 0; // thrown away because more than MaxPendingBytes were waiting
};

QtSerialLayer::QtSerialLayer() = default;
QtSerialLayer::~QtSerialLayer() = default;

int QtSerialLayer::open(int port)
{
    if (findPort(port))
        return AlreadyOpen;
    return openDevice(port, PortMap::devicePath(port));
}

int QtSerialLayer::openDevice(int port, const QString &path)
{
    if (findPort(port))
        return AlreadyOpen;
    if (path.isEmpty())
        return NoSuchPort;
#ifdef Q_OS_UNIX
    // The device itself: its lock file and the busy check go by its own name, not a link's.
    const QFileInfo info(path);
    if (!info.exists())
        return NoSuchPort;
    const QString device = info.canonicalFilePath();
    // Only a terminal line is opened: never a file, a folder, a pipe or the null device that a
    // path may name (and no lock file is made for one).
    if (!PortMap::isCharacterDevice(device) || !PortMap::isTerminalLine(device))
        return NotASerialDevice;
    // A port that another program holds is never touched: opening it here would take it over
    // (exclusive mode, line settings) under its holder.
    if (!PortMap::busyReason(device).isEmpty())
        return Busy;
#else
    const QString device = path;
#endif

    auto p = std::make_unique<Port>();
    p->serial = std::make_unique<QSerialPort>();
    QSerialPort *serial = p->serial.get();
    serial->setPortName(device);
    if (!serial->open(QIODevice::ReadWrite))
        return OpenRefused;
#ifdef Q_OS_UNIX
    p->pty = Platform::isPseudoTerminal(serial->handle());
#endif
    // Bytes that nobody read before (even before a close and reopen of a pseudo-terminal) belong to
    // no reply of ours.
    serial->clear(QSerialPort::Input);

    Port *raw = p.get();
    // Keep what waits unread bounded: QSerialPort itself would buffer everything the line brings.
    QObject::connect(serial, &QSerialPort::readyRead, serial, [raw] {
        const qint64 excess = raw->serial->bytesAvailable() - MaxPendingBytes;
        if (excess > 0)
            raw->discarded += qMax<qint64>(0, raw->serial->skip(excess));
    });
    QObject::connect(serial, &QSerialPort::errorOccurred, serial, [raw](QSerialPort::SerialPortError error) {
        if (raw->lost || !raw->serial->isOpen())
            return;
        bool gone = error == QSerialPort::ResourceError;
#ifdef Q_OS_UNIX
        // A hung-up terminal reads as end of file, which Qt reports as a read error, again and
        // again while the port stays open.
        if (!gone && (error == QSerialPort::ReadError || error == QSerialPort::WriteError))
            gone = Platform::terminalHungUp(raw->serial->handle());
#endif
        if (!gone)
            return;
        raw->lost = true;
        // Closed from the event loop, not from inside QSerialPort's own notification. Bytes that
        // came before the loss are kept for read().
        QMetaObject::invokeMethod(
            raw->serial.get(),
            [raw] {
                raw->leftover.append(raw->serial->readAll());
                raw->serial->close();
            },
            Qt::QueuedConnection);
    });

    add(port, std::move(p));
    return 0;
}

int QtSerialLayer::ioctl(int port, int baudCode, int mode)
{
    Port *p = find<Port>(port);
    if (!p || p->lost)
        return NotOpen;
    const qint32 rate = CodeToBaud(baudCode);
    if (rate <= 0 || (mode & ~LineMode::AllBits) != 0)
        return BadArgument;

    QSerialPort::Parity parity;
    switch (mode & LineMode::ParityMask) {
    case LineMode::ParityNone: parity = QSerialPort::NoParity; break;
    case LineMode::ParityOdd: parity = QSerialPort::OddParity; break;
    case LineMode::ParityEven: parity = QSerialPort::EvenParity; break;
    default: return BadArgument;
    }
    const auto dataBits = QSerialPort::DataBits(LineMode::dataBits(mode));
    const auto stopBits = LineMode::twoStopBits(mode) ? QSerialPort::TwoStop : QSerialPort::OneStop;

    QSerialPort *serial = p->serial.get();
    const bool ok = serial->setBaudRate(rate) && serial->setDataBits(dataBits) && serial->setStopBits(stopBits);
    const bool parityOk = serial->setParity(parity) || p->pty;
    serial->clearError();
    return ok && parityOk ? 0 : SettingRefused;
}

int QtSerialLayer::flowCtrl(int port, int mode)
{
    Port *p = find<Port>(port);
    if (!p || p->lost)
        return NotOpen;
    if (mode != 0)
        return BadArgument; // only "no flow control" is offered
    const bool ok = p->serial->setFlowControl(QSerialPort::NoFlowControl);
    p->serial->clearError();
    return ok ? 0 : SettingRefused;
}

int QtSerialLayer::setDtr(int port, int on)
{
    Port *p = find<Port>(port);
    if (!p || p->lost)
        return NotOpen;
    const bool ok = p->serial->setDataTerminalReady(on != 0) || p->pty;
    p->serial->clearError();
    return ok ? 0 : SettingRefused;
}

int QtSerialLayer::setRts(int port, int on)
{
    Port *p = find<Port>(port);
    if (!p || p->lost)
        return NotOpen;
    const bool ok = p->serial->setRequestToSend(on != 0) || p->pty;
    p->serial->clearError();
    return ok ? 0 : SettingRefused;
}

qint32 QtSerialLayer::baud(int port)
{
    Port *p = find<Port>(port);
    return p ? p->serial->baudRate() : NotOpen;
}

qint64 QtSerialLayer::write(int port, const QByteArray &bytes)
{
    Port *p = find<Port>(port);
    if (!p || p->lost || !p->serial->isOpen())
        return NotOpen;
    if (bytes.isEmpty())
        return 0;
    QSerialPort *serial = p->serial.get();
    const QDeadlineTimer deadline(p->writeTimeout);
    if (serial->write(bytes) != bytes.size()) {
        serial->clear(QSerialPort::Output);
        serial->clearError();
        return -1;
    }
    while (serial->bytesToWrite() > 0 && !p->lost) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !serial->waitForBytesWritten(int(left))) {
            if (serial->error() != QSerialPort::TimeoutError && serial->error() != QSerialPort::NoError)
                break;
            if (deadline.hasExpired())
                break;
        }
    }
    const qint64 pending = p->lost ? bytes.size() : serial->bytesToWrite();
    // What is still queued when the time is up is dropped, so that no stray tail goes out later.
    if (pending > 0 && serial->isOpen())
        serial->clear(QSerialPort::Output);
    serial->clearError();
    return p->lost ? -1 : bytes.size() - pending;
}

qint64 QtSerialLayer::read(int port, char *buffer, qint64 maxSize)
{
    Port *p = find<Port>(port);
    if (!p)
        return NotOpen;
    if (maxSize <= 0)
        return 0;
    if (!p->leftover.isEmpty()) {
        const qint64 n = qMin<qint64>(maxSize, p->leftover.size());
        std::memcpy(buffer, p->leftover.constData(), size_t(n));
        p->leftover.remove(0, n);
        return n;
    }
    if (!p->serial->isOpen())
        return NotOpen;
    return p->serial->read(buffer, maxSize);
}

qint64 QtSerialLayer::pendingBytes(int port) const
{
    Port *p = find<Port>(port);
    if (!p)
        return 0;
    return p->leftover.size() + (p->serial->isOpen() ? p->serial->bytesAvailable() : 0);
}

qint64 QtSerialLayer::discardedBytes(int port) const
{
    Port *p = find<Port>(port);
    return p ? p->discarded : 0;
}

bool QtSerialLayer::isPseudoTerminal(int port) const
{
    Port *p = find<Port>(port);
    return p && p->pty;
}
