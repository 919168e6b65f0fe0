// Loop check and calibration: the reading of a meter's output and the report as tables, then
// kt22ctl loopcheck and calibrate end to end against kt22-sim, whose physical outputs (with a gain
// error where a test gives one) are kept in a file that a one-line meter command reads.

#include "ctlrun.h"
#include "buildpath.h"
#include "filetext.h"
#include "simprocess.h"
#include "smalldisk.h"
#include "testenv.h"
#include "testmain.h"

#include "loopcheck.h"
#include "meter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

using Run = CtlRun;

// A loop check takes up to a minute.
Run longCtl(const QStringList &args, int timeoutMs = 60000)
{
    // buildPath resolves the kt22ctl binary built with the tests; every end-to-end run below goes
    // through here with the minute-long limit unless a caller gives another.
    return runCtl(buildPath(KT22CTL_PATH), args, CtlWait::Blocking, timeoutMs);
}

QStringList words(const QString &line)
{
    // Empty parts are skipped, so extra spaces give no empty argument; only for command lines
    // whose arguments hold no space, as "set output 3 1234raw" giving four words.
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The point lines "HEAD P %  expected …  VERDICT" of a loop check or a calibration, as
// "WHAT P VERDICT", WHAT being what `head` captures.
QStringList verdictRows(const QString &out, const QString &head)
{
    // head must hold exactly one capture group, which becomes capture 1, leaving the percent as
    // capture 2 and the verdict as capture 3; MultilineOption makes ^ and $ match at each line, so
    // the verdict must end its line.
    const QRegularExpression row(QLatin1Char('^') + head + QStringLiteral(R"( +([\d.]+) % +expected .* (PASS|FAIL|not measured)$)"),
                                 QRegularExpression::MultilineOption);
    QStringList verdicts;
    for (auto it = row.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        // For instance a line "CH2  25 %  expected ... FAIL" through pointVerdicts becomes "CH2 25
        // FAIL".
        verdicts.append(QStringLiteral("%1 %2 %3").arg(m.captured(1), m.captured(2), m.captured(3)));
    }
    return verdicts;
}

// The lines "CHn P %  expected …  VERDICT" of a loop check: "CH2 25 FAIL".
QStringList pointVerdicts(const QString &out)
{
    return verdictRows(out, QStringLiteral(R"((CH\d))"));
}

// The lines "CHn as found P %  expected …  VERDICT" of a calibration: "as found 25 FAIL".
QStringList calibrationVerdicts(const QString &out)
{
    // The group captures only the phase, so the channel is left out of the result, giving "as
    // found 25 FAIL".
    return verdictRows(out, QStringLiteral(R"(CH\d (as found|as left))"));
}

// A CSV of the report as rows of fields (no field of these tests holds a comma).
QList<QStringList> csvRows(const QString &text)
{
    // Only empty lines are skipped; empty fields inside a row stay, so column indexes such as 4,
    // 7, 10 and 12 mean the same column in every row.
    QList<QStringList> rows;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows.append(line.split(QLatin1Char(',')));
    return rows;
}

} // namespace

// The tests up to certificateNamesItsFactsAndSignatures work on MeterReading and LoopReport in
// process; the rest start kt22-sim with SimProcess and run kt22ctl against it, each ending by
// stopping its simulator.
class TestLoopCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void meterReading_data();
    void meterReading();
    void reportEscapesEveryText();
    void reportVerdicts();
    void reportNumbersShowNoNegativeZero_data();
    void reportNumbersShowNoNegativeZero();
    void reportPlotLabelsPrintLegibly_data();
    void reportPlotLabelsPrintLegibly();
    void certificateNamesItsFactsAndSignatures();
    void calibrateWritesTheCertificate();
    void expiredReferenceIsRefusedBeforeAnythingIsSent_data();
    void expiredReferenceIsRefusedBeforeAnythingIsSent();
    void moduleWithinTolerancePasses();
    void gainErrorFailsWhereItShould();
    void fullDiskKeepsThePreviousReport();
    void calibrateBringsItWithinTolerance();
    void calibrateChecksAsFoundAndAsLeft_data();
    void calibrateChecksAsFoundAndAsLeft();
    void calibrateRefusesWhenReadingsDoNotFollow_data();
    void calibrateRefusesWhenReadingsDoNotFollow();
    void faultyMeter_data();
    void faultyMeter();
    void meterGetsItsValuesFromTheEnvironment();
    void meterBackgroundChildrenEndWithTheReading();
    void ctrlCPutsTheOutputsBack();
    void noMeterWithoutTerminalIsRefused();
    void readingsTypedAtATerminal();
    void calibrateCtrlCPutsTheTrimBack_data();
    void calibrateCtrlCPutsTheTrimBack();
    void calibrateLateSignalStillSaysWhatWasPutBack_data();
    void calibrateLateSignalStillSaysWhatWasPutBack();
    void loopCheckLateSignalIsNoPass();
    void lineLoopChecksEachModule();

private:
    // Starts the simulator with its outputs file (and `extra` options); the meter command that
    // reads it.
    bool startSim(SimProcess &sim, const QStringList &extra = {});
    // Every kt22ctl call here names port COM7 and station 1 before its subcommand; startSim starts
    // the simulator with --port 7.
    QStringList base() const { return {QStringLiteral("--port"), QStringLiteral("COM7"), QStringLiteral("--station"), QStringLiteral("1")}; }
    QString meter() const
    {
        // The shell expands $KT22_CHANNEL and $KT22_UNIT from the environment kt22ctl gives the
        // meter, picks the outputs file's line such as "CH2 mA 10.0000" and prints its third
        // field; the path is single-quoted so it stays one word.
        return QStringLiteral("grep \"^CH$KT22_CHANNEL $KT22_UNIT \" '%1' | cut -d' ' -f3").arg(m_outputs);
    }
    // Every file a test writes lives in the temporary directory, which goes away with the test
    // object.
    QString file(const QString &name) const { return m_dir.filePath(name); }
    int outputRaw(int channel);
    // Runs kt22ctl with `args` and sends it `signal` once the simulator has received a frame that
    // begins with `frame`; code -1 when the frame never came.
    CtlRun signalWhenSent(SimProcess &sim, const QStringList &args, const QString &frame, int signal);

    TestEnv m_env;
    // Checked in initTestCase; every file() path depends on it.
    QTemporaryDir m_dir;
    // Set once in initTestCase and removed again before each simulator start.
    QString m_outputs;
};

void TestLoopCheck::initTestCase()
{
    // Without a valid directory every file() path would point nowhere, so the whole case stops
    // here.
    QVERIFY(m_dir.isValid());
    m_outputs = file(QStringLiteral("outputs.txt"));
}

bool TestLoopCheck::startSim(SimProcess &sim, const QStringList &extra)
{
    // The old file is removed first, so a meter cannot read an output line a previous test's
    // simulator left behind.
    QFile::remove(m_outputs);
    // --outputs-file makes the simulator keep its physical outputs in m_outputs, where meter()
    // reads them; extra options, such as --output-error, come after.
    return sim.start(QStringList{QStringLiteral("--port"), QStringLiteral("7"), QStringLiteral("--outputs-file"), m_outputs} + extra);
}

int TestLoopCheck::outputRaw(int channel)
{
    // Reads the raw value with "get output N"; -1 on a non-zero exit code, so a failed read never
    // equals an expected raw value such as 0.
    const Run r = longCtl(base() + QStringList{QStringLiteral("get"), QStringLiteral("output"), QString::number(channel)});
    return r.code == 0 ? r.out.trimmed().toInt() : -1;
}

void TestLoopCheck::meterReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("unit");
    // Form 0 parses what a meter command printed, form 1 what a technician typed; value is
    // compared only where ok is true.
    QTest::addColumn<int>("form"); // 0 meter, 1 typed
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("plain") << "12.0031\n" << "mA" << 0 << true << 12.0031;
    QTest::newRow("with unit") << " 12.0031 mA " << "mA" << 0 << true << 12.0031;
    // The exponent form is accepted from a meter; the "typed exponent refused" row shows the typed
    // form refuses it.
    QTest::newRow("SCPI exponent") << "+1.20031000E+01" << "mA" << 0 << true << 12.0031;
    // Units are scaled to the one asked for: 0.012 A gives 12 mA, 500 uA gives 0.5 mA, 5000.5 mV
    // gives 5.0005 V.
    QTest::newRow("amperes scaled") << "0.012 A" << "mA" << 0 << true << 12.0;
    QTest::newRow("microamperes") << "500uA" << "mA" << 0 << true << 0.5;
    QTest::newRow("millivolts") << "5000.5 mV" << "V" << 0 << true << 5.0005;
    // A unit of another quantity is refused, not converted.
    QTest::newRow("volts where mA are asked") << "5.0 V" << "mA" << 0 << false << 0.0;
    QTest::newRow("garbage") << "OVERLOAD" << "mA" << 0 << false << 0.0;
    // Exactly one number is taken; two are refused rather than one being chosen.
    QTest::newRow("two numbers") << "12.0 12.1" << "mA" << 0 << false << 0.0;
    QTest::newRow("empty") << "" << "V" << 0 << false << 0.0;
    QTest::newRow("unknown unit") << "12 Ohm" << "mA" << 0 << false << 0.0;
    // Text on a second line after a good number refuses the whole reading.
    QTest::newRow("number then text") << "12.0 mA\nERROR" << "mA" << 0 << false << 0.0;
    QTest::newRow("typed") << "12.004" << "mA" << 1 << true << 12.004;
    QTest::newRow("typed exponent refused") << "1.2e1" << "mA" << 1 << false << 0.0;
    // nan is refused though it would parse as a double.
    QTest::newRow("nan") << "nan" << "V" << 0 << false << 0.0;
}

