#pragma once
// Waiting out another process's serial lock on a pseudo-terminal that a test has just been given.
//
// Qt Serial Port locks a device with a lock file (LCK..pts_N in the first usable lock folder) and
// removes it just after closing the device. A process that closes its end of a pseudo-terminal and
// is descheduled before removing the lock leaves, for that moment, a live lock on a device number
// that the kernel may already have handed to a test's new terminal (on a busy machine any process
// may be that other one: another test, another build's test run). The tool then rightly takes the
// port for one that another program holds. A test that has just made a terminal (a PtyPair, the
// simulator's line) waits here, bounded, until no live process's lock names it. A lock of a process
// that is gone is stale and Qt removes it itself.
//
// Header only: the benchmarks use the pseudo-terminal fixture without the test support library.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace PtyLock {

// The lock file name that Qt Serial Port uses for `device` (/dev/pts/4 gives LCK..pts_4).
inline QString lockFileName(const QString &device)
{
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    return QStringLiteral("LCK..") + name.replace(QLatin1Char('/'), QLatin1Char('_'));
}

// The folders where Qt Serial Port may keep its lock files.
constexpr const char *LockFolders[] = {"/var/lock", "/run/lock", "/tmp", "/var/tmp"};

// The process that lock file `lock` names, or 0 when it names none or cannot be read.
inline qint64 lockOwner(const QString &lock)
{
    QFile file(lock);
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed().toLongLong() : 0;
}

inline bool processGone(qint64 pid)
{
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Waits until no live process other than this one holds a lock on `device`, at most `timeoutMs`.
// True when none does (any more).
inline bool waitForOtherLockGone(const QString &device, int timeoutMs = 5000)
{
    const QString fileName = lockFileName(device);
    const QDeadlineTimer deadline(timeoutMs);
    bool free = true;
    for (const char *folder : LockFolders) {
        const QString lock = QLatin1String(folder) + QLatin1Char('/') + fileName;
        while (QFile::exists(lock)) {
            const qint64 pid = lockOwner(lock);
            if (pid <= 0 || pid == ::getpid() || processGone(pid))
                break;
            if (deadline.hasExpired()) {
                free = false;
                break;
            }
            ::usleep(10000);
        }
    }
    return free;
}

// The command line of process `pid` ("?" when it is gone or not readable).
inline QString commandLine(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    QByteArray text = file.readAll();
    text.replace('\0', ' ');
    return QString::fromLocal8Bit(text.trimmed());
}

// The parent of process `pid` (0 when unknown).
inline qint64 parentOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // pid (comm) state ppid …: comm may hold spaces and parentheses, so count from the last ')'.
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

// "pid 123 (cmdline), child of 45 (cmdline)".
inline QString describeProcess(qint64 pid)
{
    const qint64 parent = parentOf(pid);
    return QStringLiteral("pid %1 (%2), child of %3 (%4)").arg(pid).arg(commandLine(pid)).arg(parent).arg(commandLine(parent));
}

// Who holds `device` now, one line each: every process with a descriptor open on it (from
// /proc/<pid>/fd; only processes of this user are readable) and every lock file that names it with
// the process it names. For a test's log when a tool has found the device busy.
inline QStringList holders(const QString &device)
{
    QStringList lines;
    const QString canonical = QFileInfo(device).canonicalFilePath();
    const QString target = canonical.isEmpty() ? device : canonical;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : pids) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        if (!isPid)
            continue;
        const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
        const QStringList fds = QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : fds) {
            const QString linked = QFile::symLinkTarget(fdDir + QLatin1Char('/') + fd);
            const bool master = linked == QLatin1String("/dev/ptmx");
            if (linked != target && !master)
                continue;
            QString flags;
            QString index;
            QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd));
            if (info.open(QIODevice::ReadOnly)) {
                for (const QByteArray &line : info.readAll().split('\n')) {
                    if (line.startsWith("flags:"))
                        flags = QString::fromLatin1(line.mid(6).trimmed());
                    else if (line.startsWith("tty-index:"))
                        index = QString::fromLatin1(line.mid(10).trimmed());
                }
            }
            // A master names its terminal by number only: /dev/ptmx with tty-index N is /dev/pts/N.
            if (master && (index.isEmpty() || target != QLatin1String("/dev/pts/") + index))
                continue;
            lines.append(QStringLiteral("%1 open as fd %2 (flags %3) by %4")
                             .arg(master ? QStringLiteral("master side") : QStringLiteral("device"), fd, flags, describeProcess(pid)));
        }
    }
    const QString fileName = lockFileName(target);
    QStringList folders; // /var/lock is often a link to /run/lock: each folder once
    for (const char *folder : LockFolders) {
        const QString real = QFileInfo(QLatin1String(folder)).canonicalFilePath();
        if (real.isEmpty() || folders.contains(real))
            continue;
        folders.append(real);
        const QString lock = real + QLatin1Char('/') + fileName;
        if (!QFile::exists(lock))
            continue;
        const qint64 pid = lockOwner(lock);
        const bool alive = pid > 0 && !processGone(pid);
        lines.append(QStringLiteral("lock file %1 names %2").arg(lock, alive ? describeProcess(pid) : QStringLiteral("pid %1, gone").arg(pid)));
    }
    return lines;
}

} // namespace PtyLock
