/*
 * Turns a reading, printed by the user's meter command or typed by a technician, into a number in
 * V or mA. parse matches one number with an optional unit, converts the number by the rule of its
 * Form, and scales it by a small unit table. MeterCommand::read runs the command through /bin/sh,
 * polls its output every 20 ms until it exits, is stopped, prints too much or runs past its
 * time-out, then hands standard output to parse in Meter form. Once the command has started, each
 * return from read also ends its process group.
 */
#include "meter.h"

#include "codec/number.h"
#include "platform/platform.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>

namespace MeterReading {

// Example: "12 mV" asked in Volts gives 12 × 1e-3 = 0.012, and "1.5A" asked in any unit but Volts
// gives 1500. A unit other than Volts is checked against the current entries of the table.
std::optional<double> parse(const QString &text, OutputUnit unit, Form form, QString *problem)
{
    // Sets the reason only when a pointer was given, so each refusal below is a single return.
    const auto refuse = [problem](const QString &why) -> std::optional<double> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    // Optional sign, digits with an optional point or a leading point, an optional exponent, then
    // letters or the micro sign, with whitespace around. " +1.20051E+01 V " captures
    // "+1.20051E+01" and "V"; a second number or other text fails the whole match, because the
    // pattern is anchored at both ends.
    static const QRegularExpression shape(QStringLiteral(R"(^\s*([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)\s*([a-zA-Z\x{00B5}]*)\s*$)"));
    const auto match = shape.match(text);
    if (!match.hasMatch())
        return refuse(QStringLiteral("not one number"));
    const QString numberText = match.captured(1);
    std::optional<double> number;
    if (form == Form::Typed) {
        number = parseNumber(numberText);
    } else {
        bool ok = false;
        const double v = numberText.toDouble(&ok);
        if (ok && qIsFinite(v))
            number = v;
    }
    if (!number)
        return refuse(QStringLiteral("not a number"));
    const QString suffix = match.captured(2);
    if (suffix.isEmpty())
        return *number;
    // The unit's scale to the asked unit.
    const bool volts = unit == OutputUnit::Volts;
    // toBase scales a reading to the base of its family: "A" multiplies by 1000 to reach mA.
    struct Known { const char *name; bool isVolts; double toBase; }; // base: V or mA
    static const Known units[] = {{"V", true, 1.0}, {"mV", true, 1e-3}, {"A", false, 1e3}, {"mA", false, 1.0},
                                  {"uA", false, 1e-3}};
    QString normalised = suffix;
    // The micro sign becomes 'u' so "µA" and "uA" hit the same entry; the match is case-sensitive,
    // so "ma" is refused.
    normalised.replace(QChar(0x00B5), QLatin1Char('u'));
    for (const Known &k : units) {
        if (normalised == QLatin1String(k.name)) {
            if (k.isVolts != volts)
                return refuse(QStringLiteral("a reading in %1 where %2 are measured").arg(suffix, outputUnitName(unit)));
            return *number * k.toBase;
        }
    }
    return refuse(QStringLiteral("'%1' is not a unit of V or mA").arg(suffix));
}

// Only the first 200 characters are kept after trimming; quote characters inside the text are not
// escaped.
QString quote(const QString &text)
{
    QString t = text.trimmed();
    if (t.size() > 200)
        t = t.left(200) + QStringLiteral(" …");
    return QStringLiteral("'%1'").arg(t);
}

} // namespace MeterReading

namespace {

// Ends the group first, then the shell itself, and waits up to 2 s so the process has settled
// before read returns.
void killGroup(QProcess &process)
{
    Platform::endProcessGroup(process.processId());
    process.kill();
    process.waitForFinished(2000);
}

} // namespace