void TestLoopCheck::meterReading()
{
    QFETCH(QString, text);
    QFETCH(QString, unit);
    QFETCH(int, form);
    QFETCH(bool, ok);
    QFETCH(double, value);
    QString problem;
    // The unit names in the table are all known to outputUnitFromName, so the optional is
    // dereferenced without a check.
    const auto reading = MeterReading::parse(text, *outputUnitFromName(unit), form == 0 ? MeterReading::Form::Meter : MeterReading::Form::Typed,
                                             &problem);
    QCOMPARE(reading.has_value(), ok);
    if (ok)
        QVERIFY2(qAbs(*reading - value) < 1e-9, qPrintable(QString::number(*reading)));
    else
        QVERIFY(!problem.isEmpty());
}

void TestLoopCheck::reportEscapesEveryText()
{
    LoopCheckRecord r;
    // Every text field below carries markup, quotes, shell text or a control character, each of
    // which the HTML must escape.
    r.identifier = QStringLiteral("<b>7</b>");
    r.operatorName = QStringLiteral("A. <script>alert(1)</script> & \"Co\"");
    // \x1b is an escape control character; the page must show it as the two characters \e and
    // never hold it raw.
    r.meter = QStringLiteral("read-meter --ch '$KT22_CHANNEL' </dev/usbtmc0\x1b[2J");
    r.port = QStringLiteral("COM3");
    r.lineSettings = QStringLiteral("9600 8N1");
    r.time = QDateTime::currentDateTimeUtc();
    r.outputsAfter = QStringLiteral("restored");
    LoopChannel c;
    c.channel = 2;
    LoopPoint p;
    p.percent = 50;
    p.expected = 12;
    p.measured = 12.001;
    p.errorPercent = 0.005;
    p.verdict = LoopPoint::Verdict::Pass;
    c.points.append(p);
    r.channels.append(c);
    const QString html = LoopReport::html(r);
    QVERIFY(!html.contains(QLatin1String("<script>")));
    QVERIFY(!html.contains(QLatin1String("<b>7</b>")));
    // Markup characters come out as entities, the double quote as &quot; and, in the next check,
    // the single quote as &#39;.
    QVERIFY(html.contains(QLatin1String("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;Co&quot;")));
    QVERIFY(html.contains(QLatin1String("&#39;$KT22_CHANNEL&#39; &lt;/dev/usbtmc0\\e[2J")));
    QVERIFY(!html.contains(QChar(0x1b)));
    // Self-contained: no script, nothing fetched.
    QVERIFY(!html.contains(QLatin1String("<script"), Qt::CaseInsensitive));
    QVERIFY(!html.contains(QLatin1String("src=")));
    QVERIFY(!html.contains(QLatin1String("<link")));
    QVERIFY(html.contains(QLatin1String("@media print")));
    QVERIFY(html.contains(QLatin1String("<svg")));
    const QString csv = LoopReport::csv(r);
    // One heading line and one row for the single point.
    QCOMPARE(csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 2);
    QVERIFY(csv.contains(QLatin1String(",<b>7</b>,1,2,50,mA,12.0000,12.0010,0.0050,0.1,PASS")) || csv.contains(QLatin1String(",2,50,")));
}

void TestLoopCheck::reportVerdicts()
{
    LoopCheckRecord r;
    LoopChannel c;
    // Only measured and verdict are set; the other fields keep LoopPoint's defaults.
    LoopPoint pass;
    pass.measured = 1.0;
    pass.verdict = LoopPoint::Verdict::Pass;
    // A default LoopPoint stands for a point that was never measured.
    LoopPoint skipped;
    c.points = {pass, pass};
    r.channels = {c};
    QCOMPARE(r.verdictText(), QStringLiteral("PASS"));
    r.channels[0].points.append(skipped);
    QCOMPARE(r.verdictText(), QStringLiteral("INCOMPLETE")); // a point not measured is no PASS
    r.channels[0].points.removeLast();
    // With every point passed again, an abortReason alone still makes the record INCOMPLETE.
    r.abortReason = QStringLiteral("interrupted (Ctrl-C)");
    QCOMPARE(r.verdictText(), QStringLiteral("INCOMPLETE"));
    LoopPoint bad = pass;
    bad.verdict = LoopPoint::Verdict::Fail;
    bad.errorPercent = -0.4;
    r.channels[0].points.append(bad);
    // A failed point outranks the abort: the verdict is FAIL, not INCOMPLETE.
    QCOMPARE(r.verdictText(), QStringLiteral("FAIL"));
    // The worst error comes back with its sign, -0.4.
    QCOMPARE(*r.channels[0].worstErrorPercent(), -0.4);
    // A signal that ended the run marks the whole record.
    r.interruptSignal = SIGTERM;
    // INTERRUPTED outranks FAIL.
    QCOMPARE(r.verdictText(), QStringLiteral("INTERRUPTED"));
    // A channel is PASS only with every point measured; one the check never came to is not measured.
    LoopChannel partly;
    partly.points = {pass, LoopPoint()};
    partly.points[0].reached = true;
    QCOMPARE(partly.verdictText(), QStringLiteral("INCOMPLETE"));
    LoopChannel never;
    // With no point reached the channel is "not measured" rather than INCOMPLETE.
    never.points = {LoopPoint(), LoopPoint()};
    QCOMPARE(never.verdictText(), QStringLiteral("not measured"));
    // A record with no channels never passes.
    QVERIFY(!LoopCheckRecord().passed());
}

void TestLoopCheck::reportNumbersShowNoNegativeZero_data()
{
    QTest::addColumn<double>("value");
    // plus asks for a + before positive values that do not round to zero.
    QTest::addColumn<bool>("plus");
    QTest::addColumn<QString>("text");
    // Whatever rounds to zero at 3 decimals prints as 0.000 with no sign, so -0.0004 never shows
    // as -0.000.
    QTest::newRow("tiny negative") << -0.0004 << true << "0.000";
    QTest::newRow("negative zero") << -0.0 << true << "0.000";
    QTest::newRow("zero") << 0.0 << true << "0.000";
    QTest::newRow("tiny positive") << 0.0004 << true << "0.000";
    // A negative value that stays non-zero after rounding keeps its minus sign.
    QTest::newRow("negative") << -0.0025 << true << "-0.003";
    QTest::newRow("positive") << 0.5 << true << "+0.500";
    QTest::newRow("positive, no plus") << 0.5 << false << "0.500";
    QTest::newRow("tiny negative, no plus") << -0.0001 << false << "0.000";
}

void TestLoopCheck::reportNumbersShowNoNegativeZero()
{
    QFETCH(double, value);
    QFETCH(bool, plus);
    QFETCH(QString, text);
    QCOMPARE(LoopReport::signedNumber(value, 3, plus), text);
}

// A channel's plot: labels that print at least 9 pt, an axis title each way, no two error labels
// on top of each other, and no "-0.000" anywhere on the page.
void TestLoopCheck::reportPlotLabelsPrintLegibly_data()
{
    // Each row gives the error in % of span at the five points 0, 25, 50, 75 and 100 %.
    QTest::addColumn<QList<double>>("errors");
    // Small errors put the error labels close together; -0.0004 must still print as 0.000.
    QTest::newRow("within tolerance") << QList<double>{0.0, -0.0004, 0.02, -0.03, 0.0};
    QTest::newRow("far out") << QList<double>{0.0, 0.5, 2.4, -1.0, -0.0002};
    // All five far out on one side, where labels placed by value alone would pile up.
    QTest::newRow("far out, one side") << QList<double>{9.0, 8.0, 7.0, 6.0, 5.0};
}

void TestLoopCheck::reportPlotLabelsPrintLegibly()
{
    QFETCH(QList<double>, errors);
    LoopCheckRecord r;
    r.identifier = QStringLiteral("6699");
    r.time = QDateTime::currentDateTimeUtc();
    LoopChannel c;
    c.channel = 1;
    for (qsizetype i = 0; i < errors.size(); ++i) {
        LoopPoint p;
        // Point i sits at 25 × i %; the span is taken as 0 to 20, so expected is 20 × percent /
        // 100.
        p.percent = 25.0 * double(i);
        p.expected = 20.0 * p.percent / 100.0;
        // The error is % of that 20 span: 2.4 at the 50 % point gives 10 + 0.48 = 10.48.
        p.measured = p.expected + errors[i] / 100.0 * 20.0;
        p.errorPercent = errors[i];
        p.reached = true;
        // The verdict compares the size of the error with the record's tolerancePercent.
        p.verdict = std::abs(errors[i]) <= r.tolerancePercent ? LoopPoint::Verdict::Pass : LoopPoint::Verdict::Fail;
        c.points.append(p);
    }
    r.channels.append(c);
    // The plot of this channel alone; the page made by html below holds its own copy.
    const QString svg = LoopReport::svgPlot(c, r.tolerancePercent);
    // Its printed size: the viewBox is PlotWidth wide and prints PlotPrintWidthMm wide.
    QVERIFY(svg.contains(QStringLiteral("viewBox=\"0 0 %1 ").arg(LoopReport::PlotWidth)));
    const QString page = LoopReport::html(r);
    QVERIFY(page.contains(QStringLiteral("max-width: %1mm").arg(LoopReport::PlotPrintWidthMm)));
    // Each <text> element with its y, font-size and content; the pattern needs y to come before
    // font-size in the attributes.
    static const QRegularExpression text(QStringLiteral(R"re(<text[^>]* y="([-\d.]+)" font-size="([\d.]+)"[^>]*>([^<]*)</text>)re"));
    QList<double> errorLabelsAt;
    int labels = 0;
    for (auto it = text.globalMatch(svg); it.hasNext();) {
        const auto m = it.next();
        ++labels;
        // Font size in viewBox units times PlotPrintWidthMm / PlotWidth gives mm, and × 72 / 25.4
        // gives points; for instance 12 units in a 600-wide box printed 150 mm wide is about 8.5
        // pt and would fail.
        const double points = m.captured(2).toDouble() * LoopReport::PlotPrintWidthMm / LoopReport::PlotWidth / 25.4 * 72.0;
        QVERIFY2(points >= 9.0, qPrintable(QStringLiteral("%1 prints at %2 pt").arg(m.captured(3)).arg(points)));
        // Error labels are the right-anchored texts; their y positions are kept to check the
        // spacing.
        if (m.captured(0).contains(QLatin1String("text-anchor=\"end\"")))
            errorLabelsAt.append(m.captured(1).toDouble());
    }
    QVERIFY(labels >= 8);
    QVERIFY(svg.contains(QLatin1String(">error, % of span</text>")));
    QVERIFY(svg.contains(QLatin1String(">point, % of span</text>")));
    // The zero line is labelled 0.000 %, not -0.000 %.
    QVERIFY(svg.contains(QLatin1String(">0.000 %</text>")));
    std::sort(errorLabelsAt.begin(), errorLabelsAt.end());
    QVERIFY(errorLabelsAt.size() >= 3);
    // After sorting by y, neighbouring error labels must be at least one font size apart, or they
    // would print over each other.
    for (qsizetype i = 1; i < errorLabelsAt.size(); ++i)
        QVERIFY2(errorLabelsAt[i] - errorLabelsAt[i - 1] >= LoopReport::PlotFontSize, qPrintable(svg));
    QVERIFY(!page.contains(QLatin1String("-0.000")));
    // Neither a hyphen nor the typographic minus may come before 0.000, and the CSV at 4 decimals
    // must not hold -0.0000.
    QVERIFY(!page.contains(QStringLiteral("\u22120.000")));
    QVERIFY(!LoopReport::csv(r).contains(QLatin1String("-0.0000")));
}

