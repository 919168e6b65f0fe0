#include "filewrite.h"

#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

namespace {

// Links followed on one path before it is taken for a loop (the kernel's bound).
constexpr int MaxLinks = 40;
// What the probe writes: enough to meet a full disk, little enough to cost nothing.
constexpr qsizetype ProbeBytes = 4096;

QString kindOf(Platform::FileKind kind)
{
    switch (kind) {
    case Platform::FileKind::Folder:
        return QStringLiteral("a folder");
    case Platform::FileKind::CharacterDevice:
        return QStringLiteral("a character device");
    case Platform::FileKind::BlockDevice:
        return QStringLiteral("a block device");
    case Platform::FileKind::Fifo:
        return QStringLiteral("a FIFO");
    case Platform::FileKind::Socket:
        return QStringLiteral("a socket");
    default:
        return QStringLiteral("no regular file");
    }
}

QString joined(const QString &folder, const QString &name)
{
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

} // namespace

FileTarget::Resolved FileTarget::resolve(const QString &path)
{
    Resolved r;
    if (path.isEmpty()) {
        r.refusal = QStringLiteral("no file name");
        return r;
    }
    // Each part of the path in turn, as the kernel walks it, so that a link anywhere on the way
    // (a folder that is a stranger's link in /tmp too) meets the rule.
    QStringList pending = QFileInfo(path).absoluteFilePath().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current = QStringLiteral("/");
    int links = 0;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (name == QLatin1String("."))
            continue;
        if (name == QLatin1String("..")) {
            current = parentOf(current);
            continue;
        }
        const QString next = joined(current, name);
        const std::optional<Platform::FileEntry> entry = Platform::fileEntry(next, false);
        if (!entry) {
            // Nothing there (yet): the file is new; what is still to come of the path is taken
            // as written. The write itself says why a folder on the way is missing.
            r.path = pending.isEmpty() ? next : joined(next, pending.join(QLatin1Char('/')));
            return r;
        }
        if (entry->kind != Platform::FileKind::Link) {
            current = next;
            continue;
        }
        if (++links > MaxLinks) {
            r.refusal = QStringLiteral("%1: too many levels of symbolic links").arg(path);
            return r;
        }
        const std::optional<Platform::FileEntry> folder = Platform::fileEntry(current, true);
        if (folder && folder->stickyShared && entry->owner != Platform::effectiveUserId() && entry->owner != folder->owner) {
            r.refusal = QStringLiteral("%1 is a symbolic link of another user (uid %2) in the world-writable folder %3; "
                                       "it is not followed")
                            .arg(next)
                            .arg(entry->owner)
                            .arg(current);
            return r;
        }
        const std::optional<QString> target = Platform::linkText(next);
        if (!target) {
            r.refusal = QStringLiteral("cannot read the symbolic link %1").arg(next);
            return r;
        }
        const QString &text = *target;
        if (text.startsWith(QLatin1Char('/')))
            current = QStringLiteral("/");
        pending = text.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    r.path = current;
    r.exists = true;
    int error = 0;
    const std::optional<Platform::FileEntry> file = Platform::fileEntry(current, true, &error);
    if (!file)
        r.refusal = QStringLiteral("cannot look at %1: %2").arg(current, Platform::errorText(error));
    else if (file->kind != Platform::FileKind::Regular)
        r.refusal = current == QFileInfo(path).absoluteFilePath()
                        ? QStringLiteral("not a regular file: %1 is %2").arg(path, kindOf(file->kind))
                        : QStringLiteral("not a regular file: %1 leads to %2, %3").arg(path, current, kindOf(file->kind));
    return r;
}

QString FileTarget::probe(const QString &path)
{
    const Resolved target = resolve(path);
    if (!target.refusal.isEmpty())
        return target.refusal;
    const QString folder = parentOf(target.path);
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("the folder %1 does not exist").arg(folder);
    QTemporaryFile file(joined(folder, QStringLiteral(".%1.probe-XXXXXX").arg(QFileInfo(target.path).fileName())));
    if (!file.open())
        return file.errorString();
    const QByteArray bytes(ProbeBytes, '\0');
    QString error;
    if (file.write(bytes) != bytes.size() || !file.flush())
        error = file.errorString();
    else
        error = Platform::syncToDisk(file.handle());
    file.close();
    file.remove();
    return error;
}

QString writeFileWhole(const QString &path, const QByteArray &bytes, FileSync sync)
{
    // The links are followed here, once, by the rule; the file is then written at the place they
    // lead to. A temporary file beside it takes that name by rename(2), which replaces whatever is
    // there by then and never follows a link put in its place meanwhile (in a sticky folder it
    // cannot replace another user's link at all). A file the system opened by that name itself
    // would follow such a link, so nothing here opens the target.
    const FileTarget::Resolved target = FileTarget::resolve(path);
    if (!target.refusal.isEmpty())
        return target.refusal;
    QTemporaryFile file(joined(parentOf(target.path), QStringLiteral(".%1.XXXXXX").arg(QFileInfo(target.path).fileName())));
    if (!file.open())
        return file.errorString();
    // The permissions of the file it replaces, or those a new file gets under the umask.
    const std::optional<Platform::FileEntry> old = Platform::fileEntry(target.path, false);
    const int permissions = old && old->kind == Platform::FileKind::Regular ? old->permissions : Platform::newFilePermissions();
    if (const QString error = Platform::setPermissions(file.handle(), permissions); !error.isEmpty())
        return error;
    // Each step is checked: a short write, a flush that fails (the bytes were only buffered) or a
    // sync the disk refuses leaves the target untouched (the temporary file goes with `file`).
    if (file.write(bytes) != bytes.size() || !file.flush())
        return file.errorString();
    if (sync == FileSync::ToDisk) {
        if (const QString error = Platform::syncToDisk(file.handle()); !error.isEmpty())
            return error;
    }
    if (const QString error = Platform::replaceFile(file.fileName(), target.path); !error.isEmpty())
        return error;
    file.setAutoRemove(false);
    return QString();
}
