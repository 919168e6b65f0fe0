#pragma once
// A pseudo-terminal for tests and benchmarks: the master side stays here and plays the module, the
// slave side is what the tool opens as a serial port (linked as COMn in the ports folder).

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class PtyPair
{
public:
    PtyPair()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0)
            return;
        if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
            closeMaster();
            return;
        }
        const char *name = ::ptsname(m_master);
        m_slave = name ? QString::fromLocal8Bit(name) : QString();
        if (!m_slave.isEmpty())
            waitForOtherLockGone();
    }
    ~PtyPair() { closeMaster(); }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master >= 0 && !m_slave.isEmpty(); }
    int master() const { return m_master; }
    QString slavePath() const { return m_slave; }

    // Links the slave as COM<number> in `directory`.
    bool linkAs(const QString &directory, int number) const
    {
        return QFile::link(m_slave, directory + QStringLiteral("/COM%1").arg(number));
    }

    // Writes all of `bytes` from the master side.
    bool write(const QByteArray &bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // Reads from the master side until `count` bytes have come or `timeoutMs` has passed.
    QByteArray read(qsizetype count, int timeoutMs) const
    {
        QByteArray out;
        QDeadlineTimer deadline(timeoutMs);
        char buffer[4096];
        while (out.size() < count) {
            pollfd pfd{m_master, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, int(qMax<qint64>(0, deadline.remainingTime())));
            if (ready <= 0 || !(pfd.revents & POLLIN))
                break;
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            out.append(buffer, n);
        }
        return out;
    }

    // The speed that the slave side has set, as a termios speed constant (B9600 …).
    speed_t slaveSpeed() const
    {
        termios tio{};
        if (::tcgetattr(m_master, &tio) != 0)
            return speed_t(-1);
        return ::cfgetospeed(&tio);
    }

    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    // Qt Serial Port locks a device with a lock file (LCK..pts_N in the first usable lock folder) and
    // removes it just after closing the device. A process that closes its end of a pseudo-terminal
    // and is descheduled before removing the lock leaves, for that moment, a live lock on a device
    // number that the kernel may already have given to this new pair: the tool then rightly takes
    // the port for one that another program holds. Waits (bounded) until no live process's lock
    // names this slave. A lock of a process that is gone is stale and Qt removes it itself.
    void waitForOtherLockGone() const
    {
        QString name = m_slave;
        name.remove(0, name.indexOf(QLatin1String("/dev/")) == 0 ? 5 : 0).replace(QLatin1Char('/'), QLatin1Char('_'));
        const QString fileName = QStringLiteral("/LCK..") + name;
        const QDeadlineTimer deadline(5000);
        for (const char *folder : {"/var/lock", "/run/lock", "/tmp", "/var/tmp"}) {
            QFile lock(QLatin1String(folder) + fileName);
            while (!deadline.hasExpired() && lock.open(QIODevice::ReadOnly)) {
                const qint64 pid = lock.readLine().trimmed().toLongLong();
                lock.close();
                if (pid <= 0 || pid == ::getpid() || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
                    break;
                ::usleep(10000);
            }
        }
    }

    int m_master = -1;
    QString m_slave;
};
