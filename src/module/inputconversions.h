#pragma once
// Values of the analog-input variants of the module: measured values in tenths, the raw converter
// readings of the three register layouts converted by input type, the list positions and codes of
// the input-type lists, the data of a write to all eight channels, and the limit entries.

#include "module/entrybytes.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// A channel or temperature register holding this value reports a measurement error.
constexpr int MeasurementErrorValue = -2048;

// A signed register value that holds tenths, as the decimal text of value / 10: '-' for negative
// values, the tenths digit only when it is not zero, never a locale separator.
// 251 gives "25.1", 250 gives "25", -5 gives "-0.5", -32768 gives "-3276.8".
QString tenthsText(int value);

// A channel value or the module temperature: "错误" for MeasurementErrorValue, else the tenths text.
QString measurementText(int value);

// The three register layouts of the raw converter value.
enum class RawProtocol {
    Protocol1, // centred on 32767 for the types that start at zero
    Protocol2, // 0 ... 65535 over the whole range of the type
    Tarveo,    // a decimal count whose step depends on the type, with status codes
};

// Positions of the analog input type list `Analog_type1`, in the order of its items.
enum AnalogTypePosition {
    AnalogType0To5V = 0,
    AnalogType1To5V,
    AnalogType0To10V,
    AnalogType2To10V,
    AnalogType0To20mA,
    AnalogType4To20mA,
    AnalogTypeCount
};

// Status codes of the TARVEO layout for the live-zero types ("1~5V", "2~10V", "4~20mA").
constexpr quint16 TarveoOpenCircuit = 0x7FF0;
constexpr quint16 TarveoOverRange = 0x7FFF;

// "V" or "mA" for a type position; empty text for a position outside the list.
QString analogTypeUnit(int typePosition);

// The word that the TARVEO layout reports instead of a value: "开路" for TarveoOpenCircuit and, for
// TarveoOverRange, "超限" ("1~5V", "2~10V") or "短路" ("4~20mA"); empty text for every other value,
// type or layout (the other types convert the codes like any value).
QString rawReadingStatus(RawProtocol protocol, int typePosition, quint16 raw);

// The reading of the raw value `raw` in the unit of the type, computed in double precision by the
// formulas of the layout (the whole-number parts of the first layout exactly, before the division).
// Nothing when `typePosition` is not a position of the list (no type selected). A status code is
// converted like any value here; see rawReadingStatus.
std::optional<double> rawReadingValue(RawProtocol protocol, int typePosition, quint16 raw);

// The caption of the reading label `MAV`: the status word if there is one, else the reading with
// three decimals followed by its unit ("2.500V", "-19.999mA"). Nothing when no type is selected.
std::optional<QString> rawReadingText(RawProtocol protocol, int typePosition, quint16 raw);

// `value` with exactly three decimals and at least one integer digit, '-' when it is negative:
// the decimal form of `value` to 15 significant digits is rounded with halves away from zero, so
// 1.2345 (binary 1.23449999...) gives "1.235". Empty text for infinities and NaN.
QString formatReading(double value);

// Mappings between list positions and the codes the module uses. Each reads `intype` and writes
// its result into `outData`; for an `intype` outside its table it leaves `outData` unchanged,
// except Analog_type_to_ListIndex, which then sets it to -1.
//   Analog_ListIndex_to_type: position in `Analog_type1` -> analog type code (0x2A ... 0x42)
//   Analog_type_to_ListIndex: analog type code -> position in `Analog_type1`
//   ListIndex_to_type:        position in `Array_type` -> sensor code (0x00 ... 0x17)
//   type_to_ListIndex:        sensor code -> position in `Array_type`
void Analog_ListIndex_to_type(quint8 intype, int &outData);
void Analog_type_to_ListIndex(quint8 intype, int &outData);
void ListIndex_to_type(quint8 intype, int &outData);
void type_to_ListIndex(quint8 intype, int &outData);

// The data part of a write of one value to eight consecutive registers: `value` as one byte, then
// seven times " 00 " and the byte again ("42 00 42 ... 00 42"). It follows the fixed text that ends
// with the byte count and the first register's high byte 00.
QString setAllChannelsData(int value);

constexpr int LimitTenthsMinimum = -32768;
constexpr int LimitTenthsMaximum = 32767;

// The register bytes of a limit entry (a physical-value or DAC upper or lower limit). The entry is
// a number in the unit of the value; the register holds tenths, so the entry is multiplied by 10
// and rounded to the nearest whole number, a half to the even neighbour (12.3 gives 123 tenths,
// -20 gives -200 = FF 38). Refused when the text is empty or not a number (NotANumber) or when the
// tenths lie outside -32768 ... 32767 (OutOfRange).
EntryBytes limitEntryBytes(const QString &text);

// A limit read back: the tenths text of the signed register value, with no error marker
// (80 00 gives "-3276.8").
QString limitText(quint8 high, quint8 low);
