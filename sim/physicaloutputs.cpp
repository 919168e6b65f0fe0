/*
 * Turns output registers and calibration trims into simulated meter readings with per-channel gain
 * and offset errors. readFrom takes the errors from repeated --output-error values, parsed by
 * parseError and stored by setError, along with the optional file path. fraction combines a
 * register with its channel's error and trim. fileText formats all four channels in volts and
 * milliamperes, and writeFile puts that text in the file whole.
 */
#include "physicaloutputs.h"

#include "settings/filewrite.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <optional>

void PhysicalOutputs::addTo(QCommandLineParser &parser)
{
    parser.addOptions({
        {QStringLiteral("output-error"),
         QStringLiteral("Give a channel's physical output an error: CH:GAIN%:OFFSET, the offset in V, mA or % of "
                        "full scale (e.g. 2:0.5%:0.01V). May be repeated."),
         QStringLiteral("error")},
        {QStringLiteral("outputs-file"),
         QStringLiteral("Keep the physical outputs in <file>, one line per channel and unit (\"CH1 mA 12.0000\"), "
                        "rewritten after each write before its reply."),
         QStringLiteral("file")},
    });
}

QString PhysicalOutputs::readFrom(const QCommandLineParser &parser)
{
    // Options apply in order, so a later error for a channel replaces an earlier one; the first
    // bad one stops with the errors before it already set.
    for (const QString &text : parser.values(QStringLiteral("output-error"))) {
        const auto parsed = parseError(text);
        if (!parsed)
            return QStringLiteral("--output-error %1: give CH:GAIN%:OFFSET, channel 1-4, gain in %, offset with V, mA "
                                  "or % (e.g. 2:0.5%:0.01V)")
                .arg(text);
        setError(parsed->first, parsed->second);
    }
    if (parser.isSet(QStringLiteral("outputs-file"))) {
        m_filePath = parser.value(QStringLiteral("outputs-file"));
        if (m_filePath.isEmpty())
            return QStringLiteral("--outputs-file needs a file name");
    }
    return QString();
}

std::optional<std::pair<int, PhysicalOutputs::ChannelError>> PhysicalOutputs::parseError(const QString &text)
{
    // Accepts an optional CH prefix, channel 1-4, a signed gain with optional %, and a signed
    // offset with optional unit, in any letter case, e.g. ch3:-1:0.02MA.
    static const QRegularExpression form(QStringLiteral(
        R"(^\s*(?:CH)?([1-4])\s*:\s*([-+]?\d+(?:\.\d+)?)\s*%?\s*:\s*([-+]?\d+(?:\.\d+)?)\s*(V|mA|%)?\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    ChannelError error;
    error.gainPercent = match.captured(2).toDouble();
    const double offset = match.captured(3).toDouble();
    const QString unit = match.captured(4).toLower();
    // A zero offset needs no unit: 1:0:0 gives no error.
    if (unit.isEmpty() && offset != 0.0)
        return std::nullopt; // an offset without a unit could mean anything
    if (qAbs(error.gainPercent) > 50.0)
        return std::nullopt;
    // Example: 0.01V, 0.02mA and 0.1% all give 0.001 of full scale.
    error.offsetFraction = unit == QLatin1String("v")    ? offset / FullScaleVolts
                           : unit == QLatin1String("ma") ? offset / FullScaleMilliamperes
                                                         : offset / 100.0;
    if (qAbs(error.offsetFraction) > 0.5)
        return std::nullopt;
    return std::pair{match.captured(1).toInt(), error};
}

double PhysicalOutputs::fraction(int channel, quint16 raw, qint16 trim) const
{
    // Out-of-range channels fall on 1 or 4 instead of reading past the array.
    const ChannelError &e = m_errors[qBound(1, channel, ChannelCount) - 1];
    const double nominal = raw / FullScaleRaw;
    // Example: raw 2000, gain 0.5 %, trim +10, offset 0.001: 0.5 × 1.005 × 1.005 + 0.001 =
    // 0.5060125, which is 5.0601 V.
    const double value = nominal * (1.0 + e.gainPercent / 100.0) * (1.0 + trim * TrimStepPercent / 100.0) + e.offsetFraction;
    // Capped at 110 %: with no error or trim, raw 4400 and above all give 1.1; a negative offset
    // at raw 0 gives 0.
    return qBound(0.0, value, CeilingFraction);
}

QString PhysicalOutputs::fileText(const QList<quint16> &raw, const QList<qint16> &trim) const
{
    QString text;
    for (int c = 0; c < ChannelCount; ++c) {
        // Missing list entries read as a register of 0 and a trim of 0.
        const double f = fraction(c + 1, raw.value(c), trim.value(c));
        text += QStringLiteral("CH%1 V %2\n").arg(c + 1).arg(f * FullScaleVolts, 0, 'f', 4);
        text += QStringLiteral("CH%1 mA %2\n").arg(c + 1).arg(f * FullScaleMilliamperes, 0, 'f', 4);
    }
    return text;
}

QString PhysicalOutputs::writeFile(const QList<quint16> &raw, const QList<qint16> &trim) const
{
    if (m_filePath.isEmpty())
        return QString();
    // Whole or not at all: a meter that reads the file never sees half of it, nor a short file when
    // the disk is full. Not synced: it is rewritten before each write's reply, and a sync would hold
    // the reply back by the disk's time.
    if (const QString error = writeFileWhole(m_filePath, fileText(raw, trim).toUtf8(), FileSync::Skip); !error.isEmpty())
        return QStringLiteral("cannot write the outputs file %1: %2").arg(m_filePath, error);
    return QString();
}
