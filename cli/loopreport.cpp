/*
 * Derives verdicts for points, channels and whole records, and renders a LoopCheckRecord as a
 * self-contained HTML page or as CSV. html() builds the page in a fixed order: head and style
 * sheet, title and overall verdict, facts table, then the adjustment table for a calibration.
 * After these come one section per as-found channel and one per checked or as-left channel, each
 * with its point table and an svgPlot() drawing, and finally signature blocks. Numbers go through
 * number() or signedNumber(), so a value that rounds to zero shows no sign, and free text goes
 * through htmlEscape() or csvField().
 */
#include "loopcheck.h"

#include "ctltext.h"

#include <QStringList>

#include <cmath>

// Any failed point decides at once. Otherwise a single unmeasured point, or no points at all,
// leaves the channel NotMeasured, so an empty channel never counts as passed.
LoopPoint::Verdict LoopChannel::verdict() const
{
    bool unmeasured = false;
    for (const LoopPoint &p : points) {
        if (p.verdict == LoopPoint::Verdict::Fail)
            return LoopPoint::Verdict::Fail;
        unmeasured = unmeasured || p.verdict == LoopPoint::Verdict::NotMeasured;
    }
    return unmeasured || points.isEmpty() ? LoopPoint::Verdict::NotMeasured : LoopPoint::Verdict::Pass;
}

// True once any point was reached, whether measured or skipped; this separates an INCOMPLETE
// channel from one the check never came to.
bool LoopChannel::started() const
{
    for (const LoopPoint &p : points) {
        if (p.reached)
            return true;
    }
    return false;
}

QString LoopChannel::verdictText() const
{
    // A channel with a point not measured is incomplete once it has begun.
    const LoopPoint::Verdict v = verdict();
    // E.g. a Pass point followed by a reached but unmeasured one gives INCOMPLETE, while a channel
    // with no reached point reads "not measured". PASS and FAIL come straight from verdictName.
    return v == LoopPoint::Verdict::NotMeasured && started() ? QStringLiteral("INCOMPLETE") : LoopReport::verdictName(v);
}

// Keeps the signed error of largest magnitude; on a tie the earlier point stays, since only a
// strictly larger size replaces it. Unmeasured points are skipped whatever their errorPercent
// holds.
std::optional<double> LoopChannel::worstErrorPercent() const
{
    std::optional<double> worst;
    for (const LoopPoint &p : points) {
        if (p.measured && (!worst || std::abs(p.errorPercent) > std::abs(*worst)))
            worst = p.errorPercent;
    }
    return worst;
}

double LoopCheckRecord::span() const
{
    // The volt full scale for Volts, the milliampere one for any other unit.
    return unit == OutputUnit::Volts ? OutputFullScaleVolts : OutputFullScaleMilliamperes;
}

bool LoopCheckRecord::passed() const
{
    // A run that ended early, or one with no channels, never passes, even when every recorded
    // point passed.
    if (channels.isEmpty() || !abortReason.isEmpty())
        return false;
    for (const LoopChannel &c : channels) {
        if (c.verdict() != LoopPoint::Verdict::Pass)
            return false;
    }
    return true;
}

QString LoopCheckRecord::verdictText() const
{
    // A signal outranks everything, even failed points. Next, any failed channel gives FAIL. Only
    // then does passed() pick PASS, and all else is INCOMPLETE, including an abort with no failure
    // and a record with no channels.
    if (interruptSignal != 0)
        return QStringLiteral("INTERRUPTED");
    for (const LoopChannel &c : channels) {
        if (c.verdict() == LoopPoint::Verdict::Fail)
            return QStringLiteral("FAIL");
    }
    return passed() ? QStringLiteral("PASS") : QStringLiteral("INCOMPLETE");
}

