#include "loopchecksettings.h"

#include "optionvalue.h"

#include "codec/number.h"

#include <QDateTime>

QStringList LoopCheckSettings::optionNames()
{
    return {QStringLiteral("channels"), QStringLiteral("points"),   QStringLiteral("tolerance"),
            QStringLiteral("settle"),   QStringLiteral("meter"),    QStringLiteral("meter-timeout"),
            QStringLiteral("csv"),      QStringLiteral("operator"), QStringLiteral("leave-at-last-point"),
            QStringLiteral("loop-check"), QStringLiteral("report-dir"),
            QStringLiteral("tag"),      QStringLiteral("customer"), QStringLiteral("site"),
            QStringLiteral("reference"), QStringLiteral("reference-due"), QStringLiteral("allow-expired-reference")};
}

QString LoopCheckSettings::read(const QString &command, const QHash<QString, QString> &values, QString &hint)
{
    const auto has = [&](const char *name) { return values.contains(QLatin1String(name)); };
    const auto value = [&](const char *name) { return values.value(QLatin1String(name)); };

    if (has("channels")) {
        channels.clear();
        for (const QString &item : value("channels").split(QLatin1Char(','))) {
            QString t = item.trimmed();
            if (t.startsWith(QLatin1String("ch"), Qt::CaseInsensitive))
                t = t.mid(2);
            const auto ch = parseWholeNumber(t, 1, 4);
            if (!ch || channels.contains(int(*ch))) {
                hint = QStringLiteral("give channels 1 … 4 separated by commas, each once, like --channels 1,3");
                return QStringLiteral("--channels '%1' is not a list of channels").arg(value("channels"));
            }
            channels.append(int(*ch));
        }
    }
    if (has("points")) {
        points.clear();
        for (const QString &item : value("points").split(QLatin1Char(','))) {
            QString t = item.trimmed();
            if (t.endsWith(QLatin1Char('%')))
                t.chop(1);
            const auto p = parseNumber(t);
            if (!p || *p < 0.0 || *p > 100.0 || points.size() >= 101) {
                hint = QStringLiteral("give points in % of span from 0 to 100, separated by commas, like --points 0,50,100");
                return QStringLiteral("--points '%1' is not a list of points from 0 to 100 %").arg(value("points"));
            }
            points.append(*p);
        }
    }
    if (has("tolerance")) {
        QString t = value("tolerance").trimmed();
        if (t.endsWith(QLatin1Char('%')))
            t.chop(1);
        const auto tol = parseNumber(t);
        if (!tol || *tol <= 0.0 || *tol > 10.0) {
            hint = QStringLiteral("give the tolerance in % of span, more than 0 and at most 10, like --tolerance 0.1%");
            return QStringLiteral("--tolerance '%1' is not a tolerance in % of span").arg(value("tolerance"));
        }
        tolerancePercent = *tol;
    }
    if (has("settle")) {
        OptionValue::Refusal refusal;
        const auto ms = OptionValue::milliseconds(QStringLiteral("--settle"), value("settle"), 0, 600000, refusal);
        if (!ms) {
            hint = refusal.hint;
            return refusal.error;
        }
        settleMs = *ms;
    }
    if (has("meter")) {
        meterCommand = value("meter");
        if (meterCommand.trimmed().isEmpty()) {
            hint = QStringLiteral("give the command line that prints one reading, or leave --meter out to type them");
            return QStringLiteral("--meter needs a command");
        }
    }
    if (has("meter-timeout")) {
        OptionValue::Refusal refusal;
        const auto ms = OptionValue::milliseconds(QStringLiteral("--meter-timeout"), value("meter-timeout"), 1, 600000, refusal);
        if (!ms) {
            hint = refusal.hint;
            return refusal.error;
        }
        meterTimeoutMs = *ms;
    }
    csvPath = value("csv");
    operatorName = value("operator");
    leaveAtLastPoint = has("leave-at-last-point");
    tag = value("tag").trimmed();
    customer = value("customer").trimmed();
    site = value("site").trimmed();
    reference = value("reference").trimmed();
    allowExpiredReference = has("allow-expired-reference");
    if (has("reference") && reference.isEmpty()) {
        hint = QStringLiteral("name the reference instrument as maker, model and serial number, like --reference \"ACME 7000 SN1234\"");
        return QStringLiteral("--reference needs the instrument");
    }
    if (has("reference-due")) {
        referenceDue = QDate::fromString(value("reference-due").trimmed(), Qt::ISODate);
        if (!referenceDue.isValid()) {
            hint = QStringLiteral("give the date the reference instrument's calibration is due as YYYY-MM-DD");
            return QStringLiteral("--reference-due '%1' is not a date").arg(value("reference-due"));
        }
        if (reference.isEmpty()) {
            hint = QStringLiteral("name the instrument with --reference \"MAKER MODEL SN\"");
            return QStringLiteral("--reference-due belongs to a --reference");
        }
        // A reference past its due date proves nothing; it is refused before anything is sent.
        if (referenceDue < QDateTime::currentDateTimeUtc().date() && !allowExpiredReference) {
            hint = QStringLiteral("use a reference instrument whose calibration is current, or give --allow-expired-reference "
                                  "(the report says so); nothing was sent");
            return QStringLiteral("the calibration of the reference instrument was due on %1").arg(referenceDue.toString(Qt::ISODate));
        }
    } else if (allowExpiredReference) {
        hint = QStringLiteral("give --reference-due DATE with it");
        return QStringLiteral("--allow-expired-reference belongs to a --reference-due");
    }
    if (command == QLatin1String("line")) {
        lineLoopCheck = has("loop-check");
        reportDir = value("report-dir");
        if (!lineLoopCheck && (has("meter") || has("points") || has("report-dir") || has("channels") || has("tolerance") || has("settle"))) {
            hint = QStringLiteral("add --loop-check to check the outputs of every module");
            return QStringLiteral("--meter, --points, --channels, --tolerance, --settle and --report-dir belong to 'line --loop-check'");
        }
        if (lineLoopCheck && meterCommand.isEmpty()) {
            hint = QStringLiteral("give the command that prints one reading of the meter with --meter CMD");
            return QStringLiteral("'line --loop-check' needs --meter CMD: nobody types readings on a production line");
        }
    } else {
        htmlPath = value("report");
    }
    return QString();
}
