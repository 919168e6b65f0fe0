#include "serialportlink.h"

#include <QFile>

#include "serial/global.h"
#include "serial/networkaddress.h"
#include "serial/portlayer.h"
#include "platform/platform.h"
#include "serial/portmap.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFile>
#include <QTimer>

namespace {

constexpr int ChunkSize = 1024;
// Time a whole frame may take to leave, on top of its time on the line.
constexpr int WriteSlackMs = 500;
// Port number under which a device given by path is kept in the layer.
constexpr int PathPortNumber = 1;

} // namespace

SerialPortLink::SerialPortLink()
    : m_ports(std::make_unique<PortLayer>()), m_wake(std::make_unique<QTimer>())
{
    m_wake->setSingleShot(true);
    m_wake->setTimerType(Qt::PreciseTimer);
    m_clock.start();
}

SerialPortLink::~SerialPortLink()
{
    close();
}

int SerialPortLink::lineMode(const Line &line)
{
    return LineMode::rtu(line.parity, line.stopBits);
}

SerialPortLink::OpenError SerialPortLink::open(const PortChoice &choice, const Line &line)
{
    close();
    m_problem.clear();
    if (BaudToCode(line.baud) < 0)
        return OpenError::RateNotSupported;

    QString target;
    if (choice.number() > 0) {
        // The number is looked up once; the device it names now is the one opened.
        m_port = choice.number();
        target = PortMap::devicePath(m_port);
        if (target.isEmpty()) {
            m_device.clear();
            return OpenError::NoSuchPort;
        }
    } else {
        m_port = PathPortNumber;
        target = choice.path();
        // A bare name is a device of /dev, as the serial library reads it.
        if (!NetworkAddress::hasScheme(target) && !target.contains(QLatin1Char('/')) && !QFileInfo::exists(target))
            target.prepend(QStringLiteral("/dev/"));
    }
    m_isNetwork = NetworkAddress::hasScheme(target);
    m_rtuOverTcp = false;
    if (m_isNetwork) {
        const auto address = NetworkAddress::parse(target);
        m_rtuOverTcp = address && address->kind == NetworkAddress::Kind::RtuOverTcp;
    }
    const QString canonical = m_isNetwork ? QString() : QFileInfo(target).canonicalFilePath();
    m_device = canonical.isEmpty() ? target : canonical;

#ifdef Q_OS_UNIX
    // A console is opened only because the user named it, and said so first; one that another
    // program holds is refused untouched, without the warning.
    if (!m_isNetwork && m_consoleWarning && PortMap::isConsole(m_device)) {
        m_problem = PortMap::busyReason(m_device);
        if (!m_problem.isEmpty())
            return OpenError::Busy;
        m_consoleWarning(m_device);
    }
#endif
    const int opened = m_ports->openTarget(m_port, m_device);
    switch (opened) {
    case 0:
        break;
    case PortTableLayer::NoSuchPort:
        return OpenError::NoSuchPort;
    case PortTableLayer::NotASerialDevice:
        return OpenError::NotASerialDevice;
    case PortTableLayer::Busy:
#ifdef Q_OS_UNIX
        m_problem = PortMap::busyReason(m_device);
#endif
        if (m_problem.isEmpty())
            m_problem = describe(OpenError::Busy);
        return OpenError::Busy;
    default:
        return OpenError::Refused;
    }
    m_open = true;
    if (m_isNetwork) {
        // Waits in the event loop until the connection stands, fails or times out.
        if (!m_ports->network().waitConnected(m_port)) {
            m_problem = m_ports->network().problem(m_port);
            close();
            return OpenError::NotConnected;
        }
        // The gateway's line settings are its own.
        m_line = line;
        return OpenError::None;
    }
    const OpenError setup = setLine(line);
    if (setup != OpenError::None)
        close();
    m_bufferingMs = latencyTimerMs(m_device);
    return setup;
}

