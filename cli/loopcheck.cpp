// The loop check and the full-scale calibration: drive a channel, wait for it to settle, take a
// reading from the meter (or from the technician) and compare it with what the module was told to
// drive. The outputs go back to what they were before, Ctrl-C included.

#include "loopcheck.h"

#include "ctlrunner.h"
#include "ctltext.h"
#include "interruptguard.h"
#include "meter.h"

#include "module/modulesettings.h"
#include "platform/platform.h"

#include "settings/filewrite.h"

#include "kt22version.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTextStream>
#include <QThread>

#include <cmath>
#include <cstdio>

using namespace CtlText;

namespace {

// Ctrl-C stops a check or a calibration between two steps; the outputs are put back before the
// command ends.
bool stopRequested()
{
    return interrupted();
}

// A signal that has come, noted in `record` once: its verdict is then INTERRUPTED, never PASS, and
// the signal is why it ended early. True when it was noted now.
bool noteSignal(LoopCheckRecord &record)
{
    if (!stopRequested() || record.interruptSignal != 0)
        return false;
    record.interruptSignal = interruptSignal();
    record.abortReason = QStringLiteral("interrupted (%1)").arg(interruptName());
    return true;
}

// Waits until `deadline`, or less when Ctrl-C comes.
void settle(const QDeadlineTimer &deadline)
{
    while (!deadline.hasExpired() && !stopRequested())
        QThread::msleep(quint32(qMin<qint64>(10, qMax<qint64>(1, deadline.remainingTime()))));
}

double fullScale(OutputUnit unit)
{
    return unit == OutputUnit::Volts ? OutputFullScaleVolts : OutputFullScaleMilliamperes;
}

QString valueText(double value, OutputUnit unit)
{
    return QStringLiteral("%1 %2").arg(QString::number(value, 'f', 4), outputUnitName(unit));
}

// A folder that exists for a file about to be written.
bool folderExists(const QString &path)
{
    return QFileInfo(QFileInfo(path).absolutePath()).isDir();
}

// A channel's points as JSON: each point's drive, expectation, reading and verdict.
QJsonArray pointsJson(const LoopChannel &c)
{
    QJsonArray points;
    for (const LoopPoint &p : c.points) {
        QJsonObject point{{QStringLiteral("point"), p.percent},
                          {QStringLiteral("raw"), p.raw},
                          {QStringLiteral("expected"), p.expected},
                          {QStringLiteral("verdict"), LoopReport::verdictName(p.verdict)}};
        if (p.measured) {
            point.insert(QStringLiteral("measured"), *p.measured);
            point.insert(QStringLiteral("errorPercent"), p.errorPercent);
        }
        points.append(point);
    }
    return points;
}

} // namespace

ExitCode CtlRunner::loopCheckPreflight()
{
    const LoopCheckSettings &s = m_inv.loop;
    if (s.meterCommand.isEmpty() && !Platform::isTerminal(Platform::Stream::Input))
        return fail(ExitCode::Usage, QStringLiteral("'%1' needs --meter CMD when no one is at a terminal to type the readings").arg(m_inv.commandName),
                    QStringLiteral("give the command that prints one reading, e.g. --meter 'cat /dev/usbtmc0'"));
    // The report and the CSV are written at the end, also of a check cut short: whether they can
    // be is found out now, before any output is driven.
    for (const auto &[path, what] : {std::pair{s.htmlPath, QStringLiteral("report")}, std::pair{s.csvPath, QStringLiteral("CSV")}}) {
        if (path.isEmpty())
            continue;
        if (const QString refusal = FileTarget::resolve(path).refusal; !refusal.isEmpty())
            return fail(ExitCode::Usage, QStringLiteral("refused the %1 %2: %3").arg(what, path, refusal),
                        QStringLiteral("give the path of a regular file of yours; nothing was sent"));
        if (!folderExists(FileTarget::resolve(path).path))
            return fail(ExitCode::Usage, QStringLiteral("the folder of %1 does not exist").arg(path), QStringLiteral("create it first"));
        if (const QString error = FileTarget::probe(path); !error.isEmpty())
            return fail(ExitCode::NotWritten, QStringLiteral("cannot write the %1 %2: %3").arg(what, path, error),
                        QStringLiteral("free space on the disk or choose a file in a folder you may write to; nothing was sent"));
    }
    if (!s.reportDir.isEmpty() && !QFileInfo(s.reportDir).isDir())
        return fail(ExitCode::Usage, QStringLiteral("--report-dir %1 is not a folder").arg(s.reportDir), QStringLiteral("create it first"));
    if (!s.reportDir.isEmpty()) {
        if (const QString error = FileTarget::probe(QDir(s.reportDir).filePath(QStringLiteral("loopcheck-probe.html"))); !error.isEmpty())
            return fail(ExitCode::NotWritten, QStringLiteral("cannot write reports in --report-dir %1: %2").arg(s.reportDir, error),
                        QStringLiteral("free space on the disk or choose a folder you may write to; nothing was sent"));
    }
    return ExitCode::Success;
}

