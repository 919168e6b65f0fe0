#pragma once
// A disk that fills up, for tests of what is written when it does: a small tmpfs mounted on a
// temporary folder (where the test may mount one: as root, with the right to mount), unmounted and
// removed at the end. Where none can be had, reason() says why and the test skips.

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes = 64 * 1024);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Fills the disk with a file until nothing more fits; false when it could not.
    bool fill();
    // Removes the fill, so that there is room again.
    bool makeRoom();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};

// Skips the test (with the reason) where no small disk can be had.
#define SMALLDISK_OR_SKIP(disk)                                                                      \
    do {                                                                                             \
        if (!(disk).isMounted())                                                                     \
            QSKIP(qPrintable(QStringLiteral("no full disk to test with: %1").arg((disk).reason()))); \
    } while (false)