MeterCommand::Result MeterCommand::read(int channel, OutputUnit unit, double expected, const std::function<bool()> &stop) const
{
    Result result;
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), m_command});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KT22_CHANNEL"), QString::number(channel));
    environment.insert(QStringLiteral("KT22_UNIT"), outputUnitName(unit));
    // Four decimals: an expected 12 reaches the command as "12.0000".
    environment.insert(QStringLiteral("KT22_EXPECTED"), QString::number(expected, 'f', 4));
    process.setProcessEnvironment(environment);
    // An empty standard input gives a command that reads input an immediate end of input, instead
    // of blocking until the time-out.
    process.setStandardInputFile(QProcess::nullDevice());
    // A group of its own: a time-out ends the command with everything it started, and the
    // terminal's Ctrl-C reaches kt22ctl, which ends the group itself.
    Platform::startInOwnGroup(process);
    process.start();
    if (!process.waitForStarted(10000)) {
        result.error = QStringLiteral("the meter command could not be started: %1").arg(process.errorString());
        return result;
    }
    // The command's group: whatever it left running in the background (a reader of the meter's
    // port, a sleep) ends with the reading, never outlives it.
    const qint64 group = process.processId();
    // The guard runs on every return below, the successful one included, and also after killGroup
    // has already ended the group.
    const auto endGroup = qScopeGuard([group] { Platform::endProcessGroup(group); });
    QByteArray out;
    QByteArray err;
    // Started only after the command has started, so the wait of up to 10 s for the start does not
    // count against m_timeoutMs.
    const QDeadlineTimer deadline(m_timeoutMs);
    while (process.state() != QProcess::NotRunning) {
        // Short waits keep `stop` asked about 50 times a second and keep both pipes drained while
        // the command runs.
        process.waitForFinished(20);
        out += process.readAllStandardOutput();
        err += process.readAllStandardError();
        if (stop && stop()) {
            killGroup(process);
            result.interrupted = true;
            result.error = QStringLiteral("interrupted while the meter command ran");
            return result;
        }
        // The cap is checked after each drain, so the output may run past it by one chunk before
        // the command is killed.
        if (out.size() > MaxOutputBytes || err.size() > MaxOutputBytes) {
            killGroup(process);
            result.error = QStringLiteral("the meter command printed more than %1 bytes: %2")
                               .arg(MaxOutputBytes)
                               .arg(MeterReading::quote(QString::fromUtf8(out.left(400))));
            return result;
        }
        // Checking the state first keeps a command that finished during the last wait from being
        // reported as timed out.
        if (process.state() != QProcess::NotRunning && deadline.hasExpired()) {
            killGroup(process);
            result.error = QStringLiteral("the meter command gave no reading within %1 ms (it printed %2)")
                               .arg(m_timeoutMs)
                               .arg(MeterReading::quote(QString::fromUtf8(out)));
            return result;
        }
    }
    // Picks up what was printed between the last drain and the exit.
    out += process.readAllStandardOutput();
    err += process.readAllStandardError();
    const QString outText = QString::fromUtf8(out);
    const QString errText = QString::fromUtf8(err);
    const QString printed = errText.trimmed().isEmpty()
                                ? QStringLiteral("it printed %1").arg(MeterReading::quote(outText))
                                : QStringLiteral("it printed %1 and on stderr %2").arg(MeterReading::quote(outText), MeterReading::quote(errText));
    if (process.exitStatus() != QProcess::NormalExit) {
        result.error = QStringLiteral("the meter command crashed; %1").arg(printed);
        return result;
    }
    if (process.exitCode() != 0) {
        result.error = QStringLiteral("the meter command exited with code %1; %2").arg(process.exitCode()).arg(printed);
        return result;
    }
    QString problem;
    // All of standard output must be one reading; a trailing newline passes, because the pattern
    // allows whitespace at either end.
    result.value = MeterReading::parse(outText, unit, MeterReading::Form::Meter, &problem);
    if (!result.value)
        result.error = QStringLiteral("the meter command printed no reading in %1 (%2); %3").arg(outputUnitName(unit), problem, printed);
    return result;
}
