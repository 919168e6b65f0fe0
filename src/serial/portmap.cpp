#include "portmap.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>
#include <optional>

#include "settings/toolsettings.h"
#include "networkaddress.h"
#include "platform/platform.h"
#include "settings/portname.h"
#include "settings/portsfolder.h"

QString PortMap::portsDirectory()
{
    return PortsFolder::path();
}

bool PortMap::matchesAny(const QString &device, int number, const QStringList &patterns)
{
    for (const QString &raw : patterns) {
        const QString pattern = raw.trimmed();
        if (pattern.isEmpty())
            continue;
        if (const int n = PortName::numberOf(pattern); n > 0) {
            if (n == number)
                return true;
            continue;
        }
        // Path wildcards: * and ? stay within one folder of the path.
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
        if (re.match(device).hasMatch())
            return true;
        // A pattern may name the device through a link (/dev/serial/by-id/…).
        const QString canonical = QFileInfo(pattern).canonicalFilePath();
        if (!canonical.isEmpty() && canonical == device)
            return true;
    }
    return false;
}

#ifdef Q_OS_WIN

QString PortMap::devicePath(int number)
{
    if (number < 1 || number > MaxPort)
        return QString();
    return QStringLiteral("COM%1").arg(number);
}

QList<PortMap::Entry> PortMap::entries()
{
    QList<Entry> out;
    for (int n = 1; n <= MaxPort; ++n)
        out.append({n, devicePath(n)});
    return out;
}

bool PortMap::isCharacterDevice(const QString &path)
{
    return !path.isEmpty();
}

bool PortMap::isTerminalLine(const QString &path)
{
    return !path.isEmpty();
}

#else

