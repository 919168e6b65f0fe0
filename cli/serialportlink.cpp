#include "serialportlink.h"

#include "serial/global.h"
#include "serial/linemode.h"
#include "serial/networkaddress.h"
#include "serial/networklayer.h"
#include "serial/portmap.h"
#include "serial/qtseriallayer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

namespace {

constexpr int ChunkSize = 1024;
// Time a whole frame may take to leave, on top of its time on the line.
constexpr int WriteSlackMs = 500;
// Port number under which a device given by path is kept in the layer.
constexpr int PathPortNumber = 1;

bool isCharacterDevice(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
#else
    Q_UNUSED(path);
    return true;
#endif
}

// Whether a character device is a terminal line (a serial port, a USB adapter, a pseudo-terminal),
// asked before the serial layer touches it: the null device or the random-number device is no
// serial port, and no lock file is made for it. The system's device list says it for most devices;
// those it does not list (pseudo-terminals) are asked directly, opened without becoming the
// controlling terminal and without waiting for a modem line.
bool isTerminalLine(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st {};
    const QByteArray encoded = QFile::encodeName(path);
    if (::stat(encoded.constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const QFileInfo subsystem(QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(major(st.st_rdev)).arg(minor(st.st_rdev)));
    if (subsystem.exists())
        return QFileInfo(subsystem.symLinkTarget()).fileName() == QLatin1String("tty");
    const int fd = ::open(encoded.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true; // busy or not permitted: the serial layer says which
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
#else
    Q_UNUSED(path);
    return true;
#endif
}

} // namespace

std::optional<PortChoice> PortChoice::parse(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    if (NetworkAddress::hasScheme(t)) {
        const auto address = NetworkAddress::parse(t);
        return address ? std::optional(ofDevice(address->text())) : std::nullopt;
    }
    // "COM3", "com3" or "3": a port number; anything else names a device.
    const QStringView digits = t.startsWith(QLatin1String("com"), Qt::CaseInsensitive) ? QStringView(t).mid(3) : QStringView(t);
    const bool numbered = !digits.isEmpty() && digits.size() <= 3
                          && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (numbered) {
        const int n = digits.toInt();
        if (n < 1 || n > PortMap::MaxPort)
            return std::nullopt;
        return ofNumber(n);
    }
    return ofDevice(t);
}

PortChoice PortChoice::ofNumber(int number)
{
    PortChoice c;
    c.m_number = number;
    return c;
}

PortChoice PortChoice::ofDevice(const QString &path)
{
    PortChoice c;
    c.m_path = path;
    return c;
}

QString PortChoice::name() const
{
    return m_number > 0 ? QStringLiteral("COM%1").arg(m_number) : m_path;
}

SerialPortLink::SerialPortLink()
    : m_layer(std::make_unique<QtSerialLayer>()), m_active(m_layer.get()), m_wake(std::make_unique<QTimer>())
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
    int parityCode = LineMode::ParityNone;
    switch (line.parity) {
    case Parity::None: parityCode = LineMode::ParityNone; break;
    case Parity::Odd: parityCode = LineMode::ParityOdd; break;
    case Parity::Even: parityCode = LineMode::ParityEven; break;
    }
    const int stopCode = line.stopBits == 2 ? LineMode::StopBits2 : LineMode::StopBits1;
    return parityCode | LineMode::DataBits8 | stopCode;
}

SerialPortLink::OpenError SerialPortLink::open(const PortChoice &choice, const Line &line)
{
    close();
    m_problem.clear();
    if (BaudToCode(line.baud) < 0)
        return OpenError::RateNotSupported;

    if (choice.number() > 0) {
        // The number is looked up once; the device it names now is the one opened.
        m_port = choice.number();
        m_device = PortMap::devicePath(m_port);
        if (m_device.isEmpty())
            return OpenError::NoSuchPort;
        if (NetworkAddress::hasScheme(m_device))
            return openNetwork(m_device, line);
        const QFileInfo info(m_device);
        if (!info.exists())
            return OpenError::NoSuchPort;
        m_device = info.canonicalFilePath();
        if (!isCharacterDevice(m_device))
            return OpenError::NotASerialDevice;
    } else {
        m_port = PathPortNumber;
        QString path = choice.path();
        if (NetworkAddress::hasScheme(path))
            return openNetwork(path, line);
        // A bare name is a device of /dev, as the serial library reads it.
        if (!path.contains(QLatin1Char('/')) && !QFileInfo::exists(path))
            path.prepend(QStringLiteral("/dev/"));
        const QFileInfo info(path);
        if (!info.exists()) {
            m_device = path;
            return OpenError::NoSuchPort;
        }
        m_device = info.canonicalFilePath();
        // Only a serial device is opened: never a file, a folder or a pipe that a path may name.
        if (!isCharacterDevice(m_device))
            return OpenError::NotASerialDevice;
    }

    if (!isTerminalLine(m_device))
        return OpenError::NotASerialDevice;
#ifdef Q_OS_UNIX
    // Held by another program: not opened at all, so its holder is not disturbed.
    m_problem = PortMap::busyReason(m_device);
    if (!m_problem.isEmpty())
        return OpenError::Busy;
    if (m_consoleWarning && PortMap::isConsole(m_device))
        m_consoleWarning(m_device);
#endif
    const int opened = m_layer->openDevice(m_port, m_device);
    if (opened == QtSerialLayer::Busy) {
        m_problem = QStringLiteral("busy: held by another program");
        return OpenError::Busy;
    }
    if (opened != 0)
        return OpenError::Refused;
    m_active = m_layer.get();
    m_isNetwork = false;
    m_open = true;
    const OpenError setup = setLine(line);
    if (setup != OpenError::None)
        close();
    return setup;
}

SerialPortLink::OpenError SerialPortLink::openNetwork(const QString &address, const Line &line)
{
    m_device = address;
    const auto parsed = NetworkAddress::parse(address);
    if (!parsed)
        return OpenError::NoSuchPort;
    if (!m_network)
        m_network = std::make_unique<NetworkSerialLayer>();
    m_active = m_network.get();
    m_isNetwork = true;
    // Waits in the event loop until the connection stands, fails or times out.
    if (m_network->openAddress(m_port, *parsed) != 0 || !m_network->waitConnected(m_port)) {
        m_problem = m_network->problem(m_port);
        m_network->close(m_port);
        return OpenError::NotConnected;
    }
    m_open = true;
    m_line = line;
    return OpenError::None;
}

QString SerialPortLink::problem() const
{
    if (!m_isNetwork)
        return m_problem;
    if (!m_problem.isEmpty() || !m_isNetwork || !m_network)
        return m_problem;
    return m_network->problem(m_port);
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
    if (m_layer->ioctl(m_port, code, lineMode(line)) != 0 || m_layer->flowCtrl(m_port, 0) != 0
        || m_layer->setDtr(m_port, 1) != 0 || m_layer->setRts(m_port, 1) != 0)
        return OpenError::SettingsRefused;
    m_line = line;
    // The longest frame of Modbus (256 bytes) must be able to leave.
    m_layer->setWriteTimeout(m_port, int(transmitMs(256)) + WriteSlackMs);
    return OpenError::None;
}

void SerialPortLink::close()
{
    if (m_open)
        m_active->close(m_port);
    m_open = false;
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
        const qint64 n = m_active->read(m_port, chunk, ChunkSize);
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
    if (!m_open || m_active->deviceLost(m_port))
        return false;
    return m_active->write(m_port, frame) == frame.size();
}

bool SerialPortLink::waitForBytes(QByteArray &buffer, qint64 deadline)
{
    if (!m_open)
        return false;
    for (;;) {
        if (readAvailable(buffer))
            return true;
        if (m_active->deviceLost(m_port))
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
