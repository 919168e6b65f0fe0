#pragma once
// The module's register map as the tool sees it: every register address that the window's panels
// and kt22ctl read or write, in one place. Holding registers are read with function 03 and written
// with 06 (one) or 10 (several); the raw values of protocol 2 are input registers, read with 04.
// (The simulator keeps a model of its own, as an independent check.)
//
// Per-channel groups add the channel position (channel - 1: 0 … 3 for the outputs, 0 … 7 for the
// inputs), per-output groups of the input configuration the output position (0 … 3).
//
// Below the addresses, the registers as a user reads about them (number counted from 0, as Modbus
// frames carry it, and counted from 1, as mbpoll's -r takes it; access, meaning, range and codes),
// built from these addresses and the code tables of modulesettings.h, so that the
// documentation can be checked against them (the README's table and the REGISTERS section of
// kt22ctl(1) are these texts).

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

namespace RegisterMap {

// Line settings and the module itself.
constexpr quint16 Station = 0x001E;     // 1 … 254
constexpr quint16 Baud = 0x001F;        // baud-rate code (ModuleSettings::baudRateForCode)
constexpr quint16 Identifier = 0x0021;  // read only
constexpr quint16 StopBits = 0x0022;    // 0 "1.0", 1 "1.5", 2 "2.0"
constexpr quint16 Parity = 0x0023;      // 0 "NONE", 1 "ODD", 2 "EVEN"
constexpr quint16 Restart = 0x0025;     // restart guard value
constexpr quint16 Reset = 0x0109;       // reset guard value, within 2 s of power-up

// Analog outputs, + channel position.
constexpr quint16 Output = 0x01A4;
constexpr quint16 Calibration = 0x01B8;
constexpr quint16 PowerOn = 0x01F4;

// Measurement.
constexpr quint16 Temperature = 0x0020;
constexpr quint16 ChannelValue = 0x0028;  // + channel position; all eight from here
constexpr quint16 TarveoRaw = 0x0190;     // + position; protocols 1 and 2 read the position itself

// Input configuration (analog-input variants), + channel or output position.
constexpr quint16 UpperLimit = 0x003C;     // physical upper limit, tenths
constexpr quint16 LowerLimit = 0x0050;     // physical lower limit, tenths
constexpr quint16 AnalogType = 0x00C8;     // analog input type code
constexpr quint16 SensorType = 0x00DC;     // sensor input type code (one for the module)
constexpr quint16 DisplayMode = 0x0118;
constexpr quint16 InputSource = 0x0208;    // input source of an output
constexpr quint16 DacUpperLimit = 0x021C;  // tenths
constexpr quint16 DacLowerLimit = 0x0230;  // tenths
constexpr quint16 ConversionRate = 0x0258; // conversion rate and enable

// The codes of the parity and stop-bits registers and their names, as kt22ctl, its JSON and profile
// files write them ("none", "odd", "even"; 1, 1.5, 2). The window's lists show the same codes in
// capitals and with one decimal ("NONE", "1.0"). One table each, read both ways.
struct ParityName
{
    int code;
    const char *name;
};
constexpr ParityName ParityNames[] = {{0, "none"}, {1, "odd"}, {2, "even"}};

struct StopBitsName
{
    int code;
    double bits;
    const char *name;
};
constexpr StopBitsName StopBitsNames[] = {{0, 1.0, "1"}, {1, 1.5, "1.5"}, {2, 2.0, "2"}};

// "none", "odd", "even"; empty for a code the module does not know.
QString parityName(int code);
// The code of a parity name, in any case and with spaces around it; nothing for another text.
std::optional<int> parityCode(QStringView name);
// 1, 1.5 or 2; nothing for a code the module does not know.
std::optional<double> stopBits(int code);
// "1", "1.5", "2"; empty for a code the module does not know.
QString stopBitsName(int code);
// The code of a number of stop bits (1, 1.5 or 2 exactly); nothing for another number.
std::optional<int> stopBitsCode(double bits);

struct Entry
{
    quint16 first = 0;
    int count = 1;   // four for the registers of CH1 … CH4
    QString access;  // "read", "read/write", "write"
    QString meaning;
    QString range;   // values and codes
    bool holdsSigned = false; // the word is a signed (two's complement) value
};

// Holding registers in ascending order.
QList<Entry> entries();

// True when holding register `reg` holds a signed value (a calibration trim, a power-on value, the
// temperature): its word 65531 reads -5.
bool holdsSigned(quint16 reg);

// The table of the README (Markdown, one line per register, header included).
QString markdownTable();
// The body of the REGISTERS section of kt22ctl(1) (troff, one .TP entry per register).
QString manSection();

} // namespace RegisterMap