std::optional<double> CtlRunner::takeReading(int channel, double expected, ExitCode &failure, bool &skipped)
{
    skipped = false;
    const OutputUnit unit = m_inv.unit;
    if (!m_inv.loop.meterCommand.isEmpty()) {
        const MeterCommand meter(m_inv.loop.meterCommand, m_inv.loop.meterTimeoutMs);
        const MeterCommand::Result r = meter.read(channel, unit, expected, stopRequested);
        if (r.interrupted) {
            failure = ExitCode::Differs;
            return std::nullopt;
        }
        if (!r.value) {
            failure = fail(ExitCode::MeterFailed, QStringLiteral("CH%1: %2").arg(channel).arg(r.error),
                           QStringLiteral("run the meter command by hand (KT22_CHANNEL=%1 KT22_UNIT=%2 KT22_EXPECTED=%3) and "
                                          "check that it prints one number")
                               .arg(channel)
                               .arg(outputUnitName(unit), QString::number(expected, 'f', 4)));
            return std::nullopt;
        }
        return r.value;
    }
    // Typed by the technician at the terminal.
    for (;;) {
        m_err << QStringLiteral("CH%1: reading in %2 (expected %3; s skips): ").arg(channel).arg(outputUnitName(unit), valueText(expected, unit));
        m_err.flush();
        const std::optional<QByteArray> line = Platform::readInputLine();
        const QString text = line ? QString::fromLocal8Bit(*line).trimmed() : QString();
        if (stopRequested()) {
            m_err << '\n';
            failure = ExitCode::Differs;
            return std::nullopt;
        }
        if (!line) {
            failure = fail(ExitCode::MeterFailed, QStringLiteral("no more readings came (end of input)"),
                           QStringLiteral("type a reading for each point, or s to skip one"));
            return std::nullopt;
        }
        if (text.compare(QLatin1String("s"), Qt::CaseInsensitive) == 0) {
            skipped = true;
            return std::nullopt;
        }
        QString problem;
        if (const auto value = MeterReading::parse(text, unit, MeterReading::Form::Typed, &problem))
            return value;
        m_err << QStringLiteral("'%1' is %2; type a number like 12.003 or 12.003 %3\n").arg(escapeControls(text), problem, outputUnitName(unit));
    }
}

void CtlRunner::fillReportFacts(LoopCheckRecord &record) const
{
    const LoopCheckSettings &s = m_inv.loop;
    record.station = m_session.station;
    record.port = portDescription();
    record.lineSettings = lineDescription();
    record.toolVersion = QStringLiteral(KT22_VERSION);
    record.time = QDateTime::currentDateTimeUtc();
    record.operatorName = m_session.operatorName;
    record.meter = s.meterCommand.isEmpty() ? QStringLiteral("typed by the operator") : s.meterCommand;
    record.tolerancePercent = s.tolerancePercent;
    record.settleMs = s.settleMs;
    record.unit = m_inv.unit;
    record.tag = s.tag;
    record.customer = s.customer;
    record.site = s.site;
    record.reference = s.reference;
    record.referenceDue = s.referenceDue;
    record.referenceExpired = s.referenceDue.isValid() && s.referenceDue < record.time.date();
    // The record store's number, unique in it; without a store, the time of the run to the
    // millisecond, in UTC.
    if (const auto number = reservedReportNumber()) {
        record.reportNumber = *number;
        record.numberFromStore = true;
    } else {
        record.reportNumber = QStringLiteral("KT22-") + record.time.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        record.numberFromStore = false;
    }
}

LoopChannel CtlRunner::loopChannel(int channel) const
{
    const OutputUnit unit = m_inv.unit;
    LoopChannel c;
    c.channel = channel;
    for (double percent : m_inv.loop.points) {
        LoopPoint point;
        point.percent = percent;
        point.raw = quint16(*outputRawValue(percent / 100.0 * fullScale(unit), unit));
        point.expected = outputPhysicalValue(point.raw, unit);
        c.points.append(point);
    }
    return c;
}

