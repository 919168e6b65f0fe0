#pragma once
// The place of the per-user ports folder and the range of port numbers: all that the simulator
// needs to link itself where the tool looks (the mapping itself is PortMap's). QtCore only.

#include <QString>

namespace PortsFolder {

// Port numbers run from 1 to MaxPort (links COM1 … COM100).
constexpr int MaxPort = 100;

// <config>/kt22/ports (config = $XDG_CONFIG_HOME, by default ~/.config); not created here.
QString path();

} // namespace PortsFolder
