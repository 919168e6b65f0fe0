/*
 * Converts between bytes or numbers and the text forms used in requests and messages. GetHEXString
 * and GetByteArrForHexString go between bytes and spaced hex. HexByte underlies HexWord,
 * HexRegister and the \xHH escapes of escapeControls, and initArr_Long reads decimal lists.
 */
#include "hextext.h"

QString GetHEXString(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

static int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

std::optional<QByteArray> GetByteArrForHexString(const QString &text, QChar delimiter)
{
    // Only spaces are trimmed, so a tab at either end stays inside a piece and makes it fail.
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;

    QByteArray bytes;
    bytes.reserve((end - begin + 1) / 3 + 1);
    qsizetype pieceStart = begin;
    // Running i up to end makes the end of the text close the last piece, as a delimiter would.
    // "01 03" gives 01 and 03, "01  03" holds an empty piece and fails, and so does empty text.
    for (qsizetype i = begin; i <= end; ++i) {
        if (i < end && text[i] != delimiter)
            continue;
        const qsizetype len = i - pieceStart;
        // With at most two digits the value stays within one byte, so the char cast never cuts it.
        if (len < 1 || len > 2)
            return std::nullopt;
        int value = 0;
        for (qsizetype k = pieceStart; k < i; ++k) {
            const int d = hexDigit(text[k]);
            if (d < 0)
                return std::nullopt;
            value = value * 16 + d;
        }
        bytes.append(char(value));
        pieceStart = i + 1;
    }
    return bytes;
}

QString HexByte(qint64 value)
{
    // Casting through quint64 wraps a negative value first, so -1 becomes all ones and keeps FF.
    const auto byte = quint8(quint64(value) & 0xFF);
    static const char digits[] = "0123456789ABCDEF";
    const QChar pair[2] = {QLatin1Char(digits[byte >> 4]), QLatin1Char(digits[byte & 0x0F])};
    return QString(pair, 2);
}

QString HexWord(quint16 value)
{
    return HexByte(value >> 8) + HexByte(value & 0xFF);
}

QString HexRegister(quint16 value)
{
    return QStringLiteral("0x") + HexWord(value);
}

std::optional<QList<qint32>> initArr_Long(const QString &list)
{
    QList<qint32> values;
    const auto pieces = list.split(QLatin1Char(','));
    values.reserve(pieces.size());
    for (const auto &piece : pieces) {
        bool ok = false;
        // Each piece is trimmed, so "300, 600" reads. Empty text or "300,,600" has an empty piece,
        // and the whole list fails.
        const qint32 v = piece.trimmed().toInt(&ok, 10);
        if (!ok)
            return std::nullopt;
        values.append(v);
    }
    return values;
}

QString escapeControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\') {
            out += QStringLiteral("\\\\");
        } else if (u == u'\n') {
            out += QStringLiteral("\\n");
        } else if (u == u'\r') {
            out += QStringLiteral("\\r");
        } else if (u == u'\t') {
            out += QStringLiteral("\\t");
        } else if (u == 0x1B) {
            out += QStringLiteral("\\e");
        } else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) {
            // DEL and the range 80 to 9F are escaped like the C0 controls, so DEL becomes \x7F.
            out += QStringLiteral("\\x") + HexByte(int(u));
        } else if (u == 0x2028 || u == 0x2029) {
            out += QStringLiteral("\\u") + HexWord(u);
        } else {
            out += c;
        }
    }
    return out;
}
