#pragma once
// CRC-16 of Modbus RTU: reflected polynomial A001, initial value FFFF, no final inversion.
// The CRC travels low byte first at the end of every frame.

#include <QByteArray>
#include <QtGlobal>

// CRC-16 over the first `count` bytes of `data` (at most data.size()).
quint16 crc16(const char *data, qsizetype count);

// The CRC of the first `nums` bytes of `data`, split into its low and high byte.
// `nums` beyond the end of `data` covers the whole array; a negative `nums` covers nothing.
void GetCRC(const QByteArray &data, qsizetype nums, quint8 &crcL, quint8 &crcH);

// True when the last two of the first `nums` bytes of `data` are the CRC of the bytes before
// them, low byte first. Frames shorter than 3 bytes, and a `nums` past the end of `data`, are false.
bool CheckCRC(const QByteArray &data, qsizetype nums);

// `body` with its CRC appended, low byte first: a complete frame ready to send.
QByteArray appendCrc(const QByteArray &body);
