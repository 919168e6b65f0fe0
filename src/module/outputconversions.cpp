/*
 * Converts analog output values between typed text, a number in the chosen unit, the raw converter
 * count and the register's two bytes, and back for display. An entry goes through parseNumber,
 * then outputRawValue for scaling, half-even rounding and the range check, then outputValueBytes
 * for the 16-bit word; a value read back goes through outputPhysicalValue. Calibration trims skip
 * the scaling and check the typed number before rounding.
 */
#include "outputconversions.h"

#include "codec/number.h"

#include <cmath>

OutputUnit outputUnitFor(bool adOrMaChecked, bool vOrIChecked)
{
    if (!adOrMaChecked)
        return OutputUnit::Raw;
    return vOrIChecked ? OutputUnit::Milliamperes : OutputUnit::Volts;
}

QString outputUnitName(OutputUnit unit)
{
    switch (unit) {
    case OutputUnit::Raw:
        return QStringLiteral("raw");
    case OutputUnit::Volts:
        return QStringLiteral("V");
    case OutputUnit::Milliamperes:
        return QStringLiteral("mA");
    }
    return QString();
}

std::optional<OutputUnit> outputUnitFromName(const QString &name)
{
    const QString n = name.trimmed();
    // Parsing compares against outputUnitName, so the accepted names are exactly the ones shown.
    for (OutputUnit unit : {OutputUnit::Raw, OutputUnit::Volts, OutputUnit::Milliamperes}) {
        if (n.compare(outputUnitName(unit), Qt::CaseInsensitive) == 0)
            return unit;
    }
    return std::nullopt;
}

// Any unit but milliamperes gets the volt scale; both callers handle Raw before reaching this.
static double fullScale(OutputUnit unit)
{
    return unit == OutputUnit::Milliamperes ? OutputFullScaleMilliamperes : OutputFullScaleVolts;
}

std::optional<qint64> outputRawValue(double value, OutputUnit unit)
{
    if (!std::isfinite(value))
        return std::nullopt;
    double raw = value;
    if (unit != OutputUnit::Raw)
        raw = value * OutputFullScaleRaw / fullScale(unit);
    raw = roundHalfEven(raw);
    // Also false for an infinity reached by the multiplication.
    if (!(raw >= double(OutputRawMinimum) && raw <= double(OutputRawMaximum)))
        return std::nullopt;
    // The range check just passed keeps this conversion within qint64.
    return qint64(raw);
}

double outputPhysicalValue(qint64 raw, OutputUnit unit)
{
    if (unit == OutputUnit::Raw)
        return double(raw);
    return double(raw) * fullScale(unit) / OutputFullScaleRaw;
}

EntryBytes outputValueBytes(double value, OutputUnit unit)
{
    const auto raw = outputRawValue(value, unit);
    if (!raw)
        return EntryBytes::failure(EntryError::OutOfRange);
    const qint64 n = *raw;
    // Every unit writes the raw value in 16-bit two's complement, so a negative raw entry reaches
    // the module as the same word as the equal value typed in volts or milliamperes.
    const auto word = quint16(n);
    // The signed raw value goes along with the bytes: 65535 and -1 both give FF FF.
    return EntryBytes::of(n, quint8(word >> 8), quint8(word));
}

EntryBytes outputEntryBytes(const QString &text, OutputUnit unit)
{
    const auto value = parseNumber(text);
    if (!value)
        return EntryBytes::failure(EntryError::NotANumber);
    return outputValueBytes(*value, unit);
}

QString outputValueText(quint16 raw, OutputUnit unit)
{
    if (unit == OutputUnit::Raw)
        return QString::number(raw);
    // Every raw value has an exact four-decimal form; QString::number never uses the locale.
    return QString::number(outputPhysicalValue(raw, unit), 'f', 4);
}

EntryBytes calibrationEntryBytes(const QString &text)
{
    const auto value = parseNumber(text);
    if (!value)
        return EntryBytes::failure(EntryError::NotANumber);
    if (*value < CalibrationMinimum || *value > CalibrationMaximum)
        return EntryBytes::failure(EntryError::OutOfRange);
    // After the range check the rounded value lies within -128 ... 127, so its 16-bit word never
    // wraps past another value.
    const auto v = qint64(roundHalfEven(*value));
    const auto word = quint16(v);
    return EntryBytes::of(v, quint8(word >> 8), quint8(word));
}

QString calibrationText(quint8 high, quint8 low)
{
    // The bytes are read as a signed 16-bit value, so FF FB shows as "-5".
    return QString::number(byte_to_Integer(high, low));
}

void byte_to_Integer(float &result, quint8 high, quint8 low)
{
    result = float(byte_to_Integer(high, low));
}

int byte_to_Integer(quint8 high, quint8 low)
{
    // FF 38 gives 255 x 256 + 56 = 65336, which exceeds 32767, so 65336 - 65536 = -200.
    int v = high * 256 + low;
    if (v > 32767)
        v -= 65536;
    return v;
}