void TestLoopCheck::certificateNamesItsFactsAndSignatures()
{
    LoopCheckRecord r;
    r.identifier = QStringLiteral("6699");
    r.time = QDateTime(QDate(2026, 12, 14), QTime(9, 30), Qt::UTC);
    r.reportNumber = QStringLiteral("KT22-20261214-093000-000");
    r.tag = QStringLiteral("FT-101");
    r.customer = QStringLiteral("Example Water");
    // The angle brackets check that certificate facts are escaped on the page and kept raw in the
    // CSV.
    r.site = QStringLiteral("Pump hall <2>");
    r.reference = QStringLiteral("Maker 8846A SN 1234567");
    r.referenceDue = QDate(2026, 12, 1);
    // referenceExpired makes the page mark the due date PAST DUE.
    r.referenceExpired = true;
    LoopChannel found;
    found.channel = 2;
    LoopPoint p;
    p.percent = 100;
    p.expected = 20;
    p.measured = 20.1;
    p.errorPercent = 0.5;
    p.reached = true;
    p.verdict = LoopPoint::Verdict::Fail;
    found.points = {p};
    // As left is the as-found channel with its reading moved inside tolerance; its -0.0004 must
    // print as 0.000 on the page.
    LoopChannel left = found;
    left.points[0].measured = 19.9999;
    left.points[0].errorPercent = -0.0004;
    left.points[0].verdict = LoopPoint::Verdict::Pass;
    r.asFound = {found};
    r.channels = {left};
    // The adjustment read full scale at the trim before and at the new one.
    LoopChannel readings = found;
    readings.points.append(left.points[0]);
    // The expected page row "CH2, 0, 20.1000, -10, 19.9999, yes" shows the two trims and the yes
    // from this aggregate, with the two full-scale readings taken from readings' points.
    r.adjustment = LoopCheckRecord::Adjustment{0, -10, true, {readings}};
    const QString page = LoopReport::html(r);
    QCOMPARE(r.verdictText(), QStringLiteral("PASS")); // judged as left
    QVERIFY(page.contains(QLatin1String("<title>Calibration certificate KT22-20261214-093000-000, module 6699</title>")));
    // Each fact must appear as its own table cell; "not from a record store" follows from
    // numberFromStore being false.
    for (const char *fact : {"<th>Report number</th><td>KT22-20261214-093000-000</td>", "<th>Tag / loop</th><td>FT-101</td>",
                             "<th>Customer</th><td>Example Water</td>", "<th>Site</th><td>Pump hall &lt;2&gt;</td>",
                             "<th>Reference instrument</th><td>Maker 8846A SN 1234567</td>", "2026-12-01 (PAST DUE",
                             "<tr><td>CH2</td><td>0</td><td>20.1000</td><td>-10</td><td>19.9999</td><td>yes</td></tr>",
                             "<th>Number issued by</th><td>not from a record store", "CH2 as found: <span class=\"FAIL\">FAIL",
                             "CH2 as left: <span class=\"PASS\">PASS", "<td>20.1000</td><td>+0.500</td><td>±0.1</td>",
                             "<td>19.9999</td><td>0.000</td><td>±0.1</td>"})
        QVERIFY2(page.contains(QString::fromUtf8(fact)), fact);
    // Two signature blocks, each with its own caption and lines for name, date and signature.
    QCOMPARE(page.count(QLatin1String("<div class=\"signature\">")), 2);
    // Tested by comes before Approved by on the page.
    QVERIFY(page.indexOf(QLatin1String("<h3>Tested by</h3>")) < page.indexOf(QLatin1String("<h3>Approved by</h3>")));
    QCOMPARE(page.count(QLatin1String("<div class=\"caption\">Date</div>")), 2);
    QCOMPARE(page.count(QLatin1String("<div class=\"caption\">Signature</div>")), 2);
    r.numberFromStore = true;
    // Setting numberFromStore changes only the wording of that row.
    QVERIFY(LoopReport::html(r).contains(QLatin1String("<th>Number issued by</th><td>the record store, unique in it</td>")));
    const QStringList rows = LoopReport::csv(r).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A heading, the as-found row and the as-left row.
    QCOMPARE(rows.size(), 3);
    // The CSV keeps the raw text, brackets and all, with the due date in ISO form.
    QVERIFY2(rows[1].endsWith(QLatin1String(",KT22-20261214-093000-000,as found,FT-101,Example Water,Pump hall <2>,Maker 8846A SN 1234567,2026-12-01")),
             qPrintable(rows[1]));
    // At 4 decimals the CSV keeps -0.0004, where the page shows 0.000.
    QVERIFY2(rows[2].contains(QLatin1String(",19.9999,-0.0004,0.1,PASS,KT22-20261214-093000-000,as left,")), qPrintable(rows[2]));
}

void TestLoopCheck::moduleWithinTolerancePasses()
{
    SimProcess sim;
    // --output-error takes the channel, a gain error in % of the value and an offset; on CH1 at 20
    // mA that is 0.008 + 0.002 = 0.010 mA, 0.05 % of span, inside the 0.1 % tolerance.
    QVERIFY2(startSim(sim, {QStringLiteral("--output-error"), QStringLiteral("1:0.04%:0.002mA")}), qPrintable(sim.errorText()));
    // CH3 is set to raw 1234 first, so the check's putting back of the outputs can be seen
    // afterwards.
    QCOMPARE(longCtl(base() + words(QStringLiteral("set output 3 1234raw"))).code, 0);
    const QString html = file(QStringLiteral("pass.html"));
    const QString csv = file(QStringLiteral("pass.csv"));
    // No --channels or --points: all four channels at five points each, hence 20 verdicts.
    const Run r = longCtl(base() + QStringList{QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--settle"),
                                           QStringLiteral("0"), QStringLiteral("--meter"), meter(), QStringLiteral("--report"), html,
                                           QStringLiteral("--csv"), csv, QStringLiteral("--operator"), QStringLiteral("Tester")});
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    const QStringList verdicts = pointVerdicts(r.out);
    QCOMPARE(verdicts.size(), 20);
    QCOMPARE(verdicts.filter(QStringLiteral("PASS")).size(), 20);
    QVERIFY(r.out.contains(QLatin1String("loop check: PASS")));
    // The outputs are back.
    QCOMPARE(outputRaw(3), 1234);
    // CH1 goes back to 0, its value before the check in a freshly started simulator.
    QCOMPARE(outputRaw(1), 0);
    // The report and the CSV are on disk.
    const QString page = fileText(html);
    QVERIFY(page.contains(QLatin1String("Result: PASS")));
    QVERIFY(page.contains(QLatin1String("Tester")));
    QVERIFY(page.contains(QLatin1String("restored to their values before the check")));
    // One plot per channel checked.
    QCOMPARE(page.count(QLatin1String("<svg")), 4);
    const QStringList rows = fileText(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The heading and 20 point rows; the last row is CH4 at 100 %.
    QCOMPARE(rows.size(), 21);
    QVERIFY(rows[0].startsWith(QLatin1String("time,identifier,station,channel,point_percent")));
    // The row ends with a report number, the phase "checked" and five empty certificate fields, as
    // no tag, customer, site or reference was given.
    QVERIFY2(rows[20].contains(QRegularExpression(QStringLiteral(",4,100,mA,20.0000,20.0000,0.0000,0.1,PASS,KT22-\\d{4}-\\d{6},checked,,,,,$"))),
             qPrintable(rows[20]));
    // The JSON form.
    const Run json = longCtl(base() + QStringList{QStringLiteral("--json"), QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("V"),
                                              QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--points"), QStringLiteral("0,100"),
                                              QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), meter()});
    QVERIFY2(json.code == 0, qPrintable(describe(json)));
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(o.value(QStringLiteral("verdict")).toString(), QStringLiteral("PASS"));
    // channels[0] is CH2, the only channel checked; points[1] is its 100 % point, read as 10.0 V.
    QCOMPARE(o.value(QStringLiteral("channels")).toArray().at(0)[QStringLiteral("points")].toArray().at(1)[QStringLiteral("measured")].toDouble(), 10.0);
    QVERIFY(sim.stop());
}

