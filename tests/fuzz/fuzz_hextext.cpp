// Fuzz target: the hex-text parser that turns command text into bytes, and the comma-separated
// list rule on the same text.
//
// Input: the first byte picks the delimiter, the rest is the text (UTF-8). Whenever the parser
// accepts a text, writing its bytes back as hex text and parsing that again must give the same
// bytes; and any bytes at all, written as hex text, must parse back to themselves.

#include "codec/hextext.h"

#include "fuzzcheck.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace {

QString withDelimiter(const QString &hexText, QChar delimiter)
{
    QString out = hexText;
    out.replace(QLatin1Char(' '), delimiter);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const QChar delimiters[] = {QLatin1Char(' '), QLatin1Char(','), QLatin1Char('-'), QChar(0x3000)};
    const QChar delimiter = delimiters[data[0] % std::size(delimiters)];
    const QByteArray raw(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString text = QString::fromUtf8(raw);

    if (const auto bytes = GetByteArrForHexString(text, delimiter)) {
        FUZZ_REQUIRE(!bytes->isEmpty());
        // Every piece is one or two digits and the pieces are one delimiter apart.
        FUZZ_REQUIRE(bytes->size() <= (text.size() + 1) / 2);
        const QString again = GetHEXString(*bytes);
        FUZZ_REQUIRE(again.size() == bytes->size() * 3 - 1);
        const auto back = GetByteArrForHexString(withDelimiter(again, delimiter), delimiter);
        FUZZ_REQUIRE(back && *back == *bytes);
    }

    // Any bytes written as hex text come back unchanged.
    if (!raw.isEmpty()) {
        const QString written = GetHEXString(raw);
        const auto back = GetByteArrForHexString(written);
        FUZZ_REQUIRE(back && *back == raw);
        FUZZ_REQUIRE(written == written.toUpper());
    }

    // The list rule on the same text.
    if (const auto list = initArr_Long(text))
        FUZZ_REQUIRE(list->size() == text.count(QLatin1Char(',')) + 1);
    return 0;
}
