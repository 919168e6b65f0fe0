/*
 * Mounts a size-limited tmpfs over a temporary folder so that tests can meet a full disk; this
 * needs root. m_mounted guards every later step, and m_reason tells why the mount failed. fill()
 * writes a filler file until writes fail, and makeRoom() deletes it again.
 */
#include "smalldisk.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace {
const char FillName[] = ".fill";
}

SmallDisk::SmallDisk(qint64 bytes)
{
    if (!m_dir.isValid()) {
        m_reason = QStringLiteral("no temporary folder: %1").arg(m_dir.errorString());
        return;
    }
    const QByteArray target = QFile::encodeName(m_dir.path());
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("kt22-test", target.constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.constData()) != 0) {
        m_reason = QStringLiteral("cannot mount a tmpfs on %1 (%2); the test needs to run as root")
                       .arg(m_dir.path(), QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
}

SmallDisk::~SmallDisk()
{
    // Detached, so that a file a failed test left open never keeps the mount.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

bool SmallDisk::fill()
{
    if (!m_mounted)
        return false;
    QFile file(filePath(QLatin1String(FillName)));
    // Unbuffered, so each write reaches the filesystem and its failure shows in its return value.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray block(512, 'x');
    // Until the disk refuses a byte: the last pages are filled byte by byte.
    while (file.write(block) == block.size()) {
    }
    while (file.write("x", 1) == 1) {
    }
    return true;
}

bool SmallDisk::makeRoom()
{
    // False when no filler file exists, for example when fill() never ran.
    return QFile::remove(filePath(QLatin1String(FillName)));
}