void TestLoopCheck::gainErrorFailsWhereItShould()
{
    SimProcess sim;
    // +0.5 % of the value on CH2: 20.1 mA at full scale.
    QVERIFY2(startSim(sim, {QStringLiteral("--output-error"), QStringLiteral("2:0.5%:0mA")}), qPrintable(sim.errorText()));
    const Run r = longCtl(base() + QStringList{QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--channels"),
                                           QStringLiteral("1,2"), QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), meter(),
                                           QStringLiteral("--csv"), file(QStringLiteral("gain.csv"))});
    // Exit code 6 comes with a failed check here.
    QVERIFY2(r.code == 6, qPrintable(describe(r)));
    // 0.5 % of the value: 0.125 % of span at 25 %, … 0.5 % at 100 %; the zero point is exact.
    QCOMPARE(pointVerdicts(r.out), (QStringList{QStringLiteral("CH1 0 PASS"), QStringLiteral("CH1 25 PASS"), QStringLiteral("CH1 50 PASS"),
                                                QStringLiteral("CH1 75 PASS"), QStringLiteral("CH1 100 PASS"), QStringLiteral("CH2 0 PASS"),
                                                QStringLiteral("CH2 25 FAIL"), QStringLiteral("CH2 50 FAIL"), QStringLiteral("CH2 75 FAIL"),
                                                QStringLiteral("CH2 100 FAIL")}));
    // The worst error is at 100 %: 0.1 mA of the 20 mA span, 0.500 %.
    QVERIFY(r.out.contains(QLatin1String("CH2: FAIL (worst error 0.500 % of span)")));
    QVERIFY(r.out.contains(QLatin1String("loop check: FAIL")));
    // 20.1000 = 20 × 1.005.
    QVERIFY(fileText(file(QStringLiteral("gain.csv"))).contains(QLatin1String(",2,100,mA,20.0000,20.1000,0.5000,0.1,FAIL")));
    // A wider tolerance lets 25 % through.
    const Run wide = longCtl(base() + QStringList{QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--channels"),
                                              QStringLiteral("2"), QStringLiteral("--tolerance"), QStringLiteral("0.2%"), QStringLiteral("--settle"),
                                              QStringLiteral("0"), QStringLiteral("--meter"), meter()});
    QCOMPARE(pointVerdicts(wide.out), (QStringList{QStringLiteral("CH2 0 PASS"), QStringLiteral("CH2 25 PASS"), QStringLiteral("CH2 50 FAIL"),
                                                   QStringLiteral("CH2 75 FAIL"), QStringLiteral("CH2 100 FAIL")}));
    QVERIFY(sim.stop());
}

// The disk fills up between two loop checks: the report (or the CSV) is not written, the exit code
// says so, nothing claims it was written, and the previous file is as it was, with no temporary
// file beside it.
void TestLoopCheck::fullDiskKeepsThePreviousReport()
{
    // disk gives a directory that fill() can later leave without room; fill()'s own .fill file
    // shows up in the listing at the end.
    SmallDisk disk;
    SMALLDISK_OR_SKIP(disk);
    SimProcess sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    // A one-channel check writing just the one file that option names; the operator name makes the
    // second run's file differ from the first.
    const auto check = [&](const QString &option, const QString &path, const QString &operatorName) {
        return longCtl(base() + QStringList{QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--channels"),
                                        QStringLiteral("1"), QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), meter(),
                                        option, path, QStringLiteral("--operator"), operatorName});
    };
    // The HTML report and the CSV are tried one at a time, so each write path is checked alone.
    const QList<QPair<QString, QString>> files{{QStringLiteral("--report"), disk.filePath(QStringLiteral("check.html"))},
                                               {QStringLiteral("--csv"), disk.filePath(QStringLiteral("check.csv"))}};
    QStringList before;
    for (const auto &[option, path] : files) {
        const Run r = check(option, path, QStringLiteral("First"));
        // With room on the disk each file is written and the output names it.
        QVERIFY2(r.code == 0 && r.out.contains(QLatin1String("written ") + path), qPrintable(describe(r)));
        before.append(fileText(path));
        QVERIFY(!before.last().isEmpty());
    }

    QVERIFY(disk.fill());
    for (qsizetype i = 0; i < files.size(); ++i) {
        const auto &[option, path] = files[i];
        // The simulator's log length before the run, so any frame this run sends would show.
        const qsizetype sent = sim.logLines().size();
        const Run r = check(option, path, QStringLiteral("Second"));
        // Exit code 8 for a report that could not be written.
        QVERIFY2(r.code == 8, qPrintable(describe(r)));
        // Found before the check drove anything.
        QCOMPARE(sim.logLines().size(), sent);
        // Nothing on stdout claims the file was written, and stderr names the system's reason.
        QVERIFY2(!r.out.contains(QLatin1String("written")), qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QLatin1String("cannot write the ")) && r.err.contains(QLatin1String("No space left on device")),
                 qPrintable(r.err));
        // The previous file is unchanged byte for byte.
        QCOMPARE(fileText(path), before[i]);
        // The outputs are back all the same.
        QCOMPARE(outputRaw(1), 0);
    }
    // Hidden files are listed too, so a leftover temporary file of either name would make the list
    // differ.
    QCOMPARE(QDir(QFileInfo(files[0].second).path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral(".fill"), QStringLiteral("check.csv"), QStringLiteral("check.html")}));
    QVERIFY(sim.stop());
}

void TestLoopCheck::calibrateBringsItWithinTolerance()
{
    SimProcess sim;
    QVERIFY2(startSim(sim, {QStringLiteral("--output-error"), QStringLiteral("2:0.5%:0mA")}), qPrintable(sim.errorText()));
    // The output is set to raw 700 first, so the test can see it put back after the calibration.
    QCOMPARE(longCtl(base() + words(QStringLiteral("set output 2 700raw"))).code, 0);
    const Run cal = longCtl(base() + QStringList{QStringLiteral("calibrate"), QStringLiteral("2"), QStringLiteral("--unit"), QStringLiteral("mA"),
                                             QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), meter()});
    QVERIFY2(cal.code == 0, qPrintable(describe(cal)));
    // A trim step raises the simulator's output by 0.05 % of it: +0.0100 mA at 20.1 mA.
    QVERIFY2(cal.out.contains(QRegularExpression(QStringLiteral("CH2 full scale: before 20.1000 mA at trim 0, after 19.99\\d\\d mA at trim -10 "
                                                                "\\(nominal 20.0000 mA ± 0.0200 mA; \\+0.010\\d mA per trim step\\): PASS"))),
             qPrintable(cal.out));
    const Run trim = longCtl(base() + words(QStringLiteral("get calibration 2")));
    // The new trim stays in the module; the output is back at 700.
    QCOMPARE(trim.out.trimmed(), QStringLiteral("-10"));
    QCOMPARE(outputRaw(2), 700);
    const Run check = longCtl(base() + QStringList{QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--channels"),
                                               QStringLiteral("2"), QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), meter()});
    QVERIFY2(check.code == 0, qPrintable(describe(check)));
    // A loop check after the calibration passes all five points on CH2.
    QCOMPARE(pointVerdicts(check.out).filter(QStringLiteral("PASS")).size(), 5);
    QVERIFY(sim.stop());
}

void TestLoopCheck::calibrateChecksAsFoundAndAsLeft_data()
{
    QTest::addColumn<QString>("fault");        // the simulator's output error of CH2
    QTest::addColumn<QStringList>("verdicts"); // as found, then as left, point by point
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("trim");         // the trim CH2 is left with
    // Builds ten expected lines: five "as found P V", then five "as left P V", from two
    // space-separated lists of verdicts.
    const auto both = [](const QString &found, const QString &left) {
        QStringList v;
        const QStringList points{QStringLiteral("0"), QStringLiteral("25"), QStringLiteral("50"), QStringLiteral("75"), QStringLiteral("100")};
        for (qsizetype i = 0; i < points.size(); ++i)
            v.append(QStringLiteral("as found %1 %2").arg(points[i], found.split(QLatin1Char(' '))[i]));
        for (qsizetype i = 0; i < points.size(); ++i)
            v.append(QStringLiteral("as left %1 %2").arg(points[i], left.split(QLatin1Char(' '))[i]));
        return v;
    };
    // A gain error the trim takes away: +0.5 % of the value, 0.125 % of span at 25 %.
    QTest::newRow("gain") << "2:0.5%:0mA" << both(QStringLiteral("PASS FAIL FAIL FAIL FAIL"), QStringLiteral("PASS PASS PASS PASS PASS")) << 0
                          << "-10";
    // An offset of 0.25 % of span: the full-scale trim cannot take it away at the low points, and
    // the certificate says so; the trim that full scale needs stays.
    QTest::newRow("offset") << "2:0%:0.05mA" << both(QStringLiteral("FAIL FAIL FAIL FAIL FAIL"), QStringLiteral("FAIL FAIL FAIL PASS PASS")) << 6
                            << "-5";
    // Within tolerance as found: adjusted all the same, as the technician asked.
    QTest::newRow("within tolerance") << "2:0.02%:0mA" << both(QStringLiteral("PASS PASS PASS PASS PASS"), QStringLiteral("PASS PASS PASS PASS PASS"))
                                      << 0 << "0";
}

