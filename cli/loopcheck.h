#pragma once
// The record of a loop check: per channel and point what was driven, what was expected and what
// was measured, and the verdicts; the report (a self-contained HTML page with an SVG plot per
// channel, and a CSV) is written from it.

#include "module/outputconversions.h"

#include <QDate>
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
    QString reportNumber;
    bool numberFromStore = false; // handed out by the record store; else the time of the run
    QString tag;      // the loop or tag the module drives
    QString customer;
    QString site;
    QString reference;      // the reference instrument: maker, model, serial number
    QDate referenceDue;     // when its own calibration is due; invalid when not given
    bool referenceExpired = false; // used past its due date (--allow-expired-reference)
    // A calibration: the loop check as found, the adjustment of the full-scale trim, the loop
    // check as left.
    struct Adjustment
    {
        int trimBefore = 0;
        int trimAfter = 0;
        bool trimKept = false; // the new trim stayed on the module
        // Full scale at the trim before and at the new trim, as the adjustment read it (one
        // channel, its points at 100 % in that order).
        QList<LoopChannel> readings;
    };
    std::optional<Adjustment> adjustment;
    // A calibration's channels as found, before the adjustment; `channels` are then as left.
    QList<LoopChannel> asFound;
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
// A number with `decimals` decimals and its sign (`+` when `plus`); a value that rounds to zero is
// shown without a sign.
QString signedNumber(double value, int decimals, bool plus = true);
// Text for HTML: & < > " ' as entities, control characters as visible escapes.
QString htmlEscape(const QString &text);
// The plot's width in SVG units, its width in print, and its labels' size in SVG units: a label
// prints at least 9 pt tall.
constexpr double PlotWidth = 360;
constexpr double PlotPrintWidthMm = 95;
constexpr double PlotFontSize = 13;
// The plot of one channel: error in % of span against the point, with the tolerance band.
QString svgPlot(const LoopChannel &channel, double tolerancePercent);
QString html(const LoopCheckRecord &record);
// One row per point, a header first.
QString csv(const LoopCheckRecord &record);

} // namespace LoopReport