int SerialPortLink::latencyTimerMs(const QString &device)
{
    // /sys/class/tty/ttyUSB0/device/latency_timer: the usb-serial drivers that have such a timer
    // show it there (1 in low-latency mode, often 16 by default).
    const QString name = QFileInfo(device).fileName();
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return 0;
    QFile file(QStringLiteral("/sys/class/tty/%1/device/latency_timer").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    bool ok = false;
    const int ms = QString::fromLatin1(file.read(16)).trimmed().toInt(&ok);
    return ok && ms >= 0 && ms <= 1000 ? ms : 0;
}

QString SerialPortLink::problem() const
{
    if (!m_problem.isEmpty() || !m_isNetwork || !m_open)
        return m_problem;
    return m_ports->network().problem(m_port);
}

SerialPortLink::OpenError SerialPortLink::setLine(const Line &line)
{
    const int code = BaudToCode(line.baud);
    if (code < 0)
        return OpenError::RateNotSupported;
    if (!m_open)
        return OpenError::Refused;
    if (m_isNetwork) {
        // The gateway's line settings are its own.
        m_line = line;
        return OpenError::None;
    }
    if (m_ports->ioctl(m_port, code, lineMode(line)) != 0 || m_ports->flowCtrl(m_port, 0) != 0
        || m_ports->setDtr(m_port, 1) != 0 || m_ports->setRts(m_port, 1) != 0)
        return OpenError::SettingsRefused;
    m_line = line;
    // The longest frame of Modbus (256 bytes) must be able to leave.
    m_ports->setWriteTimeout(m_port, int(transmitMs(256)) + WriteSlackMs);
    return OpenError::None;
}

void SerialPortLink::close()
{
    if (m_open)
        m_ports->close(m_port);
    m_open = false;
}

bool SerialPortLink::carriesParity() const
{
#ifdef Q_OS_LINUX
    // The slaves of the pseudo-terminal multiplexer (/dev/pts/N) have majors 136 … 143.
    if (const auto device = m_isNetwork ? std::nullopt : Platform::characterDevice(m_device)) {
        if (device->major >= 136 && device->major <= 143)
            return false;
    }
#endif
    return true;
}

QString SerialPortLink::describe(OpenError error)
{
    switch (error) {
    case OpenError::None:
        return QStringLiteral("opened");
    case OpenError::NoSuchPort:
        return QStringLiteral("no such port");
    case OpenError::NotASerialDevice:
        return QStringLiteral("not a serial port");
    case OpenError::Refused:
        return QStringLiteral("busy or not permitted");
    case OpenError::Busy:
        return QStringLiteral("busy: held by another program");
    case OpenError::RateNotSupported:
        return QStringLiteral("rate not supported by the PC side");
    case OpenError::SettingsRefused:
        return QStringLiteral("line settings refused");
    case OpenError::NotConnected:
        return QStringLiteral("not connected");
    }
    return QString();
}

qint64 SerialPortLink::now() const
{
    return m_clock.elapsed();
}

bool SerialPortLink::readAvailable(QByteArray &buffer)
{
    char chunk[ChunkSize];
    bool any = false;
    for (;;) {
        const qint64 n = m_ports->read(m_port, chunk, ChunkSize);
        if (n <= 0)
            break;
        buffer.append(chunk, n);
        any = true;
    }
    return any;
}

void SerialPortLink::discardInput()
{
    if (!m_open)
        return;
    // Lets the port pick up what the system holds for it, then throws it all away.
    QCoreApplication::processEvents();
    QByteArray stale;
    readAvailable(stale);
}

bool SerialPortLink::write(const QByteArray &frame)
{
    if (!m_open || m_ports->deviceLost(m_port))
        return false;
    return m_ports->write(m_port, frame) == frame.size();
}

bool SerialPortLink::waitForBytes(QByteArray &buffer, qint64 deadline)
{
    if (!m_open)
        return false;
    for (;;) {
        if (readAvailable(buffer))
            return true;
        if (m_ports->deviceLost(m_port))
            return false;
        const qint64 left = deadline - now();
        if (left <= 0) {
            // What the system has received already counts: it may have come in time while this
            // process was not running. Taken in without waiting.
            QCoreApplication::processEvents();
            readAvailable(buffer);
            return true;
        }
        // Sleeps until the port has news or the deadline's timer fires.
        m_wake->start(int(qMin<qint64>(left, 60000)));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        m_wake->stop();
    }
}

double SerialPortLink::transmitMs(int bytes) const
{
    const int bits = 1 + 8 + (m_line.parity == Parity::None ? 0 : 1) + (m_line.stopBits == 2 ? 2 : 1);
    return double(bytes) * bits * 1000.0 / double(qMax(1, m_line.baud));
}
