#pragma once
// Conversions between bytes and the spaced hexadecimal text in which requests are written
// ("01 03 00 1E 00 01") and frames are shown in the monitor.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Every byte as two upper-case hex digits, separated by single spaces; empty text for no bytes.
QString GetHEXString(const QByteArray &bytes);

// The bytes written in `text`: leading and trailing spaces are removed, the rest is split at every
// `delimiter`, and every piece must be one or two hex digits (either case). Anything else (empty
// text, an empty piece, a non-hex character, a value above FF) fails as a whole: nothing is returned,
// so that a caller can refuse to send rather than send a wrong byte.
std::optional<QByteArray> GetByteArrForHexString(const QString &text, QChar delimiter = QLatin1Char(' '));

// Writes a number into command text as one byte: two upper-case hex digits of the value modulo 256,
// a negative value in two's complement (-1 gives "FF", 256 gives "00").
QString HexByte(qint64 value);
inline QString HexByte(int value) { return HexByte(qint64(value)); }

// A 16-bit value as four upper-case hex digits ("01A4"), as register numbers and words are shown.
QString HexWord(quint16 value);

// A register number or a 16-bit value as shown in messages: "0x" and four upper-case hex digits
// ("0x01A4").
QString HexRegister(quint16 value);

// A comma-separated list of decimal whole numbers ("300,600"), one element per piece, in order.
// Fails when a piece is not a whole number that fits 32 bits.
std::optional<QList<qint32>> initArr_Long(const QString &list);

// A text with every control character shown as an escape (\n, \r, \t, \e, \xHH, \u2028) and a
// backslash doubled, so that what a name or an argument holds can never break a message into several
// lines or drive the terminal.
QString escapeControls(const QString &text);
