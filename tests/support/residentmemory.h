#pragma once
// The resident memory of this process (VmRSS from /proc/self/status) in KiB, or -1 where the
// system does not tell it.

#include <QByteArray>
#include <QFile>

inline qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}
