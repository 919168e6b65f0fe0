#pragma once
// How a port is named. A port number's name is "COM" and a decimal number from 1 to MaxPort without
// leading zeros, so that no two names give the same port: "COM7", never "COM07". The ports folder's
// links, the ExcludePorts setting, the window's port list and the command line's --port all go by
// this one rule (PortChoice reads a user's text by it). QtCore only, with the ports folder's place.

#include "portsfolder.h"

#include <QString>
#include <QStringView>

namespace PortName {

constexpr int MaxPort = PortsFolder::MaxPort;
inline constexpr QLatin1String Prefix("COM");

// "COM7" for 7.
QString of(int number);

// The number that `name` gives, or -1 for any other text ("COM07", "COM0", "COM101", "COM 1").
// With Qt::CaseInsensitive "com7" gives 7 too (what a user types); a link name must be exact.
int numberOf(QStringView name, Qt::CaseSensitivity cs = Qt::CaseSensitive);

} // namespace PortName
