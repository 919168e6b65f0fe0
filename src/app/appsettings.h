#pragma once
// The per-user settings store: an INI file named after the executable in the program's folder
// under the user's configuration directory, e.g. $XDG_CONFIG_HOME/kt22/kt22.conf. The path is
// worked out on every call, so a test that points XDG_CONFIG_HOME elsewhere gets its own file.

#include <QString>

namespace AppSettings {
QString filePath();
}
