#pragma once
// A profile that kt22ctl saved from a simulated module at factory settings, linked as COM`port`,
// for the tests that apply it or run the production line with it.

#include "ctl.h"
#include "simprocess.h"

#include <QString>

inline bool savePlainProfile(const QString &path, int port)
{
    SimProcess sim;
    if (!sim.start({QStringLiteral("--port"), QString::number(port)}))
        return false;
    return ctl(QStringLiteral("--port COM%1 save %2").arg(port).arg(path)).code == 0;
}
