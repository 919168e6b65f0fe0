#pragma once
// Bytes and frames written as hex text in the tests: "01 03 00 21 00 01" (QByteArray::fromHex skips
// the spaces, as any other character that is not a hex digit).

#include "codec/crc16.h"

#include <QByteArray>

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// `body` with its CRC-16 appended: a whole RTU frame.
inline QByteArray frame(const char *body)
{
    return appendCrc(QByteArray::fromHex(body));
}
