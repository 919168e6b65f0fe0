/*
 * Decides from a file's entry alone whether a named file may be read, and writes size bounds as
 * the text its refusals carry.
 */
#include "readablefile.h"

#include <QFileInfo>

QString ReadableFile::sizeText(qint64 bytes)
{
    constexpr qint64 KiB = 1024;
    // The largest whole unit is used: 1048576 gives "1 MiB", 524288 gives "512 KiB" and 1000 gives
    // "1000 bytes"; zero or a negative count always stays in bytes.
    if (bytes > 0 && bytes % (KiB * KiB) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (KiB * KiB));
    if (bytes > 0 && bytes % KiB == 0)
        return QStringLiteral("%1 KiB").arg(bytes / KiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

ReadableFile::Check ReadableFile::check(const QString &path, qint64 maxBytes)
{
    Check result;
    // QFileInfo follows links and only looks at the entry (stat), never opens it.
    const QFileInfo info(path);
    result.exists = info.exists();
    if (!result.exists)
        return result;
    if (!info.isFile())
        result.refusal = QStringLiteral("not a regular file");
    else if (info.size() > maxBytes)
        result.refusal = QStringLiteral("larger than %1").arg(sizeText(maxBytes));
    return result;
}
