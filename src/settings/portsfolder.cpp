#include "portsfolder.h"

#include <QStandardPaths>

QString PortsFolder::path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/kt22/ports");
}
