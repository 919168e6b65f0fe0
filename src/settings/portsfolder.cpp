/*
 * Gives the ports folder's path inside the tool's configuration folder; nothing is created.
 */
#include "portsfolder.h"

#include "toolfolder.h"

QString PortsFolder::path()
{
    return ToolFolder::config() + QStringLiteral("/ports");
}