bool CtlRunner::checkPoints(MasterLink &master, LoopChannel &channel, const QString &label, ExitCode &code)
{
    const LoopCheckSettings &s = m_inv.loop;
    const OutputUnit unit = m_inv.unit;
    const double span = fullScale(unit);
    const int ch = channel.channel;
    const quint16 reg = quint16(ModuleSettings::OutputRegister + ch - 1);
    for (LoopPoint &point : channel.points) {
        if (stopRequested() || code != ExitCode::Success)
            return false;
        const QString what = QStringLiteral("CH%1 output %2").arg(ch).arg(valueText(point.expected, unit));
        // The output settles from the moment it is written; the write's read-back takes place
        // meanwhile.
        const QDeadlineTimer settled(s.settleMs);
        if (!write(master, reg, {point.raw}, what, code))
            return false;
        master.openProof();
        settle(settled);
        if (stopRequested())
            return false;
        bool skipped = false;
        ExitCode readingFailure = ExitCode::Success;
        const auto measured = takeReading(ch, point.expected, readingFailure, skipped);
        if (!measured && !skipped) {
            if (!stopRequested())
                code = readingFailure;
            return false;
        }
        point.reached = true;
        point.measured = measured;
        if (point.measured) {
            point.errorPercent = (*point.measured - point.expected) / span * 100.0;
            // A hair of rounding must not turn an error of exactly the tolerance into a FAIL.
            point.verdict = std::abs(point.errorPercent) <= s.tolerancePercent + 1e-9 ? LoopPoint::Verdict::Pass
                                                                                     : LoopPoint::Verdict::Fail;
        }
        if (!m_inv.json) {
            m_out << QStringLiteral("CH%1%2 ").arg(ch).arg(label)
                  << QStringLiteral("%1 %  expected %2  measured %3  error %4  %5")
                         .arg(point.percent, 5)
                         .arg(valueText(point.expected, unit),
                              point.measured ? valueText(*point.measured, unit) : QStringLiteral("—"),
                              point.measured ? LoopReport::signedNumber(point.errorPercent, 3) + QStringLiteral(" %")
                                             : QStringLiteral("—"),
                              LoopReport::verdictName(point.verdict))
                  << '\n';
            m_out.flush();
        }
    }
    return !stopRequested() && code == ExitCode::Success;
}

ExitCode CtlRunner::runLoopCheck(MasterLink &master, LoopCheckRecord &record)
{
    const LoopCheckSettings &s = m_inv.loop;
    // line: the module's report in --report-dir takes its number from the store now, before its
    // loop check drives anything.
    if (s.lineLoopCheck && !s.reportDir.isEmpty()) {
        if (const ExitCode reserved = reserveReportNumber(); reserved != ExitCode::Success)
            return reserved;
    }
    fillReportFacts(record);

    ExitCode failure = ExitCode::Success;
    // The module's proof window runs on while the first points are driven, settle and are read.
    master.deferProof();
    const auto id = read(master, ModuleSettings::IdentifierRegister, 1, QStringLiteral("the identifier"), failure);
    if (!id)
        return failure;
    record.identifier = QString::number(id->value(0));
    const auto before = read(master, ModuleSettings::OutputRegister, ModuleSettings::ChannelCount, QStringLiteral("the outputs"), failure);
    if (!before)
        return failure;

    // Every channel and point of the check is in the record from the start: one that the check
    // never came to stays "not measured", so that a check cut short can never read as PASS.
    for (int ch : s.channels)
        record.channels.append(loopChannel(ch));

    QList<int> touched;
    ExitCode code = ExitCode::Success;
    for (LoopChannel &channel : record.channels) {
        if (stopRequested() || code != ExitCode::Success)
            break;
        touched.append(channel.channel);
        if (!checkPoints(master, channel, QString(), code))
            break;
    }
    noteSignal(record);
    if (record.interruptSignal == 0 && code != ExitCode::Success)
        record.abortReason = QStringLiteral("stopped by an error (exit code %1)").arg(exitValue(code));

    // The outputs go back to what they were, unless the last point is to stay.
    if (s.leaveAtLastPoint && record.abortReason.isEmpty())
        record.outputsAfter = QStringLiteral("left at the last point (--leave-at-last-point)");
    else
        putOutputsBack(master, record, touched, *before, code);
    noteLoopCheck(record);
    return code;
}

