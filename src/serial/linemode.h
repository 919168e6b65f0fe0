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

constexpr int dataBits(int mode) { return 5 + (mode & DataBitsMask); }
constexpr bool twoStopBits(int mode) { return (mode & StopBitsMask) != 0; }

} // namespace LineMode
