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
#include <QFile>
#include <QString>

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

// Waits until no live process other than this one holds a lock on `device`, at most `timeoutMs`.
// True when none does (any more).
inline bool waitForOtherLockGone(const QString &device, int timeoutMs = 5000)
{
    const QString fileName = lockFileName(device);
    const QDeadlineTimer deadline(timeoutMs);
    bool free = true;
    for (const char *folder : {"/var/lock", "/run/lock", "/tmp", "/var/tmp"}) {
        QFile lock(QLatin1String(folder) + QLatin1Char('/') + fileName);
        while (lock.open(QIODevice::ReadOnly)) {
            const qint64 pid = lock.readLine().trimmed().toLongLong();
            lock.close();
            if (pid <= 0 || pid == ::getpid() || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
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

} // namespace PtyLock