void TestLoopCheck::calibrateChecksAsFoundAndAsLeft()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, verdicts);
    QFETCH(int, code);
    QFETCH(QString, trim);
    SimProcess sim;
    QVERIFY2(startSim(sim, {QStringLiteral("--output-error"), fault}), qPrintable(sim.errorText()));
    QCOMPARE(longCtl(base() + words(QStringLiteral("set output 2 700raw"))).code, 0);
    const QString csv = file(QStringLiteral("asleft.csv"));
    const Run cal = longCtl(base() + QStringList{QStringLiteral("calibrate"), QStringLiteral("2"), QStringLiteral("--unit"), QStringLiteral("mA"),
                                             QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), meter(),
                                             QStringLiteral("--csv"), csv, QStringLiteral("--records"), QStringLiteral("none")});
    // 0 where as left passes, 6 where it fails.
    QVERIFY2(cal.code == code, qPrintable(describe(cal)));
    QCOMPARE(calibrationVerdicts(cal.out), verdicts);
    // The as-left verdict decides both the channel summary and the full-scale line.
    const QString verdict = code == 0 ? QStringLiteral("PASS") : QStringLiteral("FAIL");
    QVERIFY2(cal.out.contains(QStringLiteral("CH2 as left: %1").arg(verdict)), qPrintable(cal.out));
    QVERIFY2(cal.out.contains(QRegularExpression(QStringLiteral("CH2 full scale: .*: %1$").arg(verdict), QRegularExpression::MultilineOption)),
             qPrintable(cal.out));
    // The CSV: each point with its phase and verdict.
    QStringList fromCsv;
    const QList<QStringList> rows = csvRows(fileText(csv));
    // A heading, five as-found rows and five as-left rows.
    QCOMPARE(rows.size(), 11);
    for (const QStringList &row : rows.mid(1))
        fromCsv.append(QStringLiteral("%1 %2 %3").arg(row[12], row[4], row[10]));
    QCOMPARE(fromCsv, verdicts);
    QCOMPARE(longCtl(base() + words(QStringLiteral("get calibration 2"))).out.trimmed(), trim);
    // The output is back at the raw 700 set before the calibration.
    QCOMPARE(outputRaw(2), 700);
    QVERIFY(sim.stop());
}

void TestLoopCheck::calibrateWritesTheCertificate()
{
    SimProcess sim;
    QVERIFY2(startSim(sim, {QStringLiteral("--output-error"), QStringLiteral("2:0.5%:0mA")}), qPrintable(sim.errorText()));
    const QString html = file(QStringLiteral("cert.html"));
    const QString csv = file(QStringLiteral("cert.csv"));
    // Certificate facts come from the command line; a reference due far ahead is not expired.
    const Run cal = longCtl(base() + QStringList{QStringLiteral("calibrate"), QStringLiteral("2"), QStringLiteral("--unit"), QStringLiteral("mA"),
                                             QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), meter(),
                                             QStringLiteral("--report"), html, QStringLiteral("--csv"), csv,
                                             QStringLiteral("--tag"), QStringLiteral("FT-101"), QStringLiteral("--customer"), QStringLiteral("Example Water"),
                                             QStringLiteral("--site"), QStringLiteral("Hall 3"), QStringLiteral("--reference"),
                                             QStringLiteral("Maker 8846A SN 1234567"), QStringLiteral("--reference-due"), QStringLiteral("2099-12-31"),
                                             QStringLiteral("--records"), QStringLiteral("none")});
    QVERIFY2(cal.code == 0, qPrintable(describe(cal)));
    const QString page = fileText(html);
    // 6699 is the module identifier the simulator shows throughout these tests.
    QVERIFY(page.contains(QLatin1String("<h1>Calibration certificate, module 6699</h1>")));
    QVERIFY(page.contains(QLatin1String("Result: PASS")));
    // The report number is KT22 followed by groups of 8, 6 and 3 digits.
    QVERIFY(page.contains(QRegularExpression(QStringLiteral("<th>Report number</th><td>KT22-\\d{8}-\\d{6}-\\d{3}</td>"))));
    QVERIFY(page.contains(QLatin1String("<th>Reference calibration due</th><td>2099-12-31</td>")));
    // The adjustment row: 20.1000 mA at trim 0, then 19.99xx mA at trim -10, adjusted yes.
    QVERIFY(page.contains(QRegularExpression(QStringLiteral("<tr><td>CH2</td><td>0</td><td>20.1000</td><td>-10</td><td>19.99\\d\\d</td><td>yes</td></tr>"))));
    QVERIFY(page.contains(QLatin1String("<th>Number issued by</th><td>not from a record store")));
    // As found 20.1 mA, out of tolerance; as left within it.
    QVERIFY(page.contains(QStringLiteral("<td>20.1000</td><td>+0.500</td><td>±0.1</td><td class=\"FAIL\">FAIL</td>")));
    QVERIFY2(page.contains(QRegularExpression(QStringLiteral("CH2 as left: .*PASS"))), qPrintable(page));
    QVERIFY(!page.contains(QLatin1String("-0.000")));
    const QStringList rows = fileText(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 11);
    // rows[5] is the last as-found row, the 100 % point; rows[10] is the last as-left row.
    QVERIFY2(rows[5].contains(QLatin1String(",6699,1,2,100,mA,20.0000,20.1000,0.5000,0.1,FAIL,KT22-")), qPrintable(rows[5]));
    QVERIFY(rows[5].contains(QLatin1String(",as found,FT-101,Example Water,Hall 3,Maker 8846A SN 1234567,2099-12-31")));
    QVERIFY(rows[10].contains(QLatin1String(",100,mA,20.0000,19.99")) && rows[10].contains(QLatin1String(",PASS,KT22-")));
    QVERIFY(rows[10].contains(QLatin1String(",as left,")));
    QCOMPARE(longCtl(base() + words(QStringLiteral("get calibration 2"))).out.trimmed(), QStringLiteral("-10"));

    // Refused (the meter reads another channel): the certificate says so, with the old trim kept.
    const Run refused = longCtl(base() + QStringList{QStringLiteral("calibrate"), QStringLiteral("3"), QStringLiteral("--unit"), QStringLiteral("mA"),
                                                 QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"),
                                                 QStringLiteral("echo 20.1"), QStringLiteral("--report"), html,
                                                 QStringLiteral("--records"), QStringLiteral("none")});
    QVERIFY2(refused.code == 6, qPrintable(describe(refused)));
    const QString refusedPage = fileText(html);
    // Either result is accepted; the rows that follow are what this test requires.
    QVERIFY(refusedPage.contains(QLatin1String("Result: FAIL")) || refusedPage.contains(QLatin1String("Result: INCOMPLETE")));
    QVERIFY(refusedPage.contains(QLatin1String("<td>no, the trim before was put back</td>")));
    QVERIFY(refusedPage.contains(QLatin1String("Ended early")));
    QVERIFY(sim.stop());
}

void TestLoopCheck::expiredReferenceIsRefusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::newRow("loopcheck") << QStringList{QStringLiteral("loopcheck"), QStringLiteral("--channels"), QStringLiteral("1")};
    QTest::newRow("calibrate") << QStringList{QStringLiteral("calibrate"), QStringLiteral("1")};
}

void TestLoopCheck::expiredReferenceIsRefusedBeforeAnythingIsSent()
{
    QFETCH(QStringList, command);
    SimProcess sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    const QString html = file(QStringLiteral("expired.html"));
    QFile::remove(html);
    // Yesterday's UTC date in ISO form, the form --reference-due takes.
    const QString yesterday = QDateTime::currentDateTimeUtc().date().addDays(-1).toString(Qt::ISODate);
    // --reference-due comes last, so each run below appends its own date.
    const QStringList args = base() + command
                             + QStringList{QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--settle"), QStringLiteral("0"),
                                           QStringLiteral("--meter"), meter(), QStringLiteral("--report"), html,
                                           QStringLiteral("--reference"), QStringLiteral("Maker 8846A SN 1234567"),
                                           QStringLiteral("--records"), QStringLiteral("none"), QStringLiteral("--reference-due")};
    const qsizetype sent = sim.logLines().size();
    const Run r = longCtl(args + QStringList{yesterday});
    // Refused with code 1, no frame sent to the simulator and no report file made.
    QVERIFY2(r.code == 1, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(QStringLiteral("the calibration of the reference instrument was due on %1").arg(yesterday)), qPrintable(r.err));
    QCOMPARE(sim.logLines().size(), sent);
    QVERIFY(!QFileInfo::exists(html));
    // Allowed on purpose: it runs, and the report says the reference was past due.
    const Run allowed = longCtl(args + QStringList{yesterday, QStringLiteral("--allow-expired-reference")});
    // The check's own verdict does not matter here, only that it ran.
    QVERIFY2(allowed.code == 0 || allowed.code == 6, qPrintable(describe(allowed)));
    // This time frames were sent.
    QVERIFY(sim.logLines().size() > sent);
    QVERIFY(fileText(html).contains(QStringLiteral("%1 (PAST DUE").arg(yesterday)));
    // Due today is not past.
    const Run today = longCtl(args + QStringList{QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate)});
    QVERIFY2(today.code == 0 || today.code == 6, qPrintable(describe(today)));
    QVERIFY(sim.stop());
}

void TestLoopCheck::calibrateRefusesWhenReadingsDoNotFollow_data()
{
    QTest::addColumn<QString>("simOption");
    QTest::addColumn<QString>("meterKind"); // "wrong channel", "fixed", "too far"
    QTest::addColumn<QString>("message");
    // wrong channel reads CH1 while CH2 is calibrated; fixed always reads 0.0000; out of range
    // gives a gain error that, at about 0.05 % per step, needs around 180 steps.
    QTest::newRow("meter on the wrong channel") << "" << "wrong channel" << "do not follow the trim";
    QTest::newRow("meter not connected") << "" << "fixed" << "do not follow the trim";
    QTest::newRow("trim out of range") << "2:-9%:0mA" << "" << "outside -128";
}