void CtlRunner::putOutputsBack(MasterLink &master, LoopCheckRecord &record, const QList<int> &touched, const QList<quint16> &before,
                               ExitCode &code)
{
    const OutputUnit unit = m_inv.unit;
    QStringList notRestored;
    for (int ch : touched) {
        const quint16 reg = quint16(ModuleSettings::OutputRegister + ch - 1);
        ExitCode restoreFailure = ExitCode::Success;
        if (!write(master, reg, {before.value(ch - 1)}, QStringLiteral("CH%1 output back to raw %2").arg(ch).arg(before.value(ch - 1)),
                   restoreFailure)) {
            notRestored.append(QStringLiteral("CH%1").arg(ch));
            if (code == ExitCode::Success)
                code = restoreFailure;
        }
    }
    QStringList values;
    for (int ch : touched)
        values.append(QStringLiteral("CH%1 %2").arg(ch).arg(valueText(outputPhysicalValue(before.value(ch - 1), unit), unit)));
    record.outputsAfter = notRestored.isEmpty()
                              ? QStringLiteral("restored to their values before the check (%1)").arg(values.join(QStringLiteral(", ")))
                              : QStringLiteral("NOT restored: %1 (it holds the last point's value)").arg(notRestored.join(QStringLiteral(", ")));
}

ExitCode CtlRunner::writeLoopReports(const LoopCheckRecord &record, const QString &htmlPath, const QString &csvPath)
{
    // A file that is not on disk is a file not written (exit 8), as for a profile: the check itself
    // was run, the previous file of that name is as it was.
    const QString hint = QStringLiteral("free space on the disk or choose a file in a folder you may write to; a previous file of "
                                        "that name is as it was");
    const QString page = htmlPath.isEmpty() ? QString() : LoopReport::html(record);
    if (!htmlPath.isEmpty()) {
        if (const QString error = writeFileWhole(htmlPath, page.toUtf8()); !error.isEmpty())
            return fail(ExitCode::NotWritten, QStringLiteral("cannot write the report %1: %2").arg(htmlPath, error), hint);
    }
    // The record keeps the page as written, so that it can be printed again byte for byte (on a
    // production line: the record of the module the page is about).
    noteReport(record, page);
    if (!csvPath.isEmpty()) {
        if (const QString error = writeFileWhole(csvPath, LoopReport::csv(record).toUtf8()); !error.isEmpty())
            return fail(ExitCode::NotWritten, QStringLiteral("cannot write the CSV %1: %2").arg(csvPath, error), hint);
    }
    return ExitCode::Success;
}

bool CtlRunner::keepCheckRecord(LoopCheckRecord &record, ExitCode &code)
{
    const auto bySignal = [](ExitCode c) { return interrupted() && c == ExitCode(128 + interruptSignal()); };
    const ExitCode recorded = recordRun(code);
    if (recorded != code && !bySignal(recorded)) {
        code = recorded;
        return false;
    }
    // A signal ends the run with its code, kept or not; the summary then says INTERRUPTED too, also
    // when the signal came after the last step looked.
    code = afterSignal(recorded);
    noteSignal(record);
    return true;
}

ExitCode CtlRunner::loopCheck(MasterLink &master)
{
    LoopCheckRecord record;
    ExitCode code = runLoopCheck(master, record);
    if (record.identifier.isEmpty())
        return code; // nothing was driven
    // A signal while the outputs went back: the check is as interrupted as one cut short, on its
    // report too.
    if (noteSignal(record))
        noteLoopCheck(record);
    if (const ExitCode written = writeLoopReports(record, m_inv.loop.htmlPath, m_inv.loop.csvPath); written != ExitCode::Success)
        return written;
    if (!keepCheckRecord(record, code))
        return code;
    if (m_inv.json) {
        QJsonArray channels;
        for (const LoopChannel &c : record.channels) {
            channels.append(QJsonObject{{QStringLiteral("channel"), c.channel},
                                        {QStringLiteral("verdict"), c.verdictText()},
                                        {QStringLiteral("points"), pointsJson(c)}});
        }
        QJsonObject json{{QStringLiteral("identifier"), record.identifier},
                         {QStringLiteral("unit"), outputUnitName(record.unit)},
                         {QStringLiteral("tolerancePercent"), record.tolerancePercent},
                         {QStringLiteral("verdict"), record.verdictText()},
                         {QStringLiteral("outputsAfter"), record.outputsAfter},
                         {QStringLiteral("channels"), channels}};
        if (!record.abortReason.isEmpty())
            json.insert(QStringLiteral("endedEarly"), record.abortReason);
        if (code == ExitCode::Success)
            emitResult(json, QString());
    } else {
        for (const LoopChannel &c : record.channels) {
            const auto worst = c.worstErrorPercent();
            m_out << QStringLiteral("CH%1: %2 (worst error %3)")
                         .arg(c.channel)
                         .arg(c.verdictText(),
                              worst ? LoopReport::signedNumber(*worst, 3, false) + QStringLiteral(" % of span") : QStringLiteral("none measured"))
                  << '\n';
        }
        m_out << QStringLiteral("outputs %1").arg(record.outputsAfter) << '\n';
        if (!record.abortReason.isEmpty())
            m_out << QStringLiteral("ended early: %1").arg(record.abortReason) << '\n';
        m_out << QStringLiteral("loop check: %1 (tolerance ±%2 % of span)").arg(record.verdictText()).arg(record.tolerancePercent) << '\n';
        for (const QString &path : {m_inv.loop.htmlPath, m_inv.loop.csvPath}) {
            if (!path.isEmpty())
                m_out << QStringLiteral("written %1").arg(path) << '\n';
        }
        m_out.flush();
    }
    if (code != ExitCode::Success)
        return code;
    return record.passed() ? ExitCode::Success : ExitCode::Differs;
}

