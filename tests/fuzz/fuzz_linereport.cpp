// Fuzz target: the reader of the production line's report.
//
// Input: the bytes of a report file; and the same bytes cut into two texts that go into the port and
// "failed" fields of a row the writer makes.
//
// Properties: the reader never crashes and always gives a report or a reason; in a report it
// accepts, every station is an address, the last row's station is among them, and the next station
// it gives is none of them; an accepted report whose last row loses its end of line is refused (a
// row cut off by a full disk is never taken); a row the writer makes, whatever its texts, is read
// back with its station.

#include "linereport.h"

#include "fuzzcheck.h"

#include <QByteArray>
#include <cstdint>

namespace {

// Text as a row field may hold it: what the bytes say, without NUL and undecodable bytes.
QString fieldText(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    text.remove(QChar(0));
    text.remove(QChar::ReplacementCharacter);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const LineReport::ReadResult r = LineReport::parse(bytes);
    FUZZ_REQUIRE(r.report.has_value() != !r.error.isEmpty());
    if (r.report) {
        const LineReport &report = *r.report;
        FUZZ_REQUIRE(report.rows >= report.stations.size());
        FUZZ_REQUIRE(report.lastStation.has_value() == (report.rows > 0));
        if (report.lastStation)
            FUZZ_REQUIRE(report.stations.contains(*report.lastStation));
        for (int station : report.stations)
            FUZZ_REQUIRE(station >= 1 && station <= 255);
        const int next = report.nextStation(1, 254);
        FUZZ_REQUIRE(next > 254 || !report.stations.contains(next));
        if (report.rows > 0) {
            FUZZ_REQUIRE(bytes.endsWith('\n'));
            if (!bytes.endsWith("\n\n") && !bytes.endsWith("\r\n"))
                FUZZ_REQUIRE(!LineReport::parse(bytes.chopped(1)).report);
        }
    }

    const qsizetype half = bytes.size() / 2;
    const int station = 1 + (size > 0 ? data[0] % 254 : 0);
    const QByteArray written = LineReport::row(LineReport::Header.split(QLatin1Char(',')))
                               + LineReport::row({QStringLiteral("2026-12-13T19:30:00Z"), fieldText(bytes.left(half)),
                                                  QStringLiteral("6699"), QString::number(station), QStringLiteral("FAIL"),
                                                  fieldText(bytes.mid(half))});
    const LineReport::ReadResult back = LineReport::parse(written);
    if (!back.report)
        std::fprintf(stderr, "refused: %s\n", qPrintable(back.error));
    FUZZ_REQUIRE(back.report.has_value());
    FUZZ_REQUIRE(back.report->rows == 1 && back.report->lastStation == station);
    return 0;
}
