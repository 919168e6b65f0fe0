// kt22ctl records: the records of earlier runs, filtered by module, time and result; as text, as
// one JSON object per record, or exported as CSV with one row per measured point.

#include "ctlrunner.h"
#include "linereport.h"

#include "settings/filewrite.h"
#include "settings/toolsettings.h"
#include "records/recordstore.h"

#include <QJsonArray>
#include <QTextStream>
#include <QTimeZone>

#include <cstdio>

namespace {

QString number(double v)
{
    return QString::number(v, 'g', 10);
}

// Builds the JSON form of one record. The per-point keys measured, errorPercent and phase are left
// out when they have no value, rather than being written as null or empty. The stored report page
// (certificate) is not part of this object.
QJsonObject recordJson(const RunRecord &r)
{
    QJsonArray points;
    for (const RecordPoint &p : r.points) {
        QJsonObject point{{QStringLiteral("channel"), p.channel},
                          {QStringLiteral("point"), p.percent},
                          {QStringLiteral("expected"), p.expected},
                          {QStringLiteral("verdict"), p.verdict}};
        if (p.measured)
            point.insert(QStringLiteral("measured"), *p.measured);
        if (p.errorPercent)
            point.insert(QStringLiteral("errorPercent"), *p.errorPercent);
        if (!p.phase.isEmpty())
            point.insert(QStringLiteral("phase"), p.phase);
        points.append(point);
    }
    return QJsonObject{{QStringLiteral("id"), r.id},
                       {QStringLiteral("run"), r.command},
                       {QStringLiteral("module"), r.module},
                       {QStringLiteral("station"), r.station},
                       {QStringLiteral("port"), r.port},
                       {QStringLiteral("lineSettings"), r.lineSettings},
                       {QStringLiteral("pc"), r.pcName},
                       {QStringLiteral("operator"), r.operatorName},
                       {QStringLiteral("toolVersion"), r.toolVersion},
                       {QStringLiteral("profile"), r.profileName},
                       {QStringLiteral("profileSha256"), r.profileSha256},
                       {QStringLiteral("started"), recordTimeText(r.started)},
                       {QStringLiteral("ended"), recordTimeText(r.ended)},
                       {QStringLiteral("result"), r.result},
                       {QStringLiteral("detail"), r.detail},
                       {QStringLiteral("instrument"), r.instrument},
                       {QStringLiteral("report"), r.reportPath},
                       {QStringLiteral("unit"), r.unit},
                       {QStringLiteral("reportNumber"), r.reportNumber},
                       {QStringLiteral("tag"), r.tag},
                       {QStringLiteral("customer"), r.customer},
                       {QStringLiteral("site"), r.site},
                       {QStringLiteral("reference"), r.reference},
                       {QStringLiteral("referenceDue"), r.referenceDue},
                       {QStringLiteral("points"), points}};
}

// The first 18 columns describe the run and the last 7 describe one point, so the header has 25
// columns in all. The order must match the two lists built in csv(). Unlike the JSON form, the
// report-number fields (tag, customer, site, reference, due) have no column here.
const QStringList CsvHeader = {
    QStringLiteral("id"),          QStringLiteral("run"),         QStringLiteral("module"),     QStringLiteral("station"),
    QStringLiteral("port"),        QStringLiteral("line_settings"), QStringLiteral("pc"),       QStringLiteral("operator"),
    QStringLiteral("tool_version"), QStringLiteral("profile"),    QStringLiteral("profile_sha256"), QStringLiteral("started"),
    QStringLiteral("ended"),       QStringLiteral("result"),      QStringLiteral("detail"),     QStringLiteral("instrument"),
    QStringLiteral("report"),      QStringLiteral("unit"),        QStringLiteral("channel"),    QStringLiteral("point_percent"),
    QStringLiteral("expected"),    QStringLiteral("measured"),    QStringLiteral("error_percent"), QStringLiteral("point_verdict"),
    QStringLiteral("phase"),
};

// Writes the header row, then one row per point. Every row repeats the record's 18 run columns, so
// a record with 3 points gives 3 rows that share the same id.
QByteArray csv(const QList<RunRecord> &records)
{
    QByteArray bytes = LineReport::row(CsvHeader);
    for (const RunRecord &r : records) {
        const QStringList run{QString::number(r.id), r.command, r.module, QString::number(r.station), r.port, r.lineSettings,
                              r.pcName, r.operatorName, r.toolVersion, r.profileName, r.profileSha256, recordTimeText(r.started),
                              recordTimeText(r.ended), r.result, r.detail, r.instrument, r.reportPath, r.unit};
        // A record without points still gets one row: its 7 point cells are empty, keeping the
        // width at 25 and keeping the run visible in the export.
        if (r.points.isEmpty())
            bytes += LineReport::row(run + QStringList(7, QString()));
        for (const RecordPoint &p : r.points) {
            // A point with no measurement or no error value leaves that cell empty instead of
            // writing a number.
            bytes += LineReport::row(run + QStringList{QString::number(p.channel), number(p.percent), number(p.expected),
                                                       p.measured ? number(*p.measured) : QString(),
                                                       p.errorPercent ? number(*p.errorPercent) : QString(), p.verdict, p.phase});
        }
    }
    return bytes;
}

// The filter of the records to list: --module, --result, --since.
RecordFilter filterOf(const Invocation &inv)
{
    // Module and result are passed through exactly as they were given.
    RecordFilter filter;
    filter.module = inv.recordsModule;
    filter.result = inv.recordsResult;
    if (!inv.recordsSince.isEmpty()) {
        // The value is first tried as a plain ISO date such as YYYY-MM-DD. Only if that fails is
        // it read as a full ISO date-time, where milliseconds are allowed.
        const QDate date = QDate::fromString(inv.recordsSince, Qt::ISODate);
        // A date alone is its first moment in UTC, as every record's time is.
        filter.since = date.isValid() ? QDateTime(date, QTime(0, 0), QTimeZone::utc())
                                      : QDateTime::fromString(inv.recordsSince, Qt::ISODateWithMs);
    }
    return filter;
}

// One record as text: what ran, on what, by whom, and each point.
QStringList recordLines(const RunRecord &r)
{
    // QString::arg fills the lowest-numbered placeholders still left. Here .arg(r.id) fills %1,
    // the three-argument call fills %2 to %4, the station fills %5, and the last call fills %6
    // with the result and %7 with " (detail)". %7 stays empty when there is no detail.
    QStringList lines;
    lines.append(QStringLiteral("#%1 %2 %3 module %4 station %5: %6%7")
                     .arg(r.id)
                     .arg(recordTimeText(r.started), r.command, r.module.isEmpty() ? QStringLiteral("(not read)") : r.module)
                     .arg(r.station)
                     .arg(r.result, r.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(r.detail)));
    // The six arguments fill %1 to %6 in order.
    lines.append(QStringLiteral("  operator %1 on %2, kt22ctl %3, %4 at %5, ended %6")
                     .arg(r.operatorName, r.pcName, r.toolVersion, r.port, r.lineSettings, recordTimeText(r.ended)));
    if (!r.profileName.isEmpty())
        lines.append(QStringLiteral("  profile %1 (SHA-256 %2)").arg(r.profileName, r.profileSha256));
    if (!r.instrument.isEmpty())
        lines.append(QStringLiteral("  instrument: %1").arg(r.instrument));
    if (!r.reportPath.isEmpty())
        lines.append(QStringLiteral("  report %1").arg(r.reportPath));
    // The report-number line appears only when a report number exists. Tag, customer, site,
    // reference and due date are shown only inside that line, each one only if it is not empty.
    if (!r.reportNumber.isEmpty()) {
        QStringList named{QStringLiteral("report number %1").arg(r.reportNumber)};
        for (const auto &[what, value] : {std::pair{QStringLiteral("tag"), r.tag}, std::pair{QStringLiteral("customer"), r.customer},
                                          std::pair{QStringLiteral("site"), r.site}, std::pair{QStringLiteral("reference"), r.reference},
                                          std::pair{QStringLiteral("due"), r.referenceDue}}) {
            if (!value.isEmpty())
                named.append(QStringLiteral("%1 %2").arg(what, value));
        }
        // When a page is stored, the line names the command and this record's id, so the user can
        // print the page.
        lines.append(QStringLiteral("  %1%2").arg(named.join(QStringLiteral(", ")),
                                                 r.certificate.isEmpty() ? QString() : QStringLiteral(" (kt22ctl records certificate %1)").arg(r.id)));
    }
    for (const RecordPoint &p : r.points) {
        // Placeholder %8 sits just after the channel number. .arg(p.channel) fills %1, and the
        // seven-argument call fills %2 to %8 in order, so the phase, prefixed with a space, comes
        // right after the channel. For example, channel 2, phase "up", 50 %, expected 12 and
        // measured 12.0031 in mA gives "CH2 up 50 %: expected 12.0000 mA, measured 12.0031 mA,
        // error …". Expected and measured values use 4 decimals and the error uses 3.
        lines.append(QStringLiteral("  CH%1%8 %2 %: expected %3 %4, measured %5, error %6 % of span: %7")
                         .arg(p.channel)
                         .arg(number(p.percent), QString::number(p.expected, 'f', 4), r.unit,
                              p.measured ? QString::number(*p.measured, 'f', 4) + QLatin1Char(' ') + r.unit : QStringLiteral("none"),
                              p.errorPercent ? QString::number(*p.errorPercent, 'f', 3) : QStringLiteral("-"), p.verdict,
                              p.phase.isEmpty() ? QString() : QLatin1Char(' ') + p.phase));
    }
    return lines;
}

} // namespace

