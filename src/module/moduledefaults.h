#pragma once
// Values that the tool and the module (and so the simulator) must agree on. The tool reads the
// guard values from its settings with these defaults; the simulator takes them as options.

#include <QtGlobal>

namespace ModuleDefaults {
// Written to the restart register to restart the module.
constexpr quint16 RestartGuard = 0x55AA;
// Written to the reset register within 2 s of power-up to reset the line settings.
constexpr quint16 ResetGuard = 0xAA55;
// How long after power-up (or restart) the module accepts the reset, in milliseconds.
constexpr int ResetWindowMs = 2000;
} // namespace ModuleDefaults
