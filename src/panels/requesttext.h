#pragma once
// The pieces of command text that every panel writes after the station text: a register address as
// two bytes, a read of registers, a write of one register. Bytes are two upper-case hex digits
// separated by single spaces (see codec/hextext.h).

#include "codec/hextext.h"

#include <QString>

namespace RequestText {

// "01 A4" for register 0x01A4.
inline QString registerText(int reg)
{
    return HexByte(reg >> 8) + QLatin1Char(' ') + HexByte(reg & 0xFF);
}

// " 03 01 A4 00 01": read `quantity` registers from `reg` with `function` (03 holding, 04 input).
inline QString read(int reg, int quantity = 1, int function = 0x03)
{
    return QLatin1Char(' ') + HexByte(function) + QLatin1Char(' ') + registerText(reg) + QStringLiteral(" 00 ")
           + HexByte(quantity);
}

// " 06 01 A5 07 D0": write the value given as two bytes of text ("07 D0") to `reg`.
inline QString write(int reg, const QString &valueBytes)
{
    return QStringLiteral(" 06 ") + registerText(reg) + QLatin1Char(' ') + valueBytes;
}

// " 06 00 1F 00 05": write a small value (one byte, high byte 00) to `reg`.
inline QString writeByte(int reg, int value)
{
    return write(reg, QStringLiteral("00 ") + HexByte(value));
}

} // namespace RequestText
