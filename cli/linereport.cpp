/*
 * Reads and writes the production line's CSV report. `heading` and `parse` take the file's bytes:
 * `parse` splits the whole text with `CsvSplitter`, checks the heading, and checks each row's
 * time, identifier, station and verdict, collecting the station addresses used and the last one.
 * `nextStation` picks the next free address from those. `row` and `append` build a quoted line and
 * put it on the disk before the caller goes on.
 */
#include "linereport.h"

#include <QDateTime>

#include "platform/platform.h"

// Six fields; the loop-check columns and `RunColumns` are appended to it by the caller.
const QString LineReport::Header = QStringLiteral("time,port,identifier,station,result,failed");
// Starts with a comma, so it can be appended directly to a heading, adding five fields.
const QString LineReport::RunColumns = QStringLiteral(",operator,profile,profile_sha256,tool_version,pc");

QString LineReport::heading(const QByteArray &bytes)
{
    // Without a line break the whole text is the heading; a trailing CR is dropped so that CRLF
    // files compare equal.
    const qsizetype end = bytes.indexOf('\n');
    QByteArray first = end < 0 ? bytes : bytes.left(end);
    if (first.endsWith('\r'))
        first.chop(1);
    return QString::fromUtf8(first);
}

namespace {

QString csvField(const QString &text)
{
    // Only fields holding a comma, quote or line break are quoted, with inner quotes doubled: a"b
    // becomes "a""b".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Splits the text into records of fields. A record ends at a line break outside quotes; a record
// without its line break at the very end is reported as cut off.
struct CsvSplitter
{
    QList<QStringList> records;
    // A record can span several lines when a quoted field holds line breaks.
    QList<int> lines; // the line on which each record starts, from 1
    QString error;

    bool split(const QString &text)
    {
        QStringList fields;
        QString field;
        bool quoted = false;     // inside a quoted field
        bool wasQuoted = false;  // the field began with a quote and it is closed
        bool recordOpen = false; // something of a record is read
        int line = 1;
        int recordLine = 1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (quoted) {
                if (c == QLatin1Char('"')) {
                    // Inside quotes, "" stands for one literal quote; a single quote closes the
                    // field.
                    if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                        field += c;
                        ++i;
                    } else {
                        quoted = false;
                        wasQuoted = true;
                    }
                } else {
                    // Counts line breaks inside quoted fields too, so later error messages name
                    // the file's real line.
                    if (c == QLatin1Char('\n'))
                        ++line;
                    field += c;
                }
                continue;
            }
            if (c == QLatin1Char(',')) {
                fields.append(field);
                field.clear();
                wasQuoted = false;
                recordOpen = true;
            } else if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))) {
                if (c == QLatin1Char('\r'))
                    ++i;
                // A blank line yields no record, but a line holding only "" is a record with one
                // empty field.
                if (recordOpen || !field.isEmpty() || wasQuoted) {
                    fields.append(field);
                    records.append(fields);
                    lines.append(recordLine);
                }
                fields.clear();
                field.clear();
                wasQuoted = false;
                recordOpen = false;
                ++line;
                recordLine = line;
            } else if (c == QLatin1Char('"') && field.isEmpty() && !wasQuoted) {
                quoted = true;
                recordOpen = true;
            } else if (wasQuoted) {
                error = QStringLiteral("line %1 has text after a closing quote").arg(line);
                return false;
            } else {
                field += c;
                recordOpen = true;
            }
        }
        if (quoted) {
            error = QStringLiteral("the last row (line %1) is cut off inside a quoted field").arg(recordLine);
            return false;
        }
        // A last row without its line break is refused even if its fields are complete, since a
        // full disk can cut a row at any byte.
        if (recordOpen || !field.isEmpty()) {
            error = QStringLiteral("the last row (line %1) is cut off: it has no end of line").arg(recordLine);
            return false;
        }
        return true;
    }
};

} // namespace

LineReport::ReadResult LineReport::parse(const QByteArray &bytes, const QString &header)
{
    // With the plain `Header` there are 5 commas, so 6 fields; the loop-check and run columns
    // raise this to 10, 11 or 15.
    const qsizetype fieldCount = header.count(QLatin1Char(',')) + 1;
    ReadResult result;
    LineReport report;
    // An empty file is an empty report, so `nextStation` starts at `first`.
    if (bytes.isEmpty()) {
        result.report = report;
        return result;
    }
    const QString text = QString::fromUtf8(bytes);
    // Invalid UTF-8 decodes to U+FFFD, so this refuses binary data; it also refuses a text that
    // really contains U+FFFD.
    if (text.contains(QChar::ReplacementCharacter) || bytes.contains('\0')) {
        result.error = QStringLiteral("it is not a text file");
        return result;
    }
    CsvSplitter csv;
    if (!csv.split(text)) {
        result.error = csv.error;
        return result;
    }
    if (csv.records.isEmpty() || csv.records.first().join(QLatin1Char(',')) != header) {
        result.error = QStringLiteral("its first line is not the heading \"%1\"").arg(header);
        return result;
    }
    for (qsizetype r = 1; r < csv.records.size(); ++r) {
        const QStringList &fields = csv.records[r];
        const int line = csv.lines[r];
        const QString where = r == csv.records.size() - 1 ? QStringLiteral("the last row (line %1)").arg(line)
                                                          : QStringLiteral("line %1").arg(line);
        if (fields.size() != fieldCount) {
            result.error = QStringLiteral("%1 has %2 field%3, not %4").arg(where).arg(fields.size())
                               .arg(fields.size() == 1 ? QString() : QStringLiteral("s")).arg(fieldCount);
            return result;
        }
        // The port, failed-fields and extra columns are not checked.
        if (!QDateTime::fromString(fields[0], Qt::ISODate).isValid()) {
            result.error = QStringLiteral("%1 has no time in its first field").arg(where);
            return result;
        }
        bool ok = false;
        const uint identifier = fields[2].toUInt(&ok);
        if (!ok || identifier > 0xFFFF) {
            result.error = QStringLiteral("%1 names no module identifier").arg(where);
            return result;
        }
        const uint station = fields[3].toUInt(&ok);
        // Station 0 is never valid in a row.
        if (!ok || station < 1 || station > 255) {
            result.error = QStringLiteral("%1 names no station address").arg(where);
            return result;
        }
        if (fields[4] != QLatin1String("PASS") && fields[4] != QLatin1String("FAIL")) {
            result.error = QStringLiteral("%1 has no PASS or FAIL").arg(where);
            return result;
        }
        report.stations.insert(int(station));
        // The last row read sets `lastStation`, so file order decides where numbering goes on.
        report.lastStation = int(station);
        ++report.rows;
    }
    result.report = report;
    return result;
}

int LineReport::nextStation(int first, int maxStation) const
{
    // For example, with `lastStation` 7 and stations {8, 9} in the report, this returns 10. When
    // every address is used, it returns `maxStation` + 1, which the caller refuses.
    int next = lastStation ? *lastStation + 1 : first;
    while (next <= maxStation && stations.contains(next))
        ++next;
    return next;
}

QByteArray LineReport::row(const QStringList &fields)
{
    QStringList cells;
    for (const QString &f : fields)
        cells.append(csvField(f));
    return (cells.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8();
}

QString LineReport::append(QFile &file, const QByteArray &bytes)
{
    // Returns the file's error text on a short write or a failed flush; otherwise it returns what
    // `Platform::syncToDisk` gives. Callers take an empty string as success.
    const qint64 written = file.write(bytes);
    if (written != bytes.size() || !file.flush())
        return file.errorString();
    return Platform::syncToDisk(file.handle());
}