std::optional<CtlRunner::LineLoopResult> CtlRunner::lineLoopCheck(MasterLink &master)
{
    LoopCheckRecord record;
    // The module has just taken its new station address: the check talks to it there.
    if (m_session.stationTo)
        m_session.station = *m_session.stationTo;
    const ExitCode code = runLoopCheck(master, record);
    LineLoopResult result;
    result.pass = code == ExitCode::Success && record.passed();
    for (int ch = 1; ch <= ModuleSettings::ChannelCount; ++ch) {
        QString worst;
        for (const LoopChannel &c : record.channels) {
            if (c.channel == ch && c.worstErrorPercent())
                worst = QString::number(*c.worstErrorPercent(), 'f', 4);
        }
        result.worstErrors.append(worst);
    }
    if (!result.pass) {
        QStringList failed;
        for (const LoopChannel &c : record.channels) {
            if (c.verdict() != LoopPoint::Verdict::Pass)
                failed.append(QStringLiteral("CH%1 loop check %2").arg(c.channel).arg(c.verdictText()));
        }
        if (code != ExitCode::Success)
            failed.append(QStringLiteral("loop check exit code %1").arg(exitValue(code)));
        result.failed = failed.join(QStringLiteral("; "));
    }
    if (!m_inv.loop.reportDir.isEmpty() && !record.identifier.isEmpty()) {
        const QString path = QDir(m_inv.loop.reportDir)
                                 .filePath(QStringLiteral("loopcheck-%1-station%2.html").arg(record.identifier).arg(record.station));
        if (writeLoopReports(record, path, QString()) != ExitCode::Success) {
            result.pass = false;
            result.failed += (result.failed.isEmpty() ? QString() : QStringLiteral("; ")) + QStringLiteral("report not written");
        }
    }
    return result;
}

// One calibration of one channel: what the command line asks, what the module held before, the
// readings of full scale and the trim they led to, and the certificate being made.
struct CalibrationRun
{
    explicit CalibrationRun(const Invocation &inv)
        : ch(inv.channel), unit(inv.unit), nominal(fullScale(unit)), tolAbs(inv.loop.tolerancePercent / 100.0 * nominal),
          outReg(quint16(ModuleSettings::OutputRegister + ch - 1)), calReg(quint16(ModuleSettings::CalibrationRegister + ch - 1))
    {
        readings.channel = ch;
    }

    // The trim's effect is measured this many steps away from the trim before.
    static constexpr int ProbeSteps = 16;

    const int ch;
    const OutputUnit unit;
    const double nominal;
    const double tolAbs;
    const quint16 outReg;
    const quint16 calReg;

    // The first failure of any step; later ones leave it as it is.
    ExitCode code = ExitCode::Success;
    // The certificate: the loop check as found, the adjustment of the full-scale trim, the loop
    // check as left. Every point is in it from the start, "not measured" until it is.
    LoopCheckRecord report;
    // Full scale as the adjustment read it: at the trim before, at the new trim.
    LoopChannel readings;
    // What the module held before the calibration.
    quint16 oldOutput = 0;
    int oldTrim = 0;
    bool trimChanged = false;
    // Full scale at the trim before (m0), at the probe's trim (m1) and at the new trim (m2); the
    // change of full scale per trim step.
    double m0 = 0.0;
    double m1 = 0.0;
    double m2 = 0.0;
    int probe = 0;
    double perStep = 0.0;
    int trim = 0;
    // Why the calibration was refused, and what to do about it; empty while it was not.
    QString refusal;
    QString refusalHint;

    // A reading of full scale, for the adjustment on the certificate.
    void noteFullScale(double measured)
    {
        LoopPoint point;
        point.percent = 100.0;
        point.raw = quint16(OutputFullScaleRaw);
        point.expected = outputPhysicalValue(point.raw, unit);
        point.reached = true;
        point.measured = measured;
        point.errorPercent = (measured - point.expected) / nominal * 100.0;
        point.verdict = std::abs(measured - point.expected) <= tolAbs + 1e-12 ? LoopPoint::Verdict::Pass : LoopPoint::Verdict::Fail;
        readings.points.append(point);
    }