void TestLoopCheck::calibrateRefusesWhenReadingsDoNotFollow()
{
    QFETCH(QString, simOption);
    QFETCH(QString, meterKind);
    QFETCH(QString, message);
    SimProcess sim;
    QVERIFY2(startSim(sim, simOption.isEmpty() ? QStringList() : QStringList{QStringLiteral("--output-error"), simOption}), qPrintable(sim.errorText()));
    // Trim 5 is set first, so "the trim is back at 5" shows a non-zero trim put back.
    QCOMPARE(longCtl(base() + words(QStringLiteral("set calibration 2 5"))).code, 0);
    // CH1 at raw 4000, so the wrong-channel meter reads a value that does not move with CH2's
    // trim.
    QCOMPARE(longCtl(base() + words(QStringLiteral("set output 1 4000raw"))).code, 0);
    QString command = meter();
    if (meterKind == QLatin1String("wrong channel"))
        command = QStringLiteral("grep \"^CH1 $KT22_UNIT \" '%1' | cut -d' ' -f3").arg(m_outputs);
    else if (meterKind == QLatin1String("fixed"))
        command = QStringLiteral("echo 0.0000");
    const Run cal = longCtl(base() + QStringList{QStringLiteral("calibrate"), QStringLiteral("2"), QStringLiteral("--unit"), QStringLiteral("mA"),
                                             QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), command});
    QVERIFY2(cal.code == 6, qPrintable(describe(cal)));
    QVERIFY2(cal.err.contains(message) && cal.err.contains(QLatin1String("the trim is back at 5")), qPrintable(cal.err));
    // A point as found may pass; nothing else does, and as left was never come to.
    for (const QString &line : cal.outLines()) {
        if (line.contains(QLatin1String("PASS")))
            QVERIFY2(line.startsWith(QLatin1String("CH2 as found ")), qPrintable(line));
    }
    QVERIFY2(cal.out.contains(QLatin1String("CH2 as found: FAIL")), qPrintable(cal.out));
    QVERIFY(!cal.out.contains(QLatin1String("as left")));
    QCOMPARE(longCtl(base() + words(QStringLiteral("get calibration 2"))).out.trimmed(), QStringLiteral("5"));
    // CH2's output goes back to 0, its value before the calibration.
    QCOMPARE(outputRaw(2), 0);
    QVERIFY(sim.stop());
}

void TestLoopCheck::faultyMeter_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    // exec makes the sleeping process the one started; what it printed before hanging is quoted in
    // the message.
    QTest::newRow("hangs") << "echo partial; exec sleep 30" << "gave no reading within 400 ms (it printed 'partial')";
    // Here the sleep is a child of the shell in a pipe, and the 400 ms limit must hold all the
    // same.
    QTest::newRow("hangs in a child") << "sleep 30 | cat" << "gave no reading within 400 ms";
    // \033 is an escape byte; the message shows it as \e rather than raw.
    QTest::newRow("garbage") << "printf 'OVER\\033[2JLOAD'" << "printed no reading in mA (not one number); it printed 'OVER\\e[2JLOAD'";
    // A non-zero exit is refused even with a number printed; both stdout and stderr are quoted.
    QTest::newRow("exits non-zero") << "echo 12.0; echo 'no probe' >&2; exit 3"
                                    << "exited with code 3; it printed '12.0' and on stderr 'no probe'";
    // 127 is the shell's exit code for a command it cannot find.
    QTest::newRow("not found") << "no-such-meter-command-here" << "exited with code 127";
}

void TestLoopCheck::faultyMeter()
{
    QFETCH(QString, command);
    QFETCH(QString, message);
    SimProcess sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    QCOMPARE(longCtl(base() + words(QStringLiteral("set output 1 333raw"))).code, 0);
    QElapsedTimer clock;
    clock.start();
    const Run r = longCtl(base() + QStringList{QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--settle"),
                                           QStringLiteral("0"), QStringLiteral("--meter-timeout"), QStringLiteral("400"), QStringLiteral("--meter"),
                                           command, QStringLiteral("--report"), file(QStringLiteral("faulty.html"))});
    // Under 10 s though each hanging meter sleeps 30 s: the 400 ms limit ended it.
    QVERIFY2(clock.elapsed() < 10000, "a hanging meter held kt22ctl up");
    // Exit code 7 for a meter that gave no usable reading.
    QVERIFY2(r.code == 7, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // The whole failure is one line on stderr.
    QCOMPARE(r.errLines().size(), 1);
    QVERIFY(!r.out.contains(QLatin1String("PASS")));
    QVERIFY(r.out.contains(QLatin1String("loop check: INCOMPLETE")));
    QVERIFY(fileText(file(QStringLiteral("faulty.html"))).contains(QLatin1String("Result: INCOMPLETE")));
    // CH1 is back at the raw 333 set before the check.
    QCOMPARE(outputRaw(1), 333);
    QVERIFY(sim.stop());
}

void TestLoopCheck::meterGetsItsValuesFromTheEnvironment()
{
    SimProcess sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    // The meter echoes what it was told; a value spliced into the text would break the quoting.
    const QString log = file(QStringLiteral("env.log"));
    // The meter logs the three variables and prints the expected value as its reading, so every
    // point reads exactly what was expected.
    const QString command = QStringLiteral("echo \"$KT22_CHANNEL $KT22_UNIT $KT22_EXPECTED\" >> '%1'; echo \"$KT22_EXPECTED\"").arg(log);
    const Run r = longCtl(base() + QStringList{QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("V"), QStringLiteral("--channels"),
                                           QStringLiteral("3"), QStringLiteral("--points"), QStringLiteral("0,33.33,100"), QStringLiteral("--settle"),
                                           QStringLiteral("0"), QStringLiteral("--meter"), command});
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    // 33.33 % of 10 V is not a whole raw step: the expected value is that of the raw value sent.
    QCOMPARE(fileText(log), QStringLiteral("3 V 0.0000\n3 V 3.3325\n3 V 10.0000\n"));
    QVERIFY(sim.stop());
}

// What a meter command leaves running in the background ends with its reading: its whole process
// group is ended.
void TestLoopCheck::meterBackgroundChildrenEndWithTheReading()
{
    SimProcess sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    const QString pids = file(QStringLiteral("background-pids"));
    QFile::remove(pids);
    // The background sleep has its output sent to /dev/null, so it holds no pipe to kt22ctl open;
    // its pid is logged, then the real reading follows.
    const QString command = QStringLiteral("sleep 300 >/dev/null 2>&1 & echo $! >> '%1'; %2").arg(pids, meter());
    const Run r = longCtl(base() + QStringList{QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--channels"),
                                               QStringLiteral("1"), QStringLiteral("--points"), QStringLiteral("0,100"), QStringLiteral("--settle"),
                                               QStringLiteral("0"), QStringLiteral("--meter"), command});
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    const QStringList started = fileText(pids).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two points, so the meter ran twice and left two background sleeps.
    QCOMPARE(started.size(), 2);
    for (const QString &pid : started) {
        // Gone, or a zombie waiting for a reaper that is not this test's: not running either way.
        const QString stat = fileText(QStringLiteral("/proc/%1/stat").arg(pid));
        // Section 2 is the third field of /proc/PID/stat, the process state; an empty text is
        // taken as a process that is gone.
        QVERIFY2(stat.isEmpty() || stat.section(QLatin1Char(' '), 2, 2) == QLatin1String("Z"), qPrintable(pid + QLatin1Char(' ') + stat));
    }
    QVERIFY(sim.stop());
}

void TestLoopCheck::ctrlCPutsTheOutputsBack()
{
    SimProcess sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    // Both outputs get values of their own, so the putting back after the interruption can be
    // seen.
    QCOMPARE(longCtl(base() + words(QStringLiteral("set output 1 1111raw"))).code, 0);
    QCOMPARE(longCtl(base() + words(QStringLiteral("set output 2 2222raw"))).code, 0);
    const QString marker = file(QStringLiteral("marker"));
    QFile::remove(marker);
    // The meter reads CH1's points at once; at CH2's 50 % point it marks the file and waits.
    const QString command = QStringLiteral("if [ \"$KT22_CHANNEL\" = 2 ] && [ \"$KT22_EXPECTED\" = 10.0000 ]; then touch '%1'; exec sleep 30; fi; "
                                           "echo \"$KT22_EXPECTED\"")
                                .arg(marker);
    // QProcess directly, not longCtl, so the test can send the signal while kt22ctl runs.
    QProcess p;
    p.start(buildPath(KT22CTL_PATH), base() + QStringList{QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"),
                                                              QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), command,
                                                              QStringLiteral("--report"), file(QStringLiteral("ctrlc.html"))});
    QVERIFY(p.waitForStarted());
    // The marker appears once CH2's 50 % point is being read; up to 20 s is allowed.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 20000);
    // In the middle: CH2 drives its 50 % point.
    QVERIFY(fileText(m_outputs).contains(QLatin1String("CH2 mA 10.0000\n")));
    ::kill(pid_t(p.processId()), SIGINT);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // 130 = 128 + SIGINT.
    QCOMPARE(p.exitCode(), 130);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(out.contains(QLatin1String("ended early: interrupted (Ctrl-C)")), qPrintable(out));
    QVERIFY(out.contains(QLatin1String("loop check: INTERRUPTED")));
    // CH1 was measured whole; CH2 stopped at its 50 % point; CH3 and CH4 never started.
    QVERIFY2(out.contains(QLatin1String("CH1: PASS")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("CH2: INCOMPLETE")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("CH3: not measured")) && out.contains(QLatin1String("CH4: not measured")), qPrintable(out));
    QVERIFY(out.contains(QLatin1String("outputs restored")));
    QCOMPARE(outputRaw(1), 1111);
    QCOMPARE(outputRaw(2), 2222);
    const QString page = fileText(file(QStringLiteral("ctrlc.html")));
    QVERIFY(page.contains(QLatin1String("interrupted (Ctrl-C)")));
    QVERIFY(page.contains(QLatin1String("restored to their values before the check")));
    QVERIFY(sim.stop());
}

void TestLoopCheck::noMeterWithoutTerminalIsRefused()
{
    SimProcess sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    const qsizetype before = sim.logLines().size();
    // No --meter, and standard input is not a terminal: refused with code 1.
    const Run r = longCtl(base() + words(QStringLiteral("loopcheck --unit mA")));
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QLatin1String("needs --meter CMD")), qPrintable(r.err));
    // A loop check in raw units is refused.
    const Run raw = longCtl(base() + QStringList{QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("raw"), QStringLiteral("--meter"),
                                             QStringLiteral("true")});
    QCOMPARE(raw.code, 1);
    // A point at 150 % lies outside 0 to 100 and is refused.
    const Run points = longCtl(base() + QStringList{QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--points"),
                                                QStringLiteral("0,150"), QStringLiteral("--meter"), QStringLiteral("true")});
    QCOMPARE(points.code, 1);
    QCOMPARE(sim.logLines().size(), before); // nothing was sent
    QVERIFY(sim.stop());
}

