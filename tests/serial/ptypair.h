#pragma once
// A pseudo-terminal for tests and benchmarks: the master side stays here and plays the module, the
// slave side is what the tool opens as a serial port (linked as COMn in the ports folder). A new pair
// waits out a lock that another process may still hold on its number (ptylock.h).

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>

#include "../support/ptylock.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class PtyPair
{
public:
    PtyPair()
    {
        // Close-on-exec: a kt22ctl or simulator that the test starts must not keep the terminal alive
        // (and its number taken) after the test has closed it.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0)
            return;
        if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
            closeMaster();
            return;
        }
        const char *name = ::ptsname(m_master);
        m_slave = name ? QString::fromLocal8Bit(name) : QString();
        if (!m_slave.isEmpty())
            PtyLock::waitForOtherLockGone(m_slave);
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
    int m_master = -1;
    QString m_slave;
};