    // Ends the adjustment with a refusal; false, as every step that ends the calibration early.
    bool refuse(const QString &why, const QString &hint)
    {
        refusal = why;
        refusalHint = hint;
        return false;
    }
};

namespace {

// "CH2 as found: FAIL (worst error 0.125 % of span)".
QString channelSummary(const LoopChannel &c, const QString &phase)
{
    const auto worst = c.worstErrorPercent();
    return QStringLiteral("CH%1 %2: %3 (worst error %4)")
        .arg(c.channel)
        .arg(phase, c.verdictText(),
             worst ? LoopReport::signedNumber(*worst, 3, false) + QStringLiteral(" % of span") : QStringLiteral("none measured"));
}

// The JSON of a calibration that ran to its end.
QJsonObject calibrationJson(const CalibrationRun &run, const LoopCheckSettings &s)
{
    const auto channelJson = [](const LoopChannel &c) {
        return QJsonObject{{QStringLiteral("verdict"), c.verdictText()}, {QStringLiteral("points"), pointsJson(c)}};
    };
    QJsonObject json{{QStringLiteral("channel"), run.ch},
                     {QStringLiteral("unit"), outputUnitName(run.unit)},
                     {QStringLiteral("tolerancePercent"), s.tolerancePercent},
                     {QStringLiteral("trimBefore"), run.oldTrim},
                     {QStringLiteral("trimAfter"), run.trim},
                     {QStringLiteral("fullScaleBefore"), run.m0},
                     {QStringLiteral("fullScaleAfter"), run.m2},
                     {QStringLiteral("perTrimStep"), run.perStep},
                     {QStringLiteral("asFound"), channelJson(run.report.asFound.first())},
                     {QStringLiteral("asLeft"), channelJson(run.report.channels.first())},
                     {QStringLiteral("verdict"), run.report.verdictText()}};
    if (!s.htmlPath.isEmpty() || !s.csvPath.isEmpty())
        json.insert(QStringLiteral("reportNumber"), run.report.reportNumber);
    return json;
}

} // namespace

ExitCode CtlRunner::calibrate(MasterLink &master)
{
    CalibrationRun run(m_inv);
    fillReportFacts(run.report);
    run.report.asFound = {loopChannel(run.ch)};
    run.report.channels = {loopChannel(run.ch)};
    master.deferProof(); // the proof window runs on while the first point settles
    if (!readCalibrationStart(master, run))
        return run.code;
    // 1. The loop check as found; 2.–5. the trim that brings full scale to its nominal value; 6.
    // the loop check as left, at the new trim.
    if (!checkPoints(master, run.report.asFound.first(), QStringLiteral(" as found"), run.code) || !measureTrimEffect(master, run)
        || !setFullScaleTrim(master, run) || !checkPoints(master, run.report.channels.first(), QStringLiteral(" as left"), run.code))
        return calibrationStopped(master, run);
    return calibrationDone(master, run);
}

bool CtlRunner::readCalibrationStart(MasterLink &master, CalibrationRun &run)
{
    const auto oldOutput = read(master, run.outReg, 1, QStringLiteral("CH%1 output").arg(run.ch), run.code);
    if (!oldOutput)
        return false;
    run.oldOutput = oldOutput->value(0);
    const auto oldTrimWord = read(master, run.calReg, 1, QStringLiteral("CH%1 calibration").arg(run.ch), run.code);
    if (!oldTrimWord)
        return false;
    run.oldTrim = qint16(oldTrimWord->value(0));
    run.report.adjustment = LoopCheckRecord::Adjustment{run.oldTrim, run.oldTrim, false, {}};
    if (!m_inv.loop.htmlPath.isEmpty() || !m_inv.loop.csvPath.isEmpty()) {
        const auto id = read(master, ModuleSettings::IdentifierRegister, 1, QStringLiteral("the identifier"), run.code);
        if (!id)
            return false;
        run.report.identifier = QString::number(id->value(0));
        noteModule(run.report.identifier);
    }
    return true;
}

