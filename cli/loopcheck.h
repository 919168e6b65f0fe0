#pragma once
// The record of a loop check: per channel and point what was driven, what was expected and what
// was measured, and the verdicts; the report (a self-contained HTML page with an SVG plot per
// channel, and a CSV) is written from it.

#include "panels/outputconversions.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

struct LoopPoint
{
    enum class Verdict { Pass, Fail, NotMeasured };

    double percent = 0.0;  // of span
    quint16 raw = 0;       // the register value written
    double expected = 0.0; // in the record's unit: the value of `raw`
    std::optional<double> measured;
    double errorPercent = 0.0; // (measured - expected) in % of span
    Verdict verdict = Verdict::NotMeasured;
    bool reached = false; // the check came to this point (measured, or skipped by the operator)
};

struct LoopChannel
{
    int channel = 1;
    QList<LoopPoint> points;

    // FAIL when a point failed; PASS only when every point was measured and passed; else
    // NotMeasured.
    LoopPoint::Verdict verdict() const;
    // PASS, FAIL, INCOMPLETE (a point of it not measured) or "not measured" (the check never came
    // to the channel).
    QString verdictText() const;
    bool started() const;
    // The error of largest size among the measured points; nothing when none was measured.
    std::optional<double> worstErrorPercent() const;
};

struct LoopCheckRecord
{
    QString identifier;
    int station = 0;
    QString port;
    QString lineSettings; // "9600 8N1"
    QString toolVersion;
    QDateTime time;
    QString operatorName;
    QString meter; // the command, or "typed by the operator"
    double tolerancePercent = 0.1;
    int settleMs = 0;
    OutputUnit unit = OutputUnit::Milliamperes;
    QList<LoopChannel> channels;
    QString outputsAfter; // what became of the outputs afterwards
    QString abortReason;  // why the check ended early; empty when it ran to the end
    int interruptSignal = 0; // the signal that ended it (SIGINT, SIGTERM, SIGHUP); 0: none

    double span() const;
    bool passed() const; // every point of every channel measured and within tolerance
    QString verdictText() const; // PASS, FAIL, INCOMPLETE, or INTERRUPTED when a signal ended it
};

namespace LoopReport {

QString verdictName(LoopPoint::Verdict verdict);
// Text for HTML: & < > " ' as entities, control characters as visible escapes.
QString htmlEscape(const QString &text);
// The plot of one channel: error in % of span against the point, with the tolerance band.
QString svgPlot(const LoopChannel &channel, double tolerancePercent);
QString html(const LoopCheckRecord &record);
// One row per point, a header first.
QString csv(const LoopCheckRecord &record);

} // namespace LoopReport
