#pragma once
// The tool's own folder among the user's configuration (<config>/kt22, config = $XDG_CONFIG_HOME,
// by default ~/.config): the settings file and the ports folder live in it. Not created here.

#include <QStandardPaths>
#include <QString>

namespace ToolFolder {

inline QString config()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/kt22");
}

} // namespace ToolFolder
