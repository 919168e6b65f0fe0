#include "filewrite.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

QString writeFileWhole(const QString &path, const QByteArray &bytes, FileSync sync)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // Each step is checked: a short write, a flush that fails (the bytes were only buffered) or a
    // sync the disk refuses leaves the target untouched.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (sync == FileSync::ToDisk && ::fsync(file.handle()) != 0) {
        const QString error = QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}