namespace {

using Platform::characterDevice;

// The target of a link exactly as written (QFileInfo makes it an absolute path).
QString linkText(const QString &path)
{
    return Platform::linkText(path).value_or(QString());
}

// A path with its links resolved; the path itself when it does not exist.
QString resolved(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// The first line of a small file, or nothing.
QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

// The pid that a lock file names: the text form that serial programs write (the pid, padded with
// spaces, and a line feed; or the pid as the first line, as QLockFile does). 0 when none is readable.
qint64 lockOwner(const QString &path)
{
    const QByteArray text = readSmallFile(path);
    const QByteArray first = text.left(text.indexOf('\n') < 0 ? text.size() : text.indexOf('\n')).trimmed();
    bool ok = false;
    const qint64 pid = first.toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

} // namespace

bool PortMap::isCharacterDevice(const QString &path)
{
    return characterDevice(path).has_value();
}

bool PortMap::isTerminalLine(const QString &path)
{
    const auto device = characterDevice(path);
    if (!device)
        return false;
    const QFileInfo subsystem(QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(device->major).arg(device->minor));
    if (subsystem.exists())
        return QFileInfo(subsystem.symLinkTarget()).fileName() == QLatin1String("tty");
    // Not to be opened (busy or not permitted): the open that follows says which.
    return Platform::opensAsTerminal(path).value_or(true);
}

PortMap::SystemFiles PortMap::SystemFiles::standard()
{
    const QString root = qEnvironmentVariable("KT22_SYSTEM_ROOT");
    SystemFiles f;
    f.activeConsoles = root + QStringLiteral("/sys/class/tty/console/active");
    f.consoles = root + QStringLiteral("/proc/consoles");
    for (const char *dir : {"/var/lock", "/run/lock", "/var/spool/locks", "/var/spool/uucp", "/tmp"})
        f.lockDirs.append(root + QLatin1String(dir));
    return f;
}

QStringList PortMap::consoleDevices(const SystemFiles &files)
{
    // /sys/class/tty/console/active: the names on one line ("tty0 ttyS0"); /proc/consoles: one
    // console a line, its name first ("ttyS0  -W- (EC p a)  4:64").
    QStringList names = QString::fromLocal8Bit(readSmallFile(files.activeConsoles)).simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList lines = QString::fromLocal8Bit(readSmallFile(files.consoles)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QString name = line.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        if (!name.isEmpty())
            names.append(name);
    }
    QStringList out;
    for (const QString &name : std::as_const(names)) {
        // Only a plain device name; nothing that climbs out of the device folder.
        if (name.contains(QLatin1String("..")))
            continue;
        const QString device = resolved(files.deviceDir + QLatin1Char('/') + name);
        if (!out.contains(device))
            out.append(device);
    }
    return out;
}

bool PortMap::isVirtualConsole(const QString &device)
{
    // By name: /dev/console, /dev/tty and /dev/tty followed by digits alone. Every opened port
    // asks this, so it is plain code rather than a pattern that must be compiled first.
    if (device == QLatin1String("/dev/console"))
        return true;
    static const QLatin1String ttyPrefix("/dev/tty");
    if (device.startsWith(ttyPrefix)
        && std::all_of(device.cbegin() + ttyPrefix.size(), device.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return true;
    const auto number = characterDevice(device);
    if (!number)
        return false;
    // Major 4, minors 0 … 63: the virtual consoles; major 5, minors 0 and 1: /dev/tty and /dev/console.
    const unsigned int devMajor = number->major;
    const unsigned int devMinor = number->minor;
    return (devMajor == 4 && devMinor < 64) || (devMajor == 5 && devMinor <= 1);
}

bool PortMap::isConsole(const QString &device, const QStringList &consoles)
{
    return isVirtualConsole(device) || consoles.contains(resolved(device));
}

bool PortMap::isConsole(const QString &device)
{
    return isConsole(device, consoleDevices());
}

QString PortMap::busyReason(const QString &device, const SystemFiles &files)
{
    const QString path = resolved(device);
    if (path.isEmpty() || NetworkAddress::hasScheme(path))
        return QString();
    // Lock files: LCK.. and the device's name below /dev, with '/' made '_' (LCK..pts_3); the
    // plain file name too (LCK..ttyUSB0).
    QStringList names;
    const QString deviceDir = files.deviceDir + QLatin1Char('/');
    if (path.startsWith(deviceDir))
        names.append(path.mid(deviceDir.size()).replace(QLatin1Char('/'), QLatin1Char('_')));
    const QString base = QFileInfo(path).fileName();
    if (!names.contains(base))
        names.append(base);
    for (const QString &dir : files.lockDirs) {
        for (const QString &name : std::as_const(names)) {
            const QString lock = dir + QStringLiteral("/LCK..") + name;
            if (!QFileInfo::exists(lock))
                continue;
            const qint64 pid = lockOwner(lock);
            // A lock file whose owner is gone is stale; one that names nobody is taken as held.
            if (pid == 0)
                return QStringLiteral("busy: locked by %1").arg(lock);
            if (Platform::processAlive(pid))
                return pid == Platform::processId() ? QStringLiteral("busy: open in this program")
                                                    : QStringLiteral("busy: held by process %1 (%2)").arg(pid).arg(lock);
        }
    }
    // Held exclusively: another program opened it with TIOCEXCL. An open by anyone else is refused
    // with EBUSY (not for the super-user, who then reads the flag).
    if (!isCharacterDevice(path))
        return QString();
    return Platform::deviceHold(path) != Platform::DeviceHold::NotHeld ? QStringLiteral("busy: held by another program") : QString();
}

QStringList PortMap::excludedSetting()
{
    return ToolSettings::read().excludePorts;
}

QList<PortMap::Entry> PortMap::mapPorts(const QString &directory, const QStringList &systemDevices,
                                        const QStringList &consoles, const QStringList &leftOut)
{
    QList<Entry> out;
    QSet<QString> linkedDevices;
    QSet<int> linkedNumbers;

    const QDir dir(directory);
    const QString dirPath = QFileInfo(directory).canonicalFilePath();
    // System: dangling links are listed only with it.
    const QStringList names = dir.exists()
        ? dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot)
        : QStringList();
    for (const QString &name : names) {
        const int number = PortName::numberOf(name);
        if (number < 0)
            continue;
        const QFileInfo link(dir.filePath(name));
        if (!link.isSymLink())
            continue;
        // The number is the user's even when the link leads nowhere now (an adapter unplugged):
        // no system device takes it meanwhile.
        linkedNumbers.insert(number);
        // A network port: the link's text is the address of a serial device server.
        if (const auto address = NetworkAddress::parse(linkText(link.filePath()))) {
            out.append({number, address->text()});
            continue;
        }
        // A link to another entry of this folder (or to itself) would give one device two numbers.
        if (QFileInfo(QFileInfo(link.symLinkTarget()).absolutePath()).canonicalFilePath() == dirPath)
            continue;
        // Follows the whole chain; a dangling link or a loop leaves no existing device behind.
        if (!link.exists())
            continue;
        const QString device = link.canonicalFilePath();
        if (!isCharacterDevice(device))
            continue;
        out.append({number, device, isConsole(device, consoles)});
        linkedDevices.insert(device);
    }

    QStringList devices = systemDevices;
    devices.sort();
    devices.removeDuplicates();
    int next = 1;
    for (const QString &path : devices) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        const QString device = canonical.isEmpty() ? path : canonical;
        if (linkedDevices.contains(device))
            continue;
        // Never a Modbus line: the system's consoles, and what the user left out.
        if (isConsole(device, consoles) || matchesAny(device, 0, leftOut))
            continue;
        while (next <= MaxPort && linkedNumbers.contains(next))
            ++next;
        if (next > MaxPort)
            break;
        out.append({next, device});
        linkedDevices.insert(device); // two system names of one device get one number
        ++next;
    }

    std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) { return a.number < b.number; });
    return out;
}

QStringList PortMap::systemDevices()
{
    // Asking the system takes tens of milliseconds, and a port scan asks for each of its hundred
    // numbers: one answer serves for a second.
    // Tests and demonstrations confine the map to the links of the ports folder, so that nothing
    // they do reaches a serial device of the machine (an onboard port may be a console).
    if (qEnvironmentVariableIntValue("KT22_ONLY_LINKED_PORTS") == 1)
        return {};
    static QMutex mutex;
    static QStringList cached;
    static QDeadlineTimer fresh; // expired
    const QMutexLocker lock(&mutex);
    if (fresh.hasExpired()) {
        cached.clear();
        const auto ports = QSerialPortInfo::availablePorts();
        for (const QSerialPortInfo &info : ports)
            cached.append(info.systemLocation());
        fresh.setRemainingTime(SystemListLifetimeMs);
    }
    return cached;
}

QList<PortMap::Entry> PortMap::entries()
{
    return mapPorts(portsDirectory(), systemDevices(), consoleDevices(), excludedSetting());
}

QString PortMap::devicePath(int number)
{
    if (number < 1 || number > MaxPort)
        return QString();
    const auto all = entries();
    for (const Entry &entry : all) {
        if (entry.number == number)
            return entry.device;
    }
    return QString();
}

#endif