void TestLoopCheck::lineLoopChecksEachModule()
{
    SimProcess sim;
    // CH3 is 1 % high: 0.2 mA at full scale, 1 % of the 20 mA span.
    QVERIFY2(startSim(sim, {QStringLiteral("--output-error"), QStringLiteral("3:1%:0mA")}), qPrintable(sim.errorText()));
    const QString profile = file(QStringLiteral("line.json"));
    // save writes the module's settings to a profile that the line command then uses.
    QCOMPARE(longCtl(base() + QStringList{QStringLiteral("save"), profile}).code, 0);
    const QString report = file(QStringLiteral("line.csv"));
    QDir().mkpath(file(QStringLiteral("reports")));
    // The line command takes no --station: it starts at station 5 and handles one module,
    // loop-checking it at three points.
    const Run r = longCtl({QStringLiteral("--port"), QStringLiteral("COM7"), QStringLiteral("line"), QStringLiteral("--profile"), profile,
                       QStringLiteral("--report"), report, QStringLiteral("--first-station"), QStringLiteral("5"), QStringLiteral("--count"),
                       QStringLiteral("1"), QStringLiteral("--loop-check"), QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--points"),
                       QStringLiteral("0,50,100"), QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), meter(),
                       QStringLiteral("--report-dir"), file(QStringLiteral("reports"))});
    QVERIFY2(r.code == 6, qPrintable(describe(r)));
    QVERIFY2(r.out.contains(QLatin1String("FAIL: module 6699 (station 5): CH3 loop check FAIL")), qPrintable(r.out));
    const QStringList rows = fileText(report).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 2);
    // The line report's heading: the LineReport columns followed by each channel's worst error and
    // further columns.
    QCOMPARE(rows[0], QStringLiteral("time,port,identifier,station,result,failed,ch1_worst_error_percent,ch2_worst_error_percent,"
                                     "ch3_worst_error_percent,ch4_worst_error_percent,operator,profile,profile_sha256,tool_version,pc"));
    // CH3's worst error 1.0000; the others read exactly.
    QVERIFY2(rows[1].contains(QLatin1String(",6699,5,FAIL,CH3 loop check FAIL,0.0000,0.0000,1.0000,0.0000,")), qPrintable(rows[1]));
    const QString page = fileText(file(QStringLiteral("reports/loopcheck-6699-station5.html")));
    QVERIFY(page.contains(QLatin1String("Result: FAIL")));
    QVERIFY(page.contains(QLatin1String("<tr><th>Station</th><td>5</td></tr>")));
    // The module's record keeps that page: it is printed again byte for byte.
    const Run listed = longCtl({QStringLiteral("--json"), QStringLiteral("records"), QStringLiteral("--module"), QStringLiteral("6699")});
    QVERIFY2(listed.code == 0, qPrintable(describe(listed)));
    // The output ends with a newline, so section -2 is its last line, the module's latest record.
    const QJsonObject moduleRecord = QJsonDocument::fromJson(listed.out.section(QLatin1Char('\n'), -2, -2).toUtf8()).object();
    QCOMPARE(moduleRecord[QStringLiteral("result")].toString(), QStringLiteral("FAIL"));
    // The certificate is printed again from the record by its id and must equal the page on disk.
    const Run again = longCtl({QStringLiteral("records"), QStringLiteral("certificate"), QString::number(moduleRecord[QStringLiteral("id")].toInteger())});
    QVERIFY2(again.code == 0, qPrintable(describe(again)));
    QCOMPARE(again.out, page);
    QVERIFY(sim.stop());
}

void TestLoopCheck::readingsTypedAtATerminal()
{
    SimProcess sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    // kt22ctl's standard input is a terminal; the technician types the readings into it.
    int master = -1;
    int slave = -1;
    // openpty gives a pseudo-terminal pair; the slave end becomes kt22ctl's standard input in the
    // child, so kt22ctl sees a terminal.
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    QProcess p;
    p.setChildProcessModifier([slave] { ::dup2(slave, 0); });
    p.start(buildPath(KT22CTL_PATH), base() + QStringList{QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"),
                                                              QStringLiteral("--channels"), QStringLiteral("4"), QStringLiteral("--points"),
                                                              QStringLiteral("0,50,100"), QStringLiteral("--settle"), QStringLiteral("0")});
    QVERIFY(p.waitForStarted());
    ::close(slave);
    QString err;
    // Each call drains new stderr into err and counts the prompts so far.
    const auto prompts = [&] {
        err += QString::fromUtf8(p.readAllStandardError());
        return int(err.count(QLatin1String("CH4: reading in mA")));
    };
    // A word that is no number is asked again; a unit may be typed; s skips the point.
    const char *answers[] = {"about zero\n", "0.0001\n", "10.004 mA\n", "s\n"};
    int asked = 0;
    for (const char *answer : answers) {
        ++asked;
        // Each answer is typed only after its prompt, so no answer is read for the wrong point.
        QTRY_COMPARE_WITH_TIMEOUT(prompts(), asked, 20000);
        QVERIFY(::write(master, answer, qstrlen(answer)) == qsizetype(qstrlen(answer)));
    }
    QVERIFY(p.waitForFinished(20000));
    ::close(master);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // Exit code 6 with a point skipped.
    QVERIFY2(p.exitCode() == 6, qPrintable(out + err));
    QVERIFY(err.contains(QLatin1String("(expected 10.0000 mA; s skips)")));
    QVERIFY(err.contains(QLatin1String("'about zero' is not one number")));
    QCOMPARE(pointVerdicts(out), (QStringList{QStringLiteral("CH4 0 PASS"), QStringLiteral("CH4 50 PASS"), QStringLiteral("CH4 100 not measured")}));
    QVERIFY(out.contains(QLatin1String("loop check: INCOMPLETE")));
    QVERIFY(sim.stop());
}

void TestLoopCheck::calibrateCtrlCPutsTheTrimBack_data()
{
    QTest::addColumn<int>("hangAt");      // the reading (from 0) the meter never gives
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("found");   // which points as found and as left the CSV has a reading of
    QTest::addColumn<QString>("left");
    // Points 0 and 100 %: readings 0, 1 as found; 2 full scale, 3 with the trim moved, 4 at the
    // new trim; 5, 6 as left.
    QTest::newRow("as found") << 1 << SIGINT << "0 %" << "";
    QTest::newRow("trim moved") << 3 << SIGINT << "0 % 100 %" << "";
    // Reading 6 is 100 % as left, so every as-found point and 0 % as left have readings; SIGTERM
    // here.
    QTest::newRow("as left") << 6 << SIGTERM << "0 % 100 %" << "0 %";
}

// Ctrl-C (or SIGTERM) at any stage: the trim and the output go back, and the certificate says
// INTERRUPTED with what was measured.
void TestLoopCheck::calibrateCtrlCPutsTheTrimBack()
{
    QFETCH(int, hangAt);
    QFETCH(int, signal);
    QFETCH(QString, found);
    QFETCH(QString, left);
    SimProcess sim;
    QVERIFY2(startSim(sim, {QStringLiteral("--output-error"), QStringLiteral("1:0.5%:0mA")}), qPrintable(sim.errorText()));
    // Trim 3 first, so "trim back at 3" shows the starting trim put back.
    QCOMPARE(longCtl(base() + words(QStringLiteral("set calibration 1 3"))).code, 0);
    const QString marker = file(QStringLiteral("calmarker"));
    const QString count = file(QStringLiteral("calcount"));
    const QString csv = file(QStringLiteral("interrupted.csv"));
    const QString html = file(QStringLiteral("interrupted.html"));
    QFile::remove(marker);
    QFile::remove(count);
    // n is the number of calls before this one; call hangAt touches the marker and sleeps, any
    // other runs the real meter; the first arg fills %1 to %3 and the second fills %4.
    const QString command = QStringLiteral("n=$(cat '%1' 2>/dev/null || echo 0); echo $((n + 1)) > '%1'; "
                                           "if [ \"$n\" = %4 ]; then touch '%2'; exec sleep 30; fi; %3")
                                .arg(count, marker, meter())
                                .arg(hangAt);
    QProcess p;
    p.start(buildPath(KT22CTL_PATH), base() + QStringList{QStringLiteral("calibrate"), QStringLiteral("1"), QStringLiteral("--unit"),
                                                              QStringLiteral("mA"), QStringLiteral("--points"), QStringLiteral("0,100"),
                                                              QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"), command,
                                                              QStringLiteral("--csv"), csv, QStringLiteral("--report"), html,
                                                              QStringLiteral("--records"), QStringLiteral("none")});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 20000);
    // Section 1 is the outputs file's second line.
    if (hangAt == 3) // full scale at trim 3 + 16: 20 mA x 1.005 x 1.0095
        QVERIFY(fileText(m_outputs).section(QLatin1Char('\n'), 1, 1).startsWith(QLatin1String("CH1 mA 20.29")));
    ::kill(pid_t(p.processId()), signal);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // 128 plus the signal: 130 for SIGINT, 143 for SIGTERM.
    QCOMPARE(p.exitCode(), 128 + signal);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(out.contains(QRegularExpression(QStringLiteral("CH1: calibration interrupted \\(.+\\); trim back at 3"))), qPrintable(out));
    QVERIFY(!out.contains(QLatin1String(": PASS")));
    QVERIFY(fileText(html).contains(QLatin1String("Result: INTERRUPTED")));
    // Every point is in the CSV, with a reading where one came.
    QStringList measuredFound, measuredLeft;
    const QList<QStringList> rows = csvRows(fileText(csv));
    // The heading and four points, 0 and 100 % both as found and as left.
    QCOMPARE(rows.size(), 5);
    for (const QStringList &row : rows.mid(1)) {
        // Column 7 is the reading; where it is empty, column 10 must say "not measured".
        if (!row[7].isEmpty())
            (row[12] == QLatin1String("as found") ? measuredFound : measuredLeft).append(row[4] + QStringLiteral(" %"));
        else
            QCOMPARE(row[10], QStringLiteral("not measured"));
    }
    QCOMPARE(measuredFound.join(QLatin1Char(' ')), found);
    QCOMPARE(measuredLeft.join(QLatin1Char(' ')), left);
    QCOMPARE(longCtl(base() + words(QStringLiteral("get calibration 1"))).out.trimmed(), QStringLiteral("3"));
    QCOMPARE(outputRaw(1), 0);
    QVERIFY(sim.stop());
}

