#pragma once
// kt22ctl of this build (KT22CTL_PATH, see buildpath.h), run to its end.

#include "buildpath.h"
#include "ctlrun.h"

#include <QString>
#include <QStringList>

inline CtlRun ctl(const QStringList &args)
{
    return runCtl(buildPath(KT22CTL_PATH), args);
}

// The arguments written as one line, split at its spaces ("--port COM3 info").
inline CtlRun ctl(const QString &line)
{
    return ctl(line.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}