bool CtlRunner::measureTrimEffect(MasterLink &master, CalibrationRun &run)
{
    // 2. Full scale at the present trim.
    if (!write(master, run.outReg, {quint16(OutputFullScaleRaw)}, QStringLiteral("CH%1 output to full scale").arg(run.ch), run.code))
        return false;
    master.openProof();
    if (!readFullScale(run, run.m0))
        return false;
    run.noteFullScale(run.m0);
    // 3. The effect of the trim, measured.
    run.probe = run.oldTrim + CalibrationRun::ProbeSteps <= int(CalibrationMaximum) ? run.oldTrim + CalibrationRun::ProbeSteps
                                                                                    : run.oldTrim - CalibrationRun::ProbeSteps;
    if (!writeTrim(master, run, run.probe) || !readFullScale(run, run.m1))
        return false;
    run.perStep = (run.m1 - run.m0) / (run.probe - run.oldTrim);
    if (std::abs(run.m1 - run.m0) < run.tolAbs || std::abs(run.m0 - run.nominal) > 0.2 * run.nominal)
        return run.refuse(QStringLiteral("the readings do not follow the trim (%1 at trim %2, %3 at trim %4)")
                              .arg(valueText(run.m0, run.unit))
                              .arg(run.oldTrim)
                              .arg(valueText(run.m1, run.unit))
                              .arg(run.probe),
                          QStringLiteral("check that the meter is connected to CH%1 and measures %2").arg(run.ch).arg(outputUnitName(run.unit)));
    return true;
}

bool CtlRunner::setFullScaleTrim(MasterLink &master, CalibrationRun &run)
{
    // 4. The trim that brings full scale to its nominal value.
    const double wanted = run.oldTrim + (run.nominal - run.m0) / run.perStep;
    const long trim = std::lround(wanted);
    if (trim < long(CalibrationMinimum) || trim > long(CalibrationMaximum))
        return run.refuse(QStringLiteral("full scale needs a trim of %1, outside %2 … %3").arg(wanted, 0, 'f', 1).arg(CalibrationMinimum).arg(CalibrationMaximum),
                          QStringLiteral("the channel is too far off to be trimmed; have it repaired"));
    run.trim = int(trim);
    if (!writeTrim(master, run, run.trim) || !readFullScale(run, run.m2))
        return false;
    run.noteFullScale(run.m2);
    // 5. Verified within tolerance, or the old trim goes back.
    if (std::abs(run.m2 - run.nominal) > run.tolAbs)
        return run.refuse(QStringLiteral("at trim %1 full scale reads %2, not %3 ± %4")
                              .arg(run.trim)
                              .arg(valueText(run.m2, run.unit), valueText(run.nominal, run.unit), valueText(run.tolAbs, run.unit)),
                          QStringLiteral("the readings do not move with the trim as a line would; check the meter and its wiring"));
    return true;
}

bool CtlRunner::readFullScale(CalibrationRun &run, double &reading)
{
    settle(QDeadlineTimer(m_inv.loop.settleMs));
    if (stopRequested())
        return false;
    bool skipped = false;
    ExitCode failure = ExitCode::Success;
    const std::optional<double> taken = takeReading(run.ch, run.nominal, failure, skipped);
    if (!taken) {
        if (!stopRequested())
            run.code = skipped ? fail(ExitCode::Differs, QStringLiteral("a calibration cannot skip a reading"), QString()) : failure;
        return false;
    }
    reading = *taken;
    return true;
}

bool CtlRunner::writeTrim(MasterLink &master, CalibrationRun &run, int trim)
{
    run.trimChanged = true;
    return write(master, run.calReg, {quint16(qint16(trim))}, QStringLiteral("CH%1 calibration %2").arg(run.ch).arg(trim), run.code).has_value();
}

void CtlRunner::restoreCalibration(MasterLink &master, CalibrationRun &run, bool keepNewTrim)
{
    ExitCode restoreFailure = ExitCode::Success;
    if (run.trimChanged && !keepNewTrim
        && !write(master, run.calReg, {quint16(qint16(run.oldTrim))}, QStringLiteral("CH%1 calibration back to %2").arg(run.ch).arg(run.oldTrim),
                  restoreFailure))
        m_out << QStringLiteral("CH%1 calibration is NOT back at %2").arg(run.ch).arg(run.oldTrim) << '\n';
    if (!write(master, run.outReg, {run.oldOutput}, QStringLiteral("CH%1 output back to raw %2").arg(run.ch).arg(run.oldOutput), restoreFailure))
        m_out << QStringLiteral("CH%1 output is NOT back at raw %2").arg(run.ch).arg(run.oldOutput) << '\n';
    if (run.code == ExitCode::Success)
        run.code = restoreFailure;
    m_out.flush();
}

