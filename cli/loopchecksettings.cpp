/*
 * Turns parsed command-line options into a LoopCheckSettings, and refuses combinations that cannot
 * make a loop check by filling `refusal` with an error and a hint. Values are taken first. The
 * reference-instrument options are then checked against each other and today's date. Only the
 * "line" command goes on to have its loop-check options checked against --loop-check; any other
 * command adds just the HTML report path.
 */
#include "loopchecksettings.h"

#include <QDateTime>

bool LoopCheckSettings::read(const QString &command, const OptionTable::Given &given, OptionValue::Refusal &refusal)
{
    const auto has = [&](const char *name) { return given.has(name); };
    // Sets both parts of `refusal` and yields false, so each check below can end with a single
    // return.
    const auto refuse = [&](const QString &error, const QString &hint) {
        refusal = {error, hint};
        return false;
    };
    // The chain stops at the first take that returns false, and false is returned without
    // `refusal` being touched here.
    if (!given.take("channels", channels, refusal) || !given.take("points", points, refusal)
        || !given.take("tolerance", tolerancePercent, refusal) || !given.take("settle", settleMs, refusal)
        || !given.take("meter", meterCommand, refusal) || !given.take("meter-timeout", meterTimeoutMs, refusal)
        || !given.take("reference", reference, refusal) || !given.take("reference-due", referenceDue, refusal))
        return false;
    csvPath = given.text("csv");
    operatorName = given.text("operator");
    leaveAtLastPoint = has("leave-at-last-point");
    tag = given.text("tag").trimmed();
    customer = given.text("customer").trimmed();
    site = given.text("site").trimmed();
    allowExpiredReference = has("allow-expired-reference");
    if (has("reference-due")) {
        // A due date alone names no instrument. The expiry test below compares with today's UTC
        // date and counts only an earlier date as past, so a reference due today still passes.
        if (reference.isEmpty())
            return refuse(QStringLiteral("--reference-due belongs to a --reference"),
                          QStringLiteral("name the instrument with --reference \"MAKER MODEL SN\""));
        // A reference past its due date proves nothing; it is refused before anything is sent.
        if (referenceDue < QDateTime::currentDateTimeUtc().date() && !allowExpiredReference)
            return refuse(QStringLiteral("the calibration of the reference instrument was due on %1").arg(referenceDue.toString(Qt::ISODate)),
                          QStringLiteral("use a reference instrument whose calibration is current, or give --allow-expired-reference "
                                         "(the report says so); nothing was sent"));
    } else if (allowExpiredReference) {
        // The flag is refused without a due date rather than ignored, so it is never recorded
        // without the date it excuses.
        return refuse(QStringLiteral("--allow-expired-reference belongs to a --reference-due"), QStringLiteral("give --reference-due DATE with it"));
    }
    // Only "line" has the options below. loopcheck and calibrate return here with the HTML path,
    // and line never reads --report.
    if (command != QLatin1String("line")) {
        htmlPath = given.text("report");
        return true;
    }
    lineLoopCheck = has("loop-check");
    reportDir = given.text("report-dir");
    // Without --loop-check, line runs no loop check, so any of these options given there is
    // refused instead of being dropped unnoticed.
    if (!lineLoopCheck && (has("meter") || has("points") || has("report-dir") || has("channels") || has("tolerance") || has("settle")))
        return refuse(QStringLiteral("--meter, --points, --channels, --tolerance, --settle and --report-dir belong to 'line --loop-check'"),
                      QStringLiteral("add --loop-check to check the outputs of every module"));
    if (lineLoopCheck && meterCommand.isEmpty())
        return refuse(QStringLiteral("'line --loop-check' needs --meter CMD: nobody types readings on a production line"),
                      QStringLiteral("give the command that prints one reading of the meter with --meter CMD"));
    return true;
}
