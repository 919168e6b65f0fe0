/*
 * Computes the Modbus RTU CRC-16 and the helpers built on it. crc16 does the bitwise work; the
 * other functions only bound the byte count, split the result and place the low byte before the
 * high byte.
 */
#include "crc16.h"

quint16 crc16(const char *data, qsizetype count)
{
    quint16 crc = 0xFFFF;
    for (qsizetype i = 0; i < count; ++i) {
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

void GetCRC(const QByteArray &data, qsizetype nums, quint8 &crcL, quint8 &crcH)
{
    const qsizetype count = qBound<qsizetype>(0, nums, data.size());
    const quint16 crc = crc16(data.constData(), count);
    crcL = quint8(crc & 0xFF);
    crcH = quint8(crc >> 8);
}

bool CheckCRC(const QByteArray &data, qsizetype nums)
{
    // A frame needs at least one data byte plus the two CRC bytes. For "123456789", crc16 gives
    // 0x4B37, so appendCrc adds 37 4B and CheckCRC over those 11 bytes is true.
    if (nums < 3 || nums > data.size())
        return false;
    quint8 lo = 0, hi = 0;
    GetCRC(data, nums - 2, lo, hi);
    return quint8(data[nums - 2]) == lo && quint8(data[nums - 1]) == hi;
}

QByteArray appendCrc(const QByteArray &body)
{
    quint8 lo = 0, hi = 0;
    GetCRC(body, body.size(), lo, hi);
    QByteArray frame = body;
    frame.append(char(lo));
    frame.append(char(hi));
    return frame;
}
