#pragma once
// Line-parameter codes of the serial layer: the baud table, in which a rate's code is its position.

#include <QtGlobal>

// Number of rows in the baud table (codes 0 … BaudCodeCount - 1).
inline constexpr int BaudCodeCount = 20;

// Fills the baud table. Runs once per process; later calls return at once. Safe from any thread.
void InitCodeTables();

// The code of `Baudrate` in bit/s, or -1 when the table has no such rate (43000 and 56000 among them).
qint16 BaudToCode(int Baudrate);

// The rate in bit/s of `code`, or -1 when `code` is not a position of the table.
qint32 CodeToBaud(int code);
