#pragma once
// Settings that the window and the command-line tool share, kept in the per-user settings file
// <config>/kt22/kt22.conf (an INI file; config = $XDG_CONFIG_HOME, by default ~/.config, on Windows
// the user's AppData\Local folder).
// Values that are absent or not valid fall back to the defaults the module firmware expects.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace ToolSettings {
// The settings file; worked out on every call.
QString filePath();
// Section "Module", key "RestartGuard": the value written to restart the module.
quint16 restartGuard();
// Section "Module", key "ResetGuard": the value written to reset the line settings.
quint16 resetGuard();
// Reads a 16-bit value given as decimal ("21930") or hexadecimal with 0x ("0x55AA").
std::optional<quint16> parseGuard(const QString &text);
} // namespace ToolSettings
