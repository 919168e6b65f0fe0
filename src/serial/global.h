#pragma once
// Line-parameter codes of the serial layer: the baud table, in which a rate's code is its position.

#include <QtGlobal>
#include <array>

// The rates in bit/s, in code order (code 12 is 9600).
inline constexpr std::array<qint32, 20> BaudTable = {
    50,   75,   110,  134,   150,   300,   600,    1200,   1800,   2400,
    4800, 7200, 9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600,
};

// Number of rows in the baud table (codes 0 … BaudCodeCount - 1).
inline constexpr int BaudCodeCount = int(BaudTable.size());

// The code of `Baudrate` in bit/s, or -1 when the table has no such rate (43000 and 56000 among them).
constexpr qint16 BaudToCode(int Baudrate)
{
    for (int code = 0; code < BaudCodeCount; ++code) {
        if (BaudTable[code] == Baudrate)
            return qint16(code);
    }
    return -1;
}

// The rate in bit/s of `code`, or -1 when `code` is not a position of the table.
constexpr qint32 CodeToBaud(int code)
{
    return code < 0 || code >= BaudCodeCount ? -1 : BaudTable[code];
}

static_assert(BaudToCode(9600) == 12 && CodeToBaud(12) == 9600);
static_assert(BaudToCode(43000) == -1 && CodeToBaud(BaudCodeCount) == -1);
