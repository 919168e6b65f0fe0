#pragma once
// The report of the production line: a CSV file with one row per module,
//
//   time,port,identifier,station,result,failed
//   2026-12-13T19:30:00Z,COM3,6699,1,PASS,
//
// read whole before a run (a row cut off by a full disk, a row with the wrong number of fields or a
// file that is no report is refused, so a run never goes on from a record it cannot trust) and
// appended to one row at a time, each on the disk before the verdict is shown.

#include <QByteArray>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

struct LineReportReadResult;

class LineReport
{
public:
    // The heading of a report; a run with a loop check adds a column per channel behind it, and
    // RunColumns (who ran it, with which profile, tool and PC) come last. A report begun before
    // those columns existed goes on without them.
    static const QString Header;
    static const QString RunColumns;
    // The first line of `bytes`, without its end of line.
    static QString heading(const QByteArray &bytes);

    // The station addresses of every row, PASS or FAIL (a module that failed may still hold its
    // address), and the station of the last row.
    QSet<int> stations;
    std::optional<int> lastStation;
    int rows = 0;

    using ReadResult = LineReportReadResult;
    // The bytes of a report with the heading `header` (its fields give the number of fields of
    // every row); empty bytes are an empty report.
    static ReadResult parse(const QByteArray &bytes, const QString &header = Header);

    // The station a run gives next: after the last row's (or `first` in a new report), skipping
    // every address the report already names. Above `maxStation` when none is left.
    int nextStation(int first, int maxStation) const;

    // One row as it goes into the file, with its end of line; fields with a comma, a quote or a
    // line break are quoted.
    static QByteArray row(const QStringList &fields);
    // Writes `bytes` at the end of `file`, flushes and syncs it. Empty on success, else the reason.
    static QString append(QFile &file, const QByteArray &bytes);
};

struct LineReportReadResult
{
    std::optional<LineReport> report;
    QString error; // one line: what is wrong and where
};