namespace LoopReport {

QString verdictName(LoopPoint::Verdict verdict)
{
    switch (verdict) {
    case LoopPoint::Verdict::Pass:
        return QStringLiteral("PASS");
    case LoopPoint::Verdict::Fail:
        return QStringLiteral("FAIL");
    case LoopPoint::Verdict::NotMeasured:
        break;
    }
    // NotMeasured leaves the switch and lands here; callers put INCOMPLETE in its place where a
    // check had begun.
    return QStringLiteral("not measured");
}

QString htmlEscape(const QString &text)
{
    // Control characters are escaped first, so whatever they turn into is HTML-escaped as well.
    // toHtmlEscaped handles & < > and the double quote, and the replace adds the apostrophe.
    return CtlText::escapeControls(text).toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

namespace {

// Fixed-point text whose only characters are 0, point and minus counts as zero, and a leading
// minus on it is dropped. -0.0006 at 3 decimals becomes "-0.001" and keeps its sign.
QString number(double value, int decimals)
{
    const QString text = QString::number(value, 'f', decimals);
    // -0.0004 rounds to "-0.000": a zero has no sign.
    bool zero = true;
    for (const QChar c : text)
        zero = zero && (c == QLatin1Char('0') || c == QLatin1Char('.') || c == QLatin1Char('-'));
    return zero && text.startsWith(QLatin1Char('-')) ? text.mid(1) : text;
}

} // namespace

QString signedNumber(double value, int decimals, bool plus)
{
    const QString text = number(value, decimals);
    // Negative text already has its sign, and with `plus` false positives stay bare. E.g. 0.0123
    // at 3 decimals gives "+0.012", while 0.0004 gives "0.000" with no plus.
    if (!plus || text.startsWith(QLatin1Char('-')))
        return text;
    bool zero = true;
    for (const QChar c : text)
        zero = zero && (c == QLatin1Char('0') || c == QLatin1Char('.'));
    return zero ? text : QLatin1Char('+') + text;
}

namespace {

// Quotes a field only when it holds a comma or a double quote, doubling each quote inside: a"b,c
// becomes "a""b,c". Control characters are escaped first, so the tests see the escaped text.
QString csvField(const QString &text)
{
    const QString t = CtlText::escapeControls(text);
    if (!t.contains(QLatin1Char(',')) && !t.contains(QLatin1Char('"')))
        return t;
    QString quoted = t;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString svgPlot(const LoopChannel &channel, double tolerancePercent)
{
    // Plot area in SVG units; x: 0 … 100 % of span, y: ±(the larger of twice the tolerance and
    // the worst error, with a margin). The plot prints PlotPrintWidthMm wide: a label of
    // PlotFontSize units is then LabelPrintPoints tall.
    const double w = PlotWidth, h = 210, left = 84, top = 12, right = 14, bottom = 42;
    // The plot area is 262 × 156 units (360−84−14 by 210−12−42), so y(0) sits at 90 and x(50) at
    // 215.
    const double pw = w - left - right, ph = h - top - bottom;
    // The scale covers at least twice the tolerance, so the band fills half the height. A worse
    // error widens it with 15 % headroom: tolerance 0.1 and worst error −0.5 give a range of
    // 0.575.
    double range = 2.0 * tolerancePercent;
    if (const auto worst = channel.worstErrorPercent())
        range = std::max(range, std::abs(*worst) * 1.15);
    const auto x = [&](double percent) { return left + pw * percent / 100.0; };
    // Errors beyond ±range are clamped onto the edge. With range 0.2, y(0.1) = 90 − 78 × 0.5 = 51,
    // and y(0.3) lands on the top edge at 12.
    const auto y = [&](double error) { return top + ph / 2.0 - ph / 2.0 * std::clamp(error / range, -1.0, 1.0); };
    const QString font = QString::number(PlotFontSize);

    QString svg;
    // The viewBox fixes the drawing units; its printed size comes from the svg.plot rules in
    // PageStyle.
    svg += QStringLiteral("<svg class=\"plot\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 %1 %2\" role=\"img\" "
                          "aria-label=\"CH%3: error against point\">\n")
               .arg(w).arg(h).arg(channel.channel);
    svg += QStringLiteral("<rect x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#ffffff\" stroke=\"#000000\" stroke-width=\"1\"/>\n")
               .arg(left).arg(top).arg(pw).arg(ph);
    // The tolerance band.
    svg += QStringLiteral("<rect class=\"band\" x=\"%1\" y=\"%2\" width=\"%3\" height=\"%4\" fill=\"#c8e6c9\" stroke=\"#2e7d32\" "
                          "stroke-dasharray=\"4 3\"/>\n")
               .arg(left).arg(y(tolerancePercent)).arg(pw).arg(y(-tolerancePercent) - y(tolerancePercent));
    svg += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%2\" stroke=\"#555555\" stroke-width=\"0.8\"/>\n")
               .arg(left).arg(y(0)).arg(left + pw);
    // Axes' labels and titles.
    for (double p : {0.0, 25.0, 50.0, 75.0, 100.0})
        svg += QStringLiteral("<text class=\"label\" x=\"%1\" y=\"%2\" font-size=\"%3\" text-anchor=\"middle\">%4 %</text>\n")
                   .arg(x(p)).arg(top + ph + PlotFontSize + 2).arg(font).arg(p);
    svg += QStringLiteral("<text class=\"title\" x=\"%1\" y=\"%2\" font-size=\"%3\" text-anchor=\"middle\">point, % of span</text>\n")
               .arg(left + pw / 2).arg(h - 5).arg(font);
    svg += QStringLiteral("<text class=\"title\" x=\"0\" y=\"0\" font-size=\"%1\" text-anchor=\"middle\" "
                          "transform=\"translate(%2 %3) rotate(-90)\">error, % of span</text>\n")
               .arg(font).arg(PlotFontSize).arg(top + ph / 2);
    // The error labels, the zero line's first; a label that would overlap one already placed is
    // left out (the tolerance next to zero on a plot scaled to a large error).
    QList<double> placed;
    // Labels are tried in this order, so zero always wins and the tolerance comes before the range
    // ends; each is skipped within 14.3 units (1.1 font sizes) of a placed one. Range 0.575 puts
    // y(0.1) near 76.4, 13.6 from zero's 90, so ±0.1 drops out. With range 0.2 all five fit, 39
    // units apart.
    for (double e : {0.0, tolerancePercent, -tolerancePercent, range, -range}) {
        const double at = y(e);
        bool crowded = false;
        for (double other : placed)
            crowded = crowded || std::abs(other - at) < PlotFontSize * 1.1;
        if (crowded)
            continue;
        placed.append(at);
        // Right-aligned 4 units left of the plot area, with the baseline 0.35 font sizes below the
        // level so the text sits roughly centred on it.
        svg += QStringLiteral("<text class=\"label\" x=\"%1\" y=\"%2\" font-size=\"%3\" text-anchor=\"end\">%4 %</text>\n")
                   .arg(left - 4).arg(at + PlotFontSize * 0.35).arg(font).arg(signedNumber(e, 3));
    }
    // The measured points, joined; a point outside the plot sits on its edge.
    QStringList path;
    // Coordinates get one decimal. Unmeasured points are left out, so the line joins the measured
    // neighbours across a gap.
    for (const LoopPoint &p : channel.points) {
        if (p.measured)
            path.append(QStringLiteral("%1,%2").arg(x(p.percent), 0, 'f', 1).arg(y(p.errorPercent), 0, 'f', 1));
    }
    // One point makes no line, but it still gets its circle below.
    if (path.size() > 1)
        svg += QStringLiteral("<polyline points=\"%1\" fill=\"none\" stroke=\"#1565c0\" stroke-width=\"2\"/>\n").arg(path.join(QLatin1Char(' ')));
    // Circles are drawn after the line so they lie on top of it; any measured point whose verdict
    // is not Pass is red with class fail.
    for (const LoopPoint &p : channel.points) {
        if (!p.measured)
            continue;
        const bool pass = p.verdict == LoopPoint::Verdict::Pass;
        svg += QStringLiteral("<circle class=\"%1\" cx=\"%2\" cy=\"%3\" r=\"5\" fill=\"%4\" stroke=\"#000000\"/>\n")
                   .arg(pass ? QStringLiteral("pass") : QStringLiteral("fail"))
                   .arg(x(p.percent), 0, 'f', 1)
                   .arg(y(p.errorPercent), 0, 'f', 1)
                   .arg(pass ? QStringLiteral("#1565c0") : QStringLiteral("#d50000"));
    }
    svg += QStringLiteral("</svg>\n");
    return svg;
}

namespace {

// The rest of the page's head after its title, the style sheet for the screen and for A4 paper, and
// the start of its body.
const char *const PageStyle = R"(<style>
body { font-family: sans-serif; font-size: 11pt; color: #000; background: #fff; margin: 1.5em; }
h1 { font-size: 16pt; margin: 0 0 0.4em 0; }
h2 { font-size: 13pt; margin: 0.2em 0; }
table { border-collapse: collapse; }
th, td { border: 1px solid #888; padding: 2px 8px; text-align: right; }
td { white-space: nowrap; }
th { background: #eee; }
table.facts th, table.facts td { text-align: left; border: none; padding: 1px 8px 1px 0; background: none; }
table.facts th { white-space: nowrap; vertical-align: top; }
table.facts td { white-space: normal; }
.verdict { font-weight: bold; font-size: 14pt; }
.PASS { color: #1b5e20; } .FAIL { color: #b71c1c; } .INCOMPLETE, .INTERRUPTED { color: #e65100; }
section.channel { margin: 1em 0; }
section.channel .body { display: flex; gap: 1em; align-items: flex-start; }
svg.plot { width: 100%; max-width: 120mm; height: auto; }
.signatures { display: flex; gap: 12mm; margin-top: 2em; break-inside: avoid; page-break-inside: avoid; }
.signature { width: 75mm; }
.signature h3 { font-size: 11pt; margin: 0 0 1.2em 0; }
.signature .line { border-bottom: 1px solid #000; height: 2.2em; }
.signature .caption { font-size: 9pt; margin-bottom: 0.8em; }
@page { size: A4; margin: 15mm; }
@media print {
  body { margin: 0; font-size: 9.5pt; }
  section.channel { break-inside: avoid; page-break-inside: avoid; max-height: 128mm; overflow: hidden; }
  section.channel .body { flex-wrap: wrap; }
  svg.plot { width: 95mm; max-width: 95mm; flex: none; }
  th { background: #eee; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  svg.plot * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
</style>
</head>
<body>
)";

QString pageTitle(const LoopCheckRecord &r)
{
    // A record with an adjustment is a calibration. The same title goes into both the page title
    // and its heading.
    return r.adjustment ? QStringLiteral("Calibration certificate") : QStringLiteral("Loop check");
}

QString pageHead(const LoopCheckRecord &r)
{
    // PageStyle ends by closing the head and opening the body, so html() appends body content
    // right after this.
    QString h;
    h += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n");
    h += QStringLiteral("<title>%1 %2, module %3</title>\n").arg(pageTitle(r), htmlEscape(r.reportNumber), htmlEscape(r.identifier));
    h += QString::fromUtf8(PageStyle);
    return h;
}

// The run's facts, one row each, as the table under the verdict.
QString factsTable(const LoopCheckRecord &r)
{
    const QString unit = outputUnitName(r.unit);
    // The tolerance in the record's unit is percent of span × span / 100, so 0.1 % of a span S is
    // 0.001 × S, shown with four decimals.
    const double tolAbs = r.tolerancePercent / 100.0 * r.span();
    QString h;
    h += QStringLiteral("<table class=\"facts\">\n");
    // Each value is HTML-escaped here; the names are fixed text.
    const auto fact = [&h](const QString &name, const QString &value) {
        h += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(name, htmlEscape(value));
    };
    fact(QStringLiteral("Report number"), r.reportNumber);
    fact(QStringLiteral("Number issued by"), r.numberFromStore ? QStringLiteral("the record store, unique in it")
                                                                : QStringLiteral("not from a record store: the time of the run (no records were kept)"));
    // Tag, customer and site rows appear only when given, while operator and reference always
    // show, with "(not given)" in place of empty text.
    if (!r.tag.isEmpty())
        fact(QStringLiteral("Tag / loop"), r.tag);
    if (!r.customer.isEmpty())
        fact(QStringLiteral("Customer"), r.customer);
    if (!r.site.isEmpty())
        fact(QStringLiteral("Site"), r.site);
    fact(QStringLiteral("Module identifier"), r.identifier);
    fact(QStringLiteral("Station"), QString::number(r.station));
    fact(QStringLiteral("Port"), r.port);
    fact(QStringLiteral("Line settings"), r.lineSettings);
    fact(QStringLiteral("Tool"), QStringLiteral("kt22ctl ") + r.toolVersion);
    fact(QStringLiteral("Time"), r.time.toString(Qt::ISODate));
    fact(QStringLiteral("Operator"), r.operatorName.isEmpty() ? QStringLiteral("(not given)") : r.operatorName);
    fact(QStringLiteral("Reference instrument"), r.reference.isEmpty() ? QStringLiteral("(not given)") : r.reference);
    // The due row needs a valid date; past-due use is noted beside it.
    if (r.referenceDue.isValid())
        fact(QStringLiteral("Reference calibration due"),
             r.referenceDue.toString(Qt::ISODate) + (r.referenceExpired ? QStringLiteral(" (PAST DUE, used with --allow-expired-reference)") : QString()));
    fact(QStringLiteral("Readings from"), r.meter);
    fact(QStringLiteral("Tolerance"), QStringLiteral("±%1 % of span (±%2 %3)").arg(r.tolerancePercent).arg(number(tolAbs, 4), unit));
    fact(QStringLiteral("Settling time"), QStringLiteral("%1 ms").arg(r.settleMs));
    fact(QStringLiteral("Outputs afterwards"), r.outputsAfter);
    if (!r.abortReason.isEmpty())
        fact(QStringLiteral("Ended early"), r.abortReason);
    h += QStringLiteral("</table>\n");
    return h;
}

// Full scale as the adjustment read it, at the trim before and at the new one.
QString adjustmentTable(const LoopCheckRecord &r)
{
    const QString unit = outputUnitName(r.unit);
    // reading(i) takes the i-th point of the first readings channel that has it measured: index 0
    // is full scale at the trim before, index 1 at the new trim, and a dash when none has it.
    // html() calls this only when an adjustment exists, and every row shows these same two
    // readings and trims, one row per checked channel.
    const auto reading = [&](int index) {
        for (const LoopChannel &c : r.adjustment->readings) {
            if (index < c.points.size() && c.points.at(index).measured)
                return number(*c.points.at(index).measured, 4);
        }
        return QStringLiteral("—");
    };
    QString h;
    h += QStringLiteral("<h2>Adjustment</h2>\n<table class=\"adjustment\">\n<tr><th>Channel</th><th>Trim before</th><th>Full scale (%1)</th>"
                        "<th>Trim after</th><th>Full scale (%1)</th><th>Kept</th></tr>\n")
             .arg(unit);
    for (const LoopChannel &c : r.channels)
        h += QStringLiteral("<tr><td>CH%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td>%6</td></tr>\n")
                 .arg(c.channel)
                 .arg(r.adjustment->trimBefore)
                 .arg(reading(0))
                 .arg(r.adjustment->trimAfter)
                 .arg(reading(1))
                 .arg(r.adjustment->trimKept ? QStringLiteral("yes") : QStringLiteral("no, the trim before was put back"));
    h += QStringLiteral("</table>\n");
    return h;
}

QString channelSection(const LoopCheckRecord &r, const LoopChannel &c, const QString &id, const QString &caption)
{
    const QString unit = outputUnitName(r.unit);
    QString h;
    const QString verdict = c.verdictText();
    // %1 takes the channel number, then the four-argument arg fills %2 to %5 in one pass. The
    // class is INCOMPLETE for any NotMeasured channel, so "not measured" text gets the orange
    // style too, and `id` keeps the as-found and as-left anchors apart.
    h += QStringLiteral("<section class=\"channel\" id=\"%4\">\n<h2>CH%1%5: <span class=\"%2\">%3</span></h2>\n<div class=\"body\">\n")
             .arg(c.channel)
             .arg(c.verdict() == LoopPoint::Verdict::NotMeasured ? QStringLiteral("INCOMPLETE") : verdict, verdict, id, caption);
    h += QStringLiteral("<table class=\"points\">\n<tr><th>Point</th><th>Expected (%1)</th><th>Measured (%1)</th>"
                        "<th>Error (% of span)</th><th>Tolerance (% of span)</th><th>Verdict</th></tr>\n").arg(unit);
    for (const LoopPoint &p : c.points) {
        // Unmeasured points show a dash for measured value and error; their cell's class is
        // INCOMPLETE while its text reads "not measured". The chained args fill %1 to %4, the pair
        // fills %5 and %6, and the last fills %7.
        h += QStringLiteral("<tr><td>%1 %</td><td>%2</td><td>%3</td><td>%4</td><td>±%7</td><td class=\"%5\">%6</td></tr>\n")
                 .arg(p.percent)
                 .arg(number(p.expected, 4))
                 .arg(p.measured ? number(*p.measured, 4) : QStringLiteral("—"))
                 .arg(p.measured ? signedNumber(p.errorPercent, 3) : QStringLiteral("—"))
                 .arg(p.verdict == LoopPoint::Verdict::NotMeasured ? QStringLiteral("INCOMPLETE") : verdictName(p.verdict),
                      verdictName(p.verdict))
                 .arg(r.tolerancePercent);
    }
    h += QStringLiteral("</table>\n");
    h += svgPlot(c, r.tolerancePercent);
    h += QStringLiteral("</div>\n</section>\n");
    return h;
}

QString signatures()
{
    QString h;
    h += QStringLiteral("<div class=\"signatures\">\n");
    // Two blank blocks, "Tested by" and "Approved by", each with Name, Date and Signature lines to
    // fill in by hand; the style sheet keeps the pair from breaking across a page.
    for (const QString &role : {QStringLiteral("Tested by"), QStringLiteral("Approved by")}) {
        h += QStringLiteral("<div class=\"signature\">\n<h3>%1</h3>\n").arg(role);
        for (const QString &line : {QStringLiteral("Name"), QStringLiteral("Date"), QStringLiteral("Signature")})
            h += QStringLiteral("<div class=\"line\"></div><div class=\"caption\">%1</div>\n").arg(line);
        h += QStringLiteral("</div>\n");
    }
    h += QStringLiteral("</div>\n");
    return h;
}

} // namespace

QString html(const LoopCheckRecord &r)
{
    QString h = pageHead(r);
    h += QStringLiteral("<h1>%1, module %2</h1>\n").arg(pageTitle(r), htmlEscape(r.identifier));
    // verdictText doubles as the CSS class, so PASS, FAIL, INCOMPLETE and INTERRUPTED each take
    // their colour from PageStyle.
    h += QStringLiteral("<p class=\"verdict %1\">Result: %1</p>\n").arg(r.verdictText());
    h += factsTable(r);
    if (r.adjustment)
        h += adjustmentTable(r);
    // As-found sections, if any, come before the checked channels, which are captioned "as left"
    // only when there was an adjustment.
    for (const LoopChannel &c : r.asFound)
        h += channelSection(r, c, QStringLiteral("ch%1-as-found").arg(c.channel), QStringLiteral(" as found"));
    for (const LoopChannel &c : r.channels)
        h += channelSection(r, c, QStringLiteral("ch%1").arg(c.channel), r.adjustment ? QStringLiteral(" as left") : QString());
    h += signatures();
    h += QStringLiteral("</body>\n</html>\n");
    return h;
}

QString csv(const LoopCheckRecord &r)
{
    // Every point of asFound and then of channels gets one row under one header, and the stage
    // column tells them apart: "as found", "as left", or "checked" when there was no adjustment.
    // Unmeasured points leave measured and error empty, and the error has four decimals here
    // against three on the page.
    QString text = QStringLiteral("time,identifier,station,channel,point_percent,unit,expected,measured,error_percent_of_span,"
                                  "tolerance_percent,verdict,report_number,stage,tag,customer,site,reference,reference_due\n");
    const QString time = r.time.toString(Qt::ISODate);
    const auto rows = [&](const QList<LoopChannel> &channels, const QString &stage) {
        for (const LoopChannel &c : channels) {
            for (const LoopPoint &p : c.points) {
                // Only the free-text fields pass through csvField; time, numbers, unit, verdict
                // and stage are joined as produced.
                const QStringList row{time, csvField(r.identifier), QString::number(r.station), QString::number(c.channel),
                                      QString::number(p.percent), outputUnitName(r.unit), number(p.expected, 4),
                                      p.measured ? number(*p.measured, 4) : QString(),
                                      p.measured ? number(p.errorPercent, 4) : QString(), QString::number(r.tolerancePercent),
                                      verdictName(p.verdict), csvField(r.reportNumber), stage, csvField(r.tag),
                                      csvField(r.customer), csvField(r.site), csvField(r.reference),
                                      r.referenceDue.isValid() ? r.referenceDue.toString(Qt::ISODate) : QString()};
                text += row.join(QLatin1Char(',')) + QLatin1Char('\n');
            }
        }
    };
    rows(r.asFound, QStringLiteral("as found"));
    rows(r.channels, r.adjustment ? QStringLiteral("as left") : QStringLiteral("checked"));
    return text;
}

} // namespace LoopReport
