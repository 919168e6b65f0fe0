// The record of each run that judges or changes a module: opened before the run drives anything,
// written in one transaction when the run ends (for the line: when each module ends), before its
// verdict is shown. A record that cannot be written is a failure, as a report row would be.

#include "ctlrunner.h"

#include "settings/filewrite.h"
#include "interruptguard.h"
#include "loopcheck.h"
#include "platform/platform.h"

#include "kt22version.h"

#include "settings/toolsettings.h"
#include "records/recordstore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTextStream>

#include <cmath>

namespace {

using A = Invocation::Action;

// The actions that drive or judge a module. Every other action, such as a read or a scan, gets no
// record: openRecords returns Success without making a store, so m_records stays null and every
// later record step returns early.
bool keepsRecord(A action)
{
    switch (action) {
    case A::Apply:
    case A::Line:
    case A::LoopCheck:
    case A::Calibrate:
    case A::SetOutput:
    case A::SetPowerOn:
    case A::SetCalibration:
    case A::SetStation:
    case A::SetBaud:
    case A::SetParity:
    case A::SetStop:
    case A::Write:
        return true;
    default:
        return false;
    }
}

// The profile's bytes as they are on the disk now, as SHA-256 in hexadecimal.
QString fileSha256(const QString &path)
{
    // An empty path, a file that will not open, or a failed read all give an empty string. A run
    // without a readable profile is therefore recorded with an empty digest, not an error.
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

RecordTarget::Parsed CtlRunner::recordsTarget(const QString &settingText) const
{
    // A target already given on the invocation wins over the setting. Only the setting text is
    // parsed, so a parse error names the setting.
    if (m_inv.recordsTarget) {
        RecordTarget::Parsed given;
        given.target = m_inv.recordsTarget;
        return given;
    }
    return RecordTarget::parse(settingText, QStringLiteral("the setting Records"));
}

ExitCode CtlRunner::openRecords()
{
    // Once a store is open, a second call does nothing. No store is opened or replaced twice.
    if (!keepsRecord(m_inv.action) || m_records)
        return ExitCode::Success;
    const ToolSettings::Values settings = ToolSettings::read();
    const RecordTarget::Parsed target = recordsTarget(settings.records);
    if (!target.target)
        return fail(ExitCode::Usage, target.error, target.hint + QStringLiteral("; nothing was sent"));
    // This is done before the None check, so the operator name is settled even when no record is
    // kept. A name already in the session stays; otherwise the loop's operator name comes before
    // the setting.
    if (m_session.operatorName.isEmpty())
        m_session.operatorName = !m_inv.loop.operatorName.isEmpty() ? m_inv.loop.operatorName : settings.operatorName;
    // With kind None, m_records stays null. beginRecord, recordRun and recordLineModule then
    // return without doing anything.
    if (target.target->kind == RecordTarget::Kind::None)
        return ExitCode::Success;
    RecordTarget where = *target.target;
    // An SQLite path is swapped for the path it resolves to, so the store opens the file the
    // output rule allowed.
    if (where.kind == RecordTarget::Kind::Sqlite) {
        // The store file is written like every other output: never through a stranger's link.
        const FileTarget::Resolved file = FileTarget::resolve(where.sqlitePath);
        if (!file.refusal.isEmpty())
            return fail(ExitCode::Usage, QStringLiteral("cannot keep the records in %1: %2").arg(where.sqlitePath, file.refusal),
                        QStringLiteral("choose another file for --records (or the setting Records); nothing was sent"));
        where.sqlitePath = file.path;
    }
    // The store opens before beginRecord. If it fails, the command stops with NotWritten, no m_run
    // exists, and nothing has been sent.
    auto store = std::make_shared<RecordStore>(where);
    QString error;
    if (!store->open(&error))
        return fail(ExitCode::NotWritten, QStringLiteral("cannot keep the record of this run in %1: %2").arg(target.target->description(), error),
                    QStringLiteral("nothing was sent; check the record store (--records or the setting Records), or give "
                                   "--records none to run without a record"));
    m_records = store;
    beginRecord();
    // A loop check's or calibration's page carries its number: the store hands it out now, before
    // anything is driven.
    if ((m_inv.action == A::LoopCheck || m_inv.action == A::Calibrate) && (!m_inv.loop.htmlPath.isEmpty() || !m_inv.loop.csvPath.isEmpty()))
        return reserveReportNumber();
    return ExitCode::Success;
}

ExitCode CtlRunner::reserveReportNumber()
{
    // A run that already holds a number keeps it, so a repeated call does not take a second number
    // from the store.
    if (!m_records || !m_run || !m_run->reportNumber.isEmpty())
        return ExitCode::Success;
    QString error;
    const auto number = m_records->reserveReportNumber(QDateTime::currentDateTimeUtc(), m_run->pcName, m_run->command, &error);
    if (!number)
        return fail(ExitCode::NotWritten,
                    QStringLiteral("the record store %1 gave no report number: %2").arg(m_records->target().description(), error),
                    QStringLiteral("nothing was sent; check the record store (--records or the setting Records), or give "
                                   "--records none to run without a record"));
    m_run->reportNumber = *number;
    return ExitCode::Success;
}

// Gives nothing when no run is open or no number was reserved.
std::optional<QString> CtlRunner::reservedReportNumber() const
{
    if (m_run && !m_run->reportNumber.isEmpty())
        return m_run->reportNumber;
    return std::nullopt;
}

void CtlRunner::beginRecord()
{
    if (!m_records)
        return;
    // Each call makes a fresh record with its own start time. recordLineModule calls this after
    // every module, so each module of a line gets its own record.
    auto r = std::make_shared<RunRecord>();
    r->command = m_inv.commandName;
    r->pcName = QSysInfo::machineHostName();
    // Without an operator name, the login name of the user is recorded.
    r->operatorName = m_session.operatorName.isEmpty() ? Platform::loginName() : m_session.operatorName;
    r->toolVersion = QStringLiteral(KT22_VERSION);
    if (!m_session.profilePath.isEmpty()) {
        r->profileName = QFileInfo(m_session.profilePath).fileName();
        r->profileSha256 = profileSha256();
    }
    // A line takes its own report path. Other actions take the HTML page, or the CSV file when no
    // HTML page is given.
    if (m_inv.action == A::Line)
        r->reportPath = QFileInfo(m_inv.reportPath).absoluteFilePath();
    else if (!m_inv.loop.htmlPath.isEmpty() || !m_inv.loop.csvPath.isEmpty())
        r->reportPath = QFileInfo(!m_inv.loop.htmlPath.isEmpty() ? m_inv.loop.htmlPath : m_inv.loop.csvPath).absoluteFilePath();
    // Without a meter command, the readings came from the operator, and the record says so.
    if (m_inv.action == A::LoopCheck || m_inv.action == A::Calibrate || m_inv.loop.lineLoopCheck)
        r->instrument = m_inv.loop.meterCommand.isEmpty() ? QStringLiteral("typed by the operator") : m_inv.loop.meterCommand;
    r->started = QDateTime::currentDateTimeUtc();
    m_run = r;
}

void CtlRunner::noteModule(const QString &identifier)
{
    if (m_run)
        m_run->module = identifier;
}

void CtlRunner::noteLoopCheck(const LoopCheckRecord &record)
{
    if (!m_run)
        return;
    // An empty identifier keeps the module that noteModule set.
    if (!record.identifier.isEmpty())
        m_run->module = record.identifier;
    m_run->unit = outputUnitName(record.unit);
    m_run->result = record.verdictText();
    // Points are cleared first, so a second call replaces the earlier points instead of adding to
    // them.
    m_run->points.clear();
    const auto add = [&](const QList<LoopChannel> &channels, const QString &phase) {
        for (const LoopChannel &c : channels) {
            for (const LoopPoint &p : c.points) {
                RecordPoint point;
                point.channel = c.channel;
                point.percent = p.percent;
                point.expected = p.expected;
                point.measured = p.measured;
                if (p.measured)
                    point.errorPercent = p.errorPercent;
                point.verdict = LoopReport::verdictName(p.verdict);
                point.phase = phase;
                m_run->points.append(point);
            }
        }
    };
    // A calibration: as found, the readings of full scale that set the trim, as left.
    add(record.asFound, QStringLiteral("as found"));
    if (record.adjustment)
        add(record.adjustment->readings, QStringLiteral("adjustment"));
    // A plain loop check has no adjustment, so its channels carry an empty phase. Only a
    // calibration with an adjustment labels them "as left".
    add(record.channels, record.adjustment ? QStringLiteral("as left") : QString());
    if (!record.abortReason.isEmpty())
        m_run->detail = record.abortReason;
}

void CtlRunner::noteReport(const LoopCheckRecord &record, const QString &page)
{
    if (!m_run)
        return;
    m_run->reportNumber = record.reportNumber;
    m_run->tag = record.tag;
    m_run->customer = record.customer;
    m_run->site = record.site;
    m_run->reference = record.reference;
    // An invalid due date is stored as an empty string, not as a malformed date.
    m_run->referenceDue = record.referenceDue.isValid() ? record.referenceDue.toString(Qt::ISODate) : QString();
    m_run->certificate = page;
}

// The caller must make sure both m_run and m_records are set. A given detail is joined to an
// earlier one, such as an abort reason: "aborted" and "exit code 5: …" become "aborted; exit code
// 5: …".
ExitCode CtlRunner::writeRecord(const QString &module, const QString &result, const QString &detail)
{
    RunRecord &r = *m_run;
    if (!module.isEmpty())
        r.module = module;
    r.station = m_session.station;
    r.port = portDescription();
    r.lineSettings = lineDescription();
    r.result = result;
    if (!detail.isEmpty())
        r.detail = r.detail.isEmpty() ? detail : r.detail + QStringLiteral("; ") + detail;
    r.ended = QDateTime::currentDateTimeUtc();
    QString error;
    if (m_records->write(r, &error))
        return ExitCode::Success;
    errorLine(QStringLiteral("could not write the record of %1 to %2: %3")
                  .arg(r.module.isEmpty() ? QStringLiteral("this run") : QStringLiteral("module %1").arg(r.module),
                       m_records->target().description(), error));
    return ExitCode::NotWritten;
}

ExitCode CtlRunner::recordRun(ExitCode code, const QString &done)
{
    // Each module of a line is written by recordLineModule, so recordRun leaves a line alone.
    if (!m_records || !m_run || m_inv.action == A::Line)
        return code;
    // A run is kept as passed only when nothing but its own answers came on the line: a second
    // answerer found now fails the run, and its record says so.
    if (code == ExitCode::Success && !lineStayedQuiet())
        code = *m_session.lineFault;
    // A signal that has come ends the run with its code: the record says so, not PASS.
    if (code == ExitCode::Success)
        code = afterSignal(code);
    // A run ended by a signal exits with 128 plus its number, so signal 2 gives 130. Only that
    // exact code is treated as an interruption.
    const bool bySignal = interrupted() && code == ExitCode(128 + interruptSignal());
    const std::shared_ptr<RunRecord> run = m_run;
    QString result = code == ExitCode::Success ? QStringLiteral("PASS") : bySignal ? QStringLiteral("INTERRUPTED") : QStringLiteral("FAIL");
    // A loop check knows its verdict: an incomplete one stays incomplete.
    if (!run->result.isEmpty() && !(code != ExitCode::Success && run->result == QLatin1String("PASS")))
        result = run->result;
    const QString detail = code == ExitCode::Success ? done : QStringLiteral("exit code %1: %2").arg(exitValue(code)).arg(m_lastError);
    const ExitCode written = writeRecord(QString(), result, detail);
    // The run is cleared before any failure is returned, so a later call returns its code
    // unchanged and writes nothing.
    m_run = nullptr;
    // A record that cannot be written replaces the run's own code with NotWritten.
    if (written != ExitCode::Success)
        return fail(ExitCode::NotWritten, QStringLiteral("the run has no record"),
                    QStringLiteral("free space on the disk or bring the record store back; the module kept what was written to it"));
    return code;
}

QStringList CtlRunner::runColumns() const
{
    // These are the same identity values that beginRecord stores: operator (or login name),
    // profile file name, digest, tool version and host name.
    return {m_session.operatorName.isEmpty() ? Platform::loginName() : m_session.operatorName, QFileInfo(m_session.profilePath).fileName(),
            profileSha256(), QStringLiteral(KT22_VERSION), QSysInfo::machineHostName()};
}

QString CtlRunner::profileSha256() const
{
    // The cached digest is used only when a profile is loaded and its digest is known. Otherwise
    // the file is hashed as it is on disk now.
    return m_profile && !m_profileSha256.isEmpty() ? m_profileSha256 : fileSha256(m_session.profilePath);
}

ExitCode CtlRunner::recordLineModule(int identifier, int station, bool pass, const QString &failed)
{
    if (!m_records || !m_run)
        return ExitCode::Success;
    // The session station is swapped so that writeRecord stores the module's own station, then
    // restored. The next record is begun even when this write failed.
    const int asked = m_session.station;
    m_session.station = station;
    const ExitCode written = writeRecord(QString::number(identifier), pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"), failed);
    m_session.station = asked;
    beginRecord();
    return written;
}
