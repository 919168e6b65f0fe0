#pragma once
// What a loop check or a calibration is asked to do (kt22ctl loopcheck, calibrate, line
// --loop-check), with every value already checked: the channels, the points in % of span, the
// tolerance in % of span, the settling time, where the readings come from and where the report goes.

#include "optiontable.h"

#include <QDate>
#include <QList>
#include <QString>

struct LoopCheckSettings
{
    static constexpr double DefaultTolerancePercent = 0.1;
    static constexpr int DefaultSettleMs = 500;
    static constexpr int DefaultMeterTimeoutMs = 10000;

    QList<int> channels{1, 2, 3, 4};
    QList<double> points{0, 25, 50, 75, 100};
    double tolerancePercent = DefaultTolerancePercent;
    int settleMs = DefaultSettleMs;
    // The user's own meter command line, run through /bin/sh -c; empty: readings are typed.
    QString meterCommand;
    int meterTimeoutMs = DefaultMeterTimeoutMs;
    QString htmlPath;
    QString csvPath;
    QString operatorName;
    // What the report names: the loop or tag, the customer and the site, and the reference
    // instrument with the date its own calibration is due.
    QString tag;
    QString customer;
    QString site;
    QString reference;
    QDate referenceDue;
    bool allowExpiredReference = false;
    bool leaveAtLastPoint = false;
    // line: the loop check of every module, and where its reports go.
    bool lineLoopCheck = false;
    QString reportDir;

    // Reads the options of `given` that belong to `command` ("loopcheck", "calibrate" or "line");
    // false, with what is wrong and what to try, when they do not make a loop check.
    bool read(const QString &command, const OptionTable::Given &given, OptionValue::Refusal &refusal);
};
