#include "appsettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStandardPaths>

namespace AppSettings {

QString filePath()
{
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base + QStringLiteral("/kt22/") + (exe.isEmpty() ? QStringLiteral("kt22") : exe)
        + QStringLiteral(".conf");
}

} // namespace AppSettings
