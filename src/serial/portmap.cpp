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

#include "networkaddress.h"
#include "portsfolder.h"

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

QString PortMap::portsDirectory()
{
    return PortsFolder::path();
}

int PortMap::numberOfName(const QString &name)
{
    // "COM" and a decimal number without leading zeros, so that no two names give the same port.
    static const QRegularExpression pattern(QStringLiteral("^COM([1-9][0-9]{0,2})$"));
    const auto match = pattern.match(name);
    if (!match.hasMatch())
        return -1;
    const int number = match.captured(1).toInt();
    return number <= MaxPort ? number : -1;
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

#else

namespace {

bool isCharacterDevice(const QString &path)
{
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The target of a link exactly as written (QFileInfo makes it an absolute path).
QString linkText(const QString &path)
{
    char buffer[512];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return n > 0 && size_t(n) < sizeof buffer ? QFile::decodeName(QByteArray(buffer, n)) : QString();
}

} // namespace

QList<PortMap::Entry> PortMap::mapPorts(const QString &directory, const QStringList &systemDevices)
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
        const int number = numberOfName(name);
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
        out.append({number, device});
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
    return mapPorts(portsDirectory(), systemDevices());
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
