#pragma once
// The window's settings store is the one settings file of the tool, shared with kt22ctl:
// <config>/kt22/kt22.conf, whatever the executable is called (see codec/toolsettings.h).

#include "codec/toolsettings.h"

#include <QString>

namespace AppSettings {
inline QString filePath()
{
    return ToolSettings::filePath();
}

// `Language` in section `Config`: "en", or "zh" when absent or anything else.
inline QString language()
{
    return ToolSettings::read().language;
}
} // namespace AppSettings
