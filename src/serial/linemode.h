#pragma once
// The line-mode word that SerialLayer::ioctl takes: data bits, stop bits and parity in one small
// number. Written and read only through these names.
//
//   bits 0-1  data bits - 5 (3: 8 data bits)
//   bit  2    two stop bits
//   bits 3-5  parity: 0 none, 1 (value 8) odd, 3 (value 24) even

namespace LineMode {

constexpr int DataBits5 = 0;
constexpr int DataBits8 = 3;
constexpr int DataBitsMask = 0x03;

constexpr int StopBits1 = 0;
constexpr int StopBits2 = 4;
constexpr int StopBitsMask = 0x04;

constexpr int ParityNone = 0;
constexpr int ParityOdd = 8;
constexpr int ParityEven = 24;
constexpr int ParityMask = 0x38;

// Every bit that has a meaning; a mode with any other bit set is refused.
constexpr int AllBits = DataBitsMask | StopBitsMask | ParityMask;

// Parity as the window's list, the command line and the module's parity register number it.
enum class Parity { None = 0, Odd = 1, Even = 2 };

// The parity bits of the mode for `parity` 0 none, 1 odd, 2 even; -1 for any other number.
constexpr int parityBits(int parity)
{
    switch (parity) {
    case int(Parity::None): return ParityNone;
    case int(Parity::Odd): return ParityOdd;
    case int(Parity::Even): return ParityEven;
    default: return -1;
    }
}

// The stop-bit bits of the mode for 1 or 2 stop bits; -1 for any other number.
constexpr int stopBitsBits(int stopBits)
{
    return stopBits == 1 ? StopBits1 : stopBits == 2 ? StopBits2 : -1;
}

// The whole mode of a Modbus RTU line: 8 data bits, `parity` and 1 or 2 `stopBits` (anything but 2
// is one). The only mode the tool sets.
constexpr int rtu(Parity parity, int stopBits)
{
    const int p = parityBits(int(parity));
    return (p < 0 ? ParityNone : p) | DataBits8 | (stopBits == 2 ? StopBits2 : StopBits1);
}

constexpr int dataBits(int mode) { return 5 + (mode & DataBitsMask); }
constexpr bool twoStopBits(int mode) { return (mode & StopBitsMask) != 0; }

static_assert(rtu(Parity::None, 1) == 3 && rtu(Parity::Odd, 1) == 11 && rtu(Parity::Even, 2) == 31);

} // namespace LineMode
