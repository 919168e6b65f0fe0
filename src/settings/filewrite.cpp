#include "filewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Links followed on one path before it is taken for a loop (the kernel's bound).
constexpr int MaxLinks = 40;
// What the probe writes: enough to meet a full disk, little enough to cost nothing.
constexpr qsizetype ProbeBytes = 4096;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("no regular file");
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
        const QByteArray encoded = QFile::encodeName(next);
        struct stat entry = {};
        if (::lstat(encoded.constData(), &entry) != 0) {
            // Nothing there (yet): the file is new; what is still to come of the path is taken
            // as written. The write itself says why a folder on the way is missing.
            r.path = pending.isEmpty() ? next : joined(next, pending.join(QLatin1Char('/')));
            return r;
        }
        if (!S_ISLNK(entry.st_mode)) {
            current = next;
            continue;
        }
        if (++links > MaxLinks) {
            r.refusal = QStringLiteral("%1: too many levels of symbolic links").arg(path);
            return r;
        }
        struct stat folder = {};
        if (::stat(QFile::encodeName(current).constData(), &folder) == 0 && (folder.st_mode & S_ISVTX)
            && (folder.st_mode & S_IWOTH) && entry.st_uid != ::geteuid() && entry.st_uid != folder.st_uid) {
            r.refusal = QStringLiteral("%1 is a symbolic link of another user (uid %2) in the world-writable folder %3; "
                                       "it is not followed")
                            .arg(next)
                            .arg(entry.st_uid)
                            .arg(current);
            return r;
        }
        QByteArray target(qsizetype(entry.st_size > 0 ? entry.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(encoded.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size()) {
            r.refusal = QStringLiteral("cannot read the symbolic link %1").arg(next);
            return r;
        }
        target.truncate(n);
        const QString text = QFile::decodeName(target);
        if (text.startsWith(QLatin1Char('/')))
            current = QStringLiteral("/");
        pending = text.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
    }
    r.path = current;
    r.exists = true;
    struct stat file = {};
    if (::stat(QFile::encodeName(current).constData(), &file) != 0)
        r.refusal = QStringLiteral("cannot look at %1: %2").arg(current, systemError(errno));
    else if (!S_ISREG(file.st_mode))
        r.refusal = current == QFileInfo(path).absoluteFilePath()
                        ? QStringLiteral("not a regular file: %1 is %2").arg(path, kindOf(file.st_mode))
                        : QStringLiteral("not a regular file: %1 leads to %2, %3").arg(path, current, kindOf(file.st_mode));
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
    else if (::fsync(file.handle()) != 0)
        error = systemError(errno);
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
    const QByteArray finalName = QFile::encodeName(target.path);
    QTemporaryFile file(joined(parentOf(target.path), QStringLiteral(".%1.XXXXXX").arg(QFileInfo(target.path).fileName())));
    if (!file.open())
        return file.errorString();
    // The permissions of the file it replaces, or those a new file gets under the umask.
    mode_t mode = 0;
    struct stat old = {};
    if (::lstat(finalName.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(file.handle(), mode) != 0)
        return systemError(errno);
    // Each step is checked: a short write, a flush that fails (the bytes were only buffered) or a
    // sync the disk refuses leaves the target untouched (the temporary file goes with `file`).
    if (file.write(bytes) != bytes.size() || !file.flush())
        return file.errorString();
    if (sync == FileSync::ToDisk && ::fsync(file.handle()) != 0)
        return systemError(errno);
    if (::rename(QFile::encodeName(file.fileName()).constData(), finalName.constData()) != 0)
        return systemError(errno);
    file.setAutoRemove(false);
    return QString();
}
