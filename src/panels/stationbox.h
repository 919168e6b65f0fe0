#pragma once
// The request cycle's station text from a station box of the form.

#include "request/requestcycle.h"

#include <QLineEdit>
#include <QPointer>

inline RequestCycle::StationSource stationBoxText(const QLineEdit *box)
{
    return [box = QPointer<const QLineEdit>(box)] { return box ? box->text() : QString(); };
}