// The steps run in this order: read the settings and resolve the store; refuse a store of kind
// None; open the store to read. Then --certificate is handled, then the filter is applied, and
// output is written as CSV, JSON or text, in that order of precedence.
ExitCode CtlRunner::listRecords()
{
    const ToolSettings::Values settings = ToolSettings::read();
    const RecordTarget::Parsed target = recordsTarget(settings.records);
    if (!target.target)
        return fail(ExitCode::Usage, target.error, target.hint);
    // The message names whichever source set the store to none: --records when it was given,
    // otherwise the setting.
    if (target.target->kind == RecordTarget::Kind::None)
        return fail(ExitCode::Usage, QStringLiteral("records are turned off (%1 none)").arg(m_inv.recordsGiven ? QStringLiteral("--records") : QStringLiteral("the setting Records")),
                    QStringLiteral("give --records with the store to read"));
    RecordStore store(*target.target);
    QString error;
    if (!store.openToRead(&error))
        return fail(ExitCode::Usage, QStringLiteral("cannot read the records of %1: %2").arg(target.target->description(), error),
                    QStringLiteral("check --records or the setting Records"));
    // A certificate request is answered before the filter is built, so --module, --result and
    // --since have no effect on it.
    if (m_inv.recordsCertificate)
        return printCertificate(store, target.target->description());
    const auto records = store.find(filterOf(m_inv), &error);
    if (!records)
        return fail(ExitCode::Usage, QStringLiteral("cannot read the records of %1: %2").arg(target.target->description(), error),
                    QStringLiteral("check the record store"));

    // A CSV target wins over --json.
    if (!m_inv.recordsCsv.isEmpty())
        return exportRecords(*records);
    // Each record is emitted as its own JSON object and no count line follows, so an empty result
    // prints nothing.
    if (m_inv.json) {
        for (const RunRecord &r : *records)
            emitResult(recordJson(r), QString());
        return ExitCode::Success;
    }
    for (const RunRecord &r : *records) {
        for (const QString &line : recordLines(r))
            m_out << line << '\n';
    }
    // The count line is printed even for zero matches, for example "0 records in …". A single
    // match gives "1 record".
    m_out << QStringLiteral("%1 record%2 in %3").arg(records->size()).arg(records->size() == 1 ? QString() : QStringLiteral("s"), target.target->description())
          << '\n';
    m_out.flush();
    return ExitCode::Success;
}

