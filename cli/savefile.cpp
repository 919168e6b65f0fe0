// save never replaces a profile silently: an existing file is refused (before anything is sent)
// unless --force is given, and then the old one is kept beside it as FILE.bak.

#include "ctlrunner.h"

#include "platform/platform.h"
#include "settings/filewrite.h"

#include <QFile>
#include <QFileInfo>

namespace {

// A profile is a few kilobytes; anything far larger is no profile worth a copy in memory.
constexpr qint64 MaxKeptBytes = 16 * 1024 * 1024;

// A name that leads to a file. A link of the user's own that leads nowhere yet is a new file, written
// where the link leads, as for every other output (the rule for output paths still refuses a
// stranger's link).
bool present(const QString &path)
{
    return QFileInfo::exists(path);
}

// Where the old profile is kept: beside the file the path leads to, so that a link of the user's own
// stays the link it was and the file it names keeps its old bytes as FILE.bak.
QString backupOf(const QString &file)
{
    return file + QStringLiteral(".bak");
}

// The backup's name as the user is told it: as given for a plain file, the file's own for a link.
QString shownBackup(const QString &path, const FileTarget::Resolved &target)
{
    return backupOf(target.path == QFileInfo(path).absoluteFilePath() ? path : target.path);
}

} // namespace

ExitCode CtlRunner::prepareRun()
{
    if (m_inv.action == Invocation::Action::Save && m_inv.stations.isEmpty() && present(m_session.profilePath) && !m_inv.force)
        return fail(ExitCode::Usage, QStringLiteral("%1 exists; save does not replace it").arg(m_session.profilePath),
                    QStringLiteral("give --force to replace it (the old one is kept as %1), or choose another name; nothing was sent")
                        .arg(shownBackup(m_session.profilePath, FileTarget::resolve(m_session.profilePath))));
    return openRecords();
}

ExitCode CtlRunner::keepOldProfile(const QString &path)
{
    // The file the path leads to is the one replaced (writeFileWhole follows the links by the same
    // rule), so its old bytes are the ones kept, beside it.
    const FileTarget::Resolved target = FileTarget::resolve(path);
    if (!target.refusal.isEmpty())
        return fail(ExitCode::NotWritten, QStringLiteral("refused the profile %1: %2").arg(path, target.refusal),
                    QStringLiteral("give the path of a regular file of yours"));
    if (!target.exists)
        return ExitCode::Success;
    const QString old = target.path;
    const QString backup = backupOf(old);
    if (!m_inv.force)
        return fail(ExitCode::NotWritten, QStringLiteral("%1 exists; save does not replace it").arg(path),
                    QStringLiteral("give --force to replace it (the old one is kept as %1), or choose another name")
                        .arg(shownBackup(path, target)));
    // The old file becomes FILE.bak by a second name for the same bytes (no room on the disk is
    // needed), given under a temporary name first and then moved over an older FILE.bak in one
    // step. The new profile then takes FILE's place whole, and FILE.bak keeps the old bytes.
    const QFileInfo backupInfo(backup);
    if ((backupInfo.exists() || backupInfo.isSymLink()) && (!backupInfo.isFile() || backupInfo.isSymLink()))
        return fail(ExitCode::NotWritten, QStringLiteral("%1 is not a regular file; the old profile cannot be kept there").arg(backup),
                    QStringLiteral("move it away; %1 is as it was").arg(path));
    const QString staging = backup + QStringLiteral(".%1").arg(Platform::processId());
    QFile::remove(staging);
    if (!Platform::hardLink(old, staging)) {
        // A file system without hard links: a copy, synced.
        QFile oldFile(old);
        if (!oldFile.open(QIODevice::ReadOnly) || oldFile.size() > MaxKeptBytes)
            return fail(ExitCode::NotWritten,
                        QStringLiteral("cannot keep the old %1: %2")
                            .arg(old, oldFile.size() > MaxKeptBytes ? QStringLiteral("it is too large") : oldFile.errorString()),
                        QStringLiteral("move it away yourself; nothing was changed"));
        if (const QString error = writeFileWhole(backup, oldFile.readAll()); !error.isEmpty())
            return fail(ExitCode::NotWritten, QStringLiteral("cannot keep the old profile as %1: %2").arg(backup, error),
                        QStringLiteral("free space on the disk; %1 is as it was").arg(path));
        return ExitCode::Success;
    }
    const QString error = Platform::replaceFile(staging, backup);
    const bool moved = error.isEmpty();
    // Where FILE.bak already was a name of the same file, rename leaves both names as they are.
    QFile::remove(staging);
    if (!moved) {
        return fail(ExitCode::NotWritten, QStringLiteral("cannot keep the old profile as %1: %2").arg(backup, error),
                    QStringLiteral("%1 is as it was").arg(path));
    }
    return ExitCode::Success;
}