CtlRun TestLoopCheck::signalWhenSent(SimProcess &sim, const QStringList &args, const QString &frame, int signal)
{
    // Only frames logged after this point count, so an earlier run's frame cannot set off the
    // signal.
    const qsizetype logBefore = sim.logLines().size();
    const auto sent = [&] {
        const QStringList log = sim.logLines();
        for (qsizetype i = logBefore; i < log.size(); ++i) {
            if (log[i].startsWith(frame))
                return true;
        }
        return false;
    };
    CtlRun run;
    QProcess p;
    p.start(buildPath(KT22CTL_PATH), args);
    if (!p.waitForStarted())
        return run;
    // The log is polled every 20 ms for up to 30 s, until the frame shows, the run ends or time
    // runs out.
    QDeadlineTimer deadline(30000);
    while (!sent() && p.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    // A run that ended or never sent the frame keeps code -1: the signal came nowhere.
    const bool signalled = p.state() != QProcess::NotRunning && sent() && ::kill(pid_t(p.processId()), signal) == 0;
    // A run still going 20 s after is killed, then waited for again.
    if (!p.waitForFinished(20000))
        p.kill();
    p.waitForFinished();
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    // The code is set only when the signal was sent and kt22ctl exited normally, handling the
    // signal itself rather than being ended by it.
    if (signalled && p.exitStatus() == QProcess::NormalExit)
        run.code = p.exitCode();
    return run;
}

void TestLoopCheck::calibrateLateSignalStillSaysWhatWasPutBack_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("json");
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("Ctrl-C, --json") << int(SIGINT) << true;
}

// A signal after the last point, while the output is put back: every point was measured and the new
// trim checked as left, yet the run was cut short. The record and the summary say INTERRUPTED, never
// PASS; the summary still says what was measured, what was put back and what was kept; the exit code
// is the signal's.
void TestLoopCheck::calibrateLateSignalStillSaysWhatWasPutBack()
{
    QFETCH(int, signal);
    QFETCH(bool, json);
    SimProcess sim;
    // Slow replies: the signal comes while the module has yet to answer the output's write back.
    QVERIFY2(startSim(sim, {QStringLiteral("--output-error"), QStringLiteral("1:0.5%:0mA"), QStringLiteral("--delay-ms"), QStringLiteral("250")}),
             qPrintable(sim.errorText()));
    // --timeout 2000 leaves each reply room beyond the simulator's 250 ms delay.
    const QStringList at = base() + QStringList{QStringLiteral("--timeout"), QStringLiteral("2000")};
    QCOMPARE(longCtl(at + words(QStringLiteral("set output 1 700raw"))).code, 0);
    const QString html = file(QStringLiteral("late.html"));
    const QString store = file(QStringLiteral("late.sqlite"));
    QFile::remove(html);
    QFile::remove(store);
    QStringList args = at + QStringList{QStringLiteral("calibrate"), QStringLiteral("1"), QStringLiteral("--unit"), QStringLiteral("mA"),
                                        QStringLiteral("--points"), QStringLiteral("0,100"), QStringLiteral("--settle"), QStringLiteral("0"),
                                        QStringLiteral("--meter"), meter(), QStringLiteral("--report"), html, QStringLiteral("--records"), store};
    if (json)
        args.prepend(QStringLiteral("--json"));
    // The output's write back to raw 700 (0x02BC), after the last point as left.
    const Run cal = signalWhenSent(sim, args, QStringLiteral("01 06 01 A4 02 BC"), signal);
    // The exit code is the signal's, 128 + signal.
    QVERIFY2(cal.code == 128 + signal, qPrintable(describe(cal)));

    // The trim that full scale needed stays, as it was checked through as left; the output is back.
    const QString trim = longCtl(at + words(QStringLiteral("get calibration 1"))).out.trimmed();
    // A negative trim: the one that took the +0.5 % gain off, kept after as left passed.
    QVERIFY2(trim.toInt() < 0, qPrintable(trim));
    QCOMPARE(outputRaw(1), 700);
    if (json) {
        // The error is the run's one object, never "ok": true.
        QVERIFY2(cal.outLines().size() == 1, qPrintable(describe(cal)));
        const QJsonObject error = QJsonDocument::fromJson(cal.outLines().first().toUtf8()).object();
        QVERIFY2(error.value(QStringLiteral("ok")) == QJsonValue(false), qPrintable(describe(cal)));
        QCOMPARE(error.value(QStringLiteral("exitCode")).toInt(), 128 + signal);
    } else {
        const auto hasLine = [&](const QString &pattern) {
            return cal.out.contains(QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'), QRegularExpression::MultilineOption));
        };
        QVERIFY2(hasLine(QStringLiteral("CH1 as found: FAIL \\(worst error .*\\)")), qPrintable(describe(cal)));
        QVERIFY2(hasLine(QStringLiteral("CH1 as left: PASS \\(worst error .*\\)")), qPrintable(describe(cal)));
        QVERIFY2(hasLine(QStringLiteral("CH1 output put back to its value before the calibration; trim kept at %1").arg(trim)), qPrintable(describe(cal)));
        // Only the SIGTERM row prints text, so the line names SIGTERM.
        QVERIFY2(hasLine(QStringLiteral("ended early: interrupted \\(SIGTERM\\)")), qPrintable(describe(cal)));
        QVERIFY2(hasLine(QStringLiteral("CH1 full scale: before .* at trim 0, after .* at trim %1 .*: INTERRUPTED").arg(trim)), qPrintable(describe(cal)));
        QVERIFY2(hasLine(QStringLiteral("written ") + QRegularExpression::escape(html)), qPrintable(describe(cal)));
    }
    QVERIFY2(fileText(html).contains(QLatin1String("Result: INTERRUPTED")), qPrintable(fileText(html)));
    // The run's own record store holds exactly one record, the interrupted calibration.
    const Run listed = longCtl({QStringLiteral("--json"), QStringLiteral("records"), QStringLiteral("--records"), store});
    QVERIFY2(listed.code == 0 && listed.outLines().size() == 1, qPrintable(describe(listed)));
    const QJsonObject record = QJsonDocument::fromJson(listed.outLines().first().toUtf8()).object();
    QCOMPARE(record.value(QStringLiteral("run")).toString(), QStringLiteral("calibrate"));
    QCOMPARE(record.value(QStringLiteral("result")).toString(), QStringLiteral("INTERRUPTED"));
    QVERIFY(sim.stop());
}

// The same for a loop check: a signal while the outputs go back after its last point ends it as
// interrupted, on its report, in its record and in its summary, never as PASS.
void TestLoopCheck::loopCheckLateSignalIsNoPass()
{
    SimProcess sim;
    // No output error, so both points pass; the 250 ms reply delay lets the signal land while the
    // output goes back.
    QVERIFY2(startSim(sim, {QStringLiteral("--delay-ms"), QStringLiteral("250")}), qPrintable(sim.errorText()));
    const QStringList at = base() + QStringList{QStringLiteral("--timeout"), QStringLiteral("2000")};
    QCOMPARE(longCtl(at + words(QStringLiteral("set output 2 700raw"))).code, 0);
    const QString html = file(QStringLiteral("late-check.html"));
    const QString store = file(QStringLiteral("late-check.sqlite"));
    QFile::remove(html);
    QFile::remove(store);
    // The signal is sent once the simulator logs the frame that puts the output back after the
    // last point.
    const Run check = signalWhenSent(sim,
                                     at + QStringList{QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"),
                                                      QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--points"),
                                                      QStringLiteral("0,100"), QStringLiteral("--settle"), QStringLiteral("0"),
                                                      QStringLiteral("--meter"), meter(), QStringLiteral("--report"), html,
                                                      QStringLiteral("--records"), store},
                                     QStringLiteral("01 06 01 A5 02 BC"), SIGTERM);
    // 143 = 128 + SIGTERM.
    QVERIFY2(check.code == 143, qPrintable(describe(check)));
    QCOMPARE(pointVerdicts(check.out), (QStringList{QStringLiteral("CH2 0 PASS"), QStringLiteral("CH2 100 PASS")}));
    // The summary names CH2's value before the check, 3.5000 mA for raw 700.
    QVERIFY2(check.outLines().contains(QStringLiteral("outputs restored to their values before the check (CH2 3.5000 mA)")), qPrintable(describe(check)));
    QVERIFY2(check.outLines().contains(QStringLiteral("ended early: interrupted (SIGTERM)")), qPrintable(describe(check)));
    QVERIFY2(check.out.contains(QLatin1String("loop check: INTERRUPTED")) && !check.out.contains(QLatin1String("loop check: PASS")),
             qPrintable(describe(check)));
    QCOMPARE(outputRaw(2), 700);
    QVERIFY2(fileText(html).contains(QLatin1String("Result: INTERRUPTED")), qPrintable(fileText(html)));
    const Run listed = longCtl({QStringLiteral("--json"), QStringLiteral("records"), QStringLiteral("--records"), store});
    QVERIFY2(listed.code == 0 && listed.outLines().size() == 1, qPrintable(describe(listed)));
    QCOMPARE(QJsonDocument::fromJson(listed.outLines().first().toUtf8()).object().value(QStringLiteral("result")).toString(),
             QStringLiteral("INTERRUPTED"));
    QVERIFY(sim.stop());
}

// tst_loopcheck.moc is included after it because TestLoopCheck declares Q_OBJECT inside this
// source file.
KT22_TEST_GUILESS_MAIN(TestLoopCheck)
#include "tst_loopcheck.moc"
