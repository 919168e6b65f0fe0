#include "devicelink.h"

#include <QFile>
#include <QFileInfo>

DeviceLink::~DeviceLink()
{
    remove();
}

QString DeviceLink::create(const QString &linkPath, const QString &target, Existing existing)
{
    remove();
    const QFileInfo info(linkPath);
    if (info.isSymLink()) {
        // QFileInfo::exists() follows the link: false when the target is gone. A link to our own
        // target is stale as well: a killed simulator's terminal number was given to ours.
        const bool toOurTarget = info.symLinkTarget() == QFileInfo(target).absoluteFilePath();
        if (existing == Existing::ReplaceStaleLink && info.exists() && !toOurTarget) {
            return QStringLiteral("%1 already links to %2, which exists; remove the link if it is stale")
                .arg(linkPath, info.symLinkTarget());
        }
        if (!QFile::remove(linkPath))
            return QStringLiteral("cannot replace the link %1").arg(linkPath);
    } else if (info.exists()) {
        return QStringLiteral("%1 exists and is not a symbolic link; not overwritten").arg(linkPath);
    }
    if (!QFile::link(target, linkPath))
        return QStringLiteral("cannot create the link %1").arg(linkPath);
    m_path = linkPath;
    m_target = target;
    return QString();
}

void DeviceLink::remove()
{
    if (m_path.isEmpty())
        return;
    const QFileInfo info(m_path);
    if (info.isSymLink() && info.symLinkTarget() == QFileInfo(m_target).absoluteFilePath())
        QFile::remove(m_path);
    m_path.clear();
    m_target.clear();
}