ExitCode CtlRunner::calibrationStopped(MasterLink &master, CalibrationRun &run)
{
    const bool bySignal = run.refusal.isEmpty() && stopRequested();
    restoreCalibration(master, run, false);
    if (!run.refusal.isEmpty()) {
        fail(ExitCode::Differs, QStringLiteral("CH%1: %2; the trim is back at %3").arg(run.ch).arg(run.refusal).arg(run.oldTrim), run.refusalHint);
        return finishCalibration(run, run.code == ExitCode::Success ? ExitCode::Differs : run.code, run.oldTrim, false);
    }
    if (!bySignal)
        return finishCalibration(run, run.code, run.oldTrim, false);
    // Ctrl-C or SIGTERM at any stage: the trim and the output as they were.
    m_out << QStringLiteral("CH%1: calibration interrupted (%2); trim back at %3").arg(run.ch).arg(interruptName()).arg(run.oldTrim) << '\n';
    m_out.flush();
    return finishCalibration(run, run.code == ExitCode::Success ? ExitCode::Differs : run.code, run.oldTrim, false);
}

ExitCode CtlRunner::finishCalibration(CalibrationRun &run, ExitCode result, int trimAfter, bool kept)
{
    LoopCheckRecord &report = run.report;
    report.adjustment->trimAfter = trimAfter;
    report.adjustment->trimKept = kept;
    report.adjustment->readings = {run.readings};
    noteSignal(report);
    if (report.interruptSignal == 0 && result != ExitCode::Success)
        report.abortReason = QStringLiteral("calibration refused or stopped (exit code %1)").arg(exitValue(result));
    report.outputsAfter = QStringLiteral("CH%1 output put back to its value before the calibration").arg(run.ch);
    noteLoopCheck(report);
    // A run that failed says what was measured now; a passed one once its record is kept.
    if (result != ExitCode::Success && !m_inv.json) {
        for (const auto &[channels, phase] : {std::pair{&report.asFound, QStringLiteral("as found")},
                                              std::pair{&report.channels, QStringLiteral("as left")}}) {
            if (channels->first().started())
                m_out << channelSummary(channels->first(), phase) << '\n';
        }
        m_out.flush();
    }
    if (const ExitCode written = writeLoopReports(report, m_inv.loop.htmlPath, m_inv.loop.csvPath); written != ExitCode::Success)
        return written;
    return result;
}

ExitCode CtlRunner::calibrationDone(MasterLink &master, CalibrationRun &run)
{
    // The trim stays when it was checked through to the end, passed or not: the certificate then
    // says what the channel is left with.
    restoreCalibration(master, run, true);
    if (run.code != ExitCode::Success)
        return finishCalibration(run, run.code, run.trim, true);
    if (const ExitCode written = finishCalibration(run, run.code, run.trim, true); written != ExitCode::Success)
        return written;
    ExitCode code = run.code;
    if (!keepCheckRecord(run.report, code))
        return code;
    showCalibration(run, code);
    if (code != ExitCode::Success)
        return code;
    return run.report.passed() ? ExitCode::Success : ExitCode::Differs;
}

void CtlRunner::showCalibration(const CalibrationRun &run, ExitCode code)
{
    const LoopCheckSettings &s = m_inv.loop;
    QStringList text{channelSummary(run.report.asFound.first(), QStringLiteral("as found")),
                     channelSummary(run.report.channels.first(), QStringLiteral("as left"))};
    // A signal that came at the end: what became of the output and the trim, and why the verdict is
    // not PASS.
    if (code != ExitCode::Success) {
        text.append(QStringLiteral("%1; trim kept at %2").arg(run.report.outputsAfter).arg(run.trim));
        text.append(QStringLiteral("ended early: %1").arg(run.report.abortReason));
    }
    // The step's sign says which way a higher trim moves the output (on the module: up).
    const QString perStepText = (run.perStep > 0 ? QStringLiteral("+") : QString()) + valueText(run.perStep, run.unit);
    text.append(QStringLiteral("CH%1 full scale: before %2 at trim %3, after %4 at trim %5 (nominal %6 ± %7; %8 per trim step): %9")
                    .arg(run.ch)
                    .arg(valueText(run.m0, run.unit))
                    .arg(run.oldTrim)
                    .arg(valueText(run.m2, run.unit))
                    .arg(run.trim)
                    .arg(valueText(run.nominal, run.unit), valueText(run.tolAbs, run.unit), perStepText, run.report.verdictText()));
    for (const QString &path : {s.htmlPath, s.csvPath}) {
        if (!path.isEmpty())
            text.append(QStringLiteral("written %1").arg(path));
    }
    if (code == ExitCode::Success) {
        emitResult(calibrationJson(run, s), text.join(QLatin1Char('\n')));
    } else if (!m_inv.json) {
        // The error object (with --json) is the run's one result; the text says what was done.
        m_out << text.join(QLatin1Char('\n')) << '\n';
        m_out.flush();
    }
}
