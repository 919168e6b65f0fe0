#pragma once
// Values of the analog output channels: the present output value, the power-on value and the
// full-scale calibration trim, between the text a technician types or reads and the two bytes of
// the channel's register. The window's panels and kt22ctl both use these, so that a value typed in
// either place reaches the module as the same bytes.
//
// The converter's full scale is the raw value 4000, standing for 10 V or 20 mA; one raw step is
// 0.0025 V or 0.005 mA.

#include "module/entrybytes.h"

#include <QString>
#include <QtGlobal>
#include <optional>

// The unit in which output and power-on values are typed and shown.
enum class OutputUnit {
    Raw,          // the converter value itself, a whole number
    Volts,        // 0 ... 10 V for raw 0 ... 4000
    Milliamperes, // 0 ... 20 mA for raw 0 ... 4000
};

constexpr int OutputFullScaleRaw = 4000;
constexpr double OutputFullScaleVolts = 10.0;
constexpr double OutputFullScaleMilliamperes = 20.0;

// The window of raw values that a 16-bit register can represent at all: -32768 ... -1 as two's
// complement, 0 ... 65535 as they are. Entries whose raw value lies outside are refused.
constexpr qint64 OutputRawMinimum = -32768;
constexpr qint64 OutputRawMaximum = 65535;

// The full-scale calibration trim accepts -128 ... 127, checked on the number as typed.
constexpr double CalibrationMinimum = -128.0;
constexpr double CalibrationMaximum = 127.0;

// The unit chosen by the window's two check boxes: `AD_OR_MA` unchecked means raw values;
// checked, `V_OR_I` chooses milliamperes (checked) or volts (unchecked).
OutputUnit outputUnitFor(bool adOrMaChecked, bool vOrIChecked);

// "raw", "V" or "mA".
QString outputUnitName(OutputUnit unit);

// The unit named "raw", "V" or "mA" (any case, spaces around allowed); nothing for other text.
std::optional<OutputUnit> outputUnitFromName(const QString &name);

// The raw converter value for `value` given in `unit`, computed in double precision with the
// multiplication first (volts: value x 4000 / 10, milliamperes: value x 4000 / 20) and rounded to the
// nearest whole number, a half to the even neighbour; a raw `value` is only rounded. Nothing when
// the result lies outside OutputRawMinimum ... OutputRawMaximum (or `value` is not finite).
// Values beyond full scale that still fit are kept: 10.5 V gives 4200, -1 V gives -400.
std::optional<qint64> outputRawValue(double value, OutputUnit unit);

// The value in `unit` of the raw converter value `raw`: raw x 10 / 4000 V, raw x 20 / 4000 mA, or
// `raw` itself.
double outputPhysicalValue(qint64 raw, OutputUnit unit);

// The register bytes for an output or power-on value `value` in `unit`.
// The raw value r (the entry itself in raw mode, rounded half to even) in 16-bit two's complement,
// high byte first, whatever the unit: -1 V = raw -400 gives FE 70, and so does the raw entry -400.
// Refused with OutOfRange when the raw value lies outside OutputRawMinimum ... OutputRawMaximum.
EntryBytes outputValueBytes(double value, OutputUnit unit);

// The same for the text of an entry box or a command-line argument; NotANumber when the text is
// not a number (see codec/number.h).
EntryBytes outputEntryBytes(const QString &text, OutputUnit unit);

// How a register value read back is shown in `unit`: raw as a plain whole number ("4000"),
// volts and milliamperes with exactly four decimals and a '.' in every locale ("10.0000", "0.0050").
QString outputValueText(quint16 raw, OutputUnit unit);

// The register bytes of a calibration entry: the number must lie within -128 ... 127 as typed
// (127.4 and -128.5 are refused), is then rounded half to even (126.5 gives 126, -0.5 gives 0) and
// written in 16-bit two's complement (-5 gives FF FB).
EntryBytes calibrationEntryBytes(const QString &text);

// The calibration trim read back, as a plain whole number with '-' when negative ("-5").
QString calibrationText(quint8 high, quint8 low);

// The signed 16-bit value of a register given by its high and low byte: high x 256 + low, less
// 65536 when that exceeds 32767. Stored in `result`, a single-precision number.
void byte_to_Integer(float &result, quint8 high, quint8 low);

// The same value returned as a whole number (-32768 ... 32767).
int byte_to_Integer(quint8 high, quint8 low);
