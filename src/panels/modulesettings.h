#pragma once
// The module's register map and the codes of its line settings: the one source that the window's
// panels and kt22ctl share. Holding registers; each is read with function 03 and written with
// function 06. (The simulator keeps a model of its own, as an independent check.)

#include <QString>
#include <QtGlobal>
#include <optional>

namespace ModuleSettings {

constexpr quint16 StationRegister = 0x001E;    // 1 … 254
constexpr quint16 BaudRegister = 0x001F;       // baud-rate code, below
constexpr quint16 IdentifierRegister = 0x0021; // read only
constexpr quint16 StopBitsRegister = 0x0022;   // 0 "1.0", 1 "1.5", 2 "2.0"
constexpr quint16 ParityRegister = 0x0023;     // 0 "NONE", 1 "ODD", 2 "EVEN"
constexpr quint16 RestartRegister = 0x0025;    // restart guard value
constexpr quint16 ResetRegister = 0x0109;      // reset guard value, within 2 s of power-up
constexpr quint16 OutputRegister = 0x01A4;     // + channel - 1
constexpr quint16 CalibrationRegister = 0x01B8; // + channel - 1
constexpr quint16 PowerOnRegister = 0x01F4;    // + channel - 1

constexpr int ChannelCount = 4;
constexpr int MinStation = 1;
constexpr int MaxStation = 254;
// The rate that the PC side cannot use; the window never writes its code either.
constexpr int UnusableRate = 43000;

// Baud-rate codes are positions in the module's list: 0 and 1 "不支持", 2 = 1200 … 11 = 115200.
// The rate of `code`, or 0 for a code that names no rate.
int baudRateForCode(int code);
// The code of `rate`, or nothing when the module has no such rate.
std::optional<int> codeForBaudRate(int rate);
// The rates of the module's list, in code order: "1200, 2400, …, 115200".
QString baudRateList();

// How the window's lists show a code: "9600", "NONE", "1.0"; empty for a code not in the list.
QString baudText(int code);
QString parityText(int code);
QString stopBitsText(int code);

} // namespace ModuleSettings
