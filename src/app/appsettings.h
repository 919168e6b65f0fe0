#pragma once
// The per-user settings store: an INI file named after the executable in the program's folder
// under the user's configuration directory, e.g. $XDG_CONFIG_HOME/kt22/kt22.conf. The path is
// worked out on every call, so a test that points XDG_CONFIG_HOME elsewhere gets its own file.

#include <QString>

namespace AppSettings {
QString filePath();

// `Language` in section `Config`: the stored text, trimmed and in lower case; "zh" when absent.
QString language();
// `MonitorTimestamps` in section `Config`: on for "1", "true", "yes" or "on"; off otherwise and
// when absent.
bool monitorTimestamps();
}