// The record is looked up by id alone. Three failures are told apart: the store cannot be read, no
// record has that id, or the record has no page. Only the first match is used.
ExitCode CtlRunner::printCertificate(RecordStore &store, const QString &storeName)
{
    // The page exactly as it was written at the run: it is kept whole in the record.
    RecordFilter filter;
    filter.id = *m_inv.recordsCertificate;
    QString error;
    const auto found = store.find(filter, &error);
    if (!found)
        return fail(ExitCode::Usage, QStringLiteral("cannot read the records of %1: %2").arg(storeName, error),
                    QStringLiteral("check the record store"));
    if (found->isEmpty())
        return fail(ExitCode::Usage, QStringLiteral("there is no record #%1 in %2").arg(*filter.id).arg(storeName),
                    QStringLiteral("'kt22ctl records' lists the records with their numbers"));
    if (found->first().certificate.isEmpty())
        return fail(ExitCode::Usage, QStringLiteral("record #%1 has no report page").arg(*filter.id),
                    QStringLiteral("a loop check or calibration run with --report keeps one"));
    const QByteArray page = found->first().certificate.toUtf8();
    // The UTF-8 bytes go to stdout through fwrite. A short write count or a failing fflush, such
    // as from a closed pipe, turns into NotWritten instead of success.
    if (::fwrite(page.constData(), 1, size_t(page.size()), stdout) != size_t(page.size()) || ::fflush(stdout) != 0)
        return fail(ExitCode::NotWritten, QStringLiteral("the page could not be written to standard output"), QString());
    return ExitCode::Success;
}

ExitCode CtlRunner::exportRecords(const QList<RunRecord> &records)
{
    const QByteArray bytes = csv(records);
    // "-" sends the CSV through m_out. Its status is checked only after the flush, since buffered
    // write errors show up there.
    if (m_inv.recordsCsv == QLatin1String("-")) {
        m_out << QString::fromUtf8(bytes);
        m_out.flush();
        if (m_out.status() != QTextStream::Ok)
            return fail(ExitCode::NotWritten, QStringLiteral("cannot write the records to standard output"),
                        QStringLiteral("check where the output goes (a full disk, a closed pipe)"));
        // No summary line follows here, so standard output holds only CSV rows.
        return ExitCode::Success;
    }
    // writeFileWhole returns an empty string on success and an error text otherwise.
    if (const QString failed = writeFileWhole(m_inv.recordsCsv, bytes); !failed.isEmpty())
        return fail(ExitCode::NotWritten, QStringLiteral("cannot write %1: %2").arg(m_inv.recordsCsv, failed),
                    QStringLiteral("free space on the disk or choose another file"));
    // The confirmation counts records, not rows, so a record with several points is counted once.
    m_out << QStringLiteral("%1 record%2 written to %3").arg(records.size()).arg(records.size() == 1 ? QString() : QStringLiteral("s"), m_inv.recordsCsv)
          << '\n';
    m_out.flush();
    return ExitCode::Success;
}
