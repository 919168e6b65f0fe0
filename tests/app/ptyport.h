#pragma once
// A pseudo-terminal that a test links as COMn in the ports folder: the window sees it as a serial
// port; the master side stays open here so that the slave can be opened. A new terminal waits out a
// lock that another process may still hold on its number (ptylock.h).

#include <QFile>
#include <QFileInfo>
#include <QString>

#include "../support/ptylock.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

class PtyPort
{
public:
    PtyPort()
    {
        // Close-on-exec: a kt22ctl or simulator that the test starts must not keep the terminal alive
        // (and its number taken) after the test has closed it.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0) {
            if (const char *name = ::ptsname(m_master))
                m_slave = QFileInfo(QString::fromLocal8Bit(name)).canonicalFilePath();
            if (!m_slave.isEmpty())
                PtyLock::waitForOtherLockGone(m_slave);
        }
    }
    ~PtyPort()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    PtyPort(const PtyPort &) = delete;
    PtyPort &operator=(const PtyPort &) = delete;

    bool isValid() const { return m_master >= 0 && !m_slave.isEmpty(); }
    int master() const { return m_master; }
    // The other end goes away, as when an adapter is unplugged.
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }
    QString slavePath() const { return m_slave; }

    // Links the slave as COM<number> in `portsDir`; returns the link's path ("" on failure).
    QString linkAs(const QString &portsDir, int number) const
    {
        const QString link = portsDir + QStringLiteral("/COM%1").arg(number);
        return QFile::link(m_slave, link) ? link : QString();
    }

private:
    int m_master = -1;
    QString m_slave;
};
