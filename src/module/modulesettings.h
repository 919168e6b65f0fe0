#pragma once
// The codes of the module's line settings and the registers of its settings, shared by the window's
// panels and kt22ctl. Holding registers; each is read with function 03 and written with function 06.
// The addresses themselves are in module/registermap.h.

#include "module/registermap.h"

#include <QString>
#include <QtGlobal>
#include <optional>

namespace ModuleSettings {

// The registers of the line settings and the analog outputs (module/registermap.h).
constexpr quint16 StationRegister = RegisterMap::Station;
constexpr quint16 BaudRegister = RegisterMap::Baud;
constexpr quint16 IdentifierRegister = RegisterMap::Identifier;
constexpr quint16 StopBitsRegister = RegisterMap::StopBits;
constexpr quint16 ParityRegister = RegisterMap::Parity;
constexpr quint16 RestartRegister = RegisterMap::Restart;
constexpr quint16 ResetRegister = RegisterMap::Reset;
constexpr quint16 OutputRegister = RegisterMap::Output;
constexpr quint16 CalibrationRegister = RegisterMap::Calibration;
constexpr quint16 PowerOnRegister = RegisterMap::PowerOn;

// The line settings as one block: station, rate, identifier, stop bits and parity, read with one
// request.
constexpr quint16 LineBlockFirst = StationRegister;
constexpr int LineBlockCount = ParityRegister - StationRegister + 1;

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
