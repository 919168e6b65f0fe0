#pragma once
// One run of the tool on one module, as the record store keeps it: who ran what on which module,
// where, with which profile and instrument, when, and what came of it, with every measured point.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

// A record's time as the store keeps it and the tools show it: UTC with milliseconds, which sorts
// as text in both databases.
inline QString recordTimeText(const QDateTime &t)
{
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

struct RecordPoint
{
    int channel = 0;
    double percent = 0.0;     // of span
    double expected = 0.0;    // in the record's unit
    std::optional<double> measured;
    std::optional<double> errorPercent; // (measured - expected) in % of span
    QString verdict;          // PASS, FAIL or NOT MEASURED
    QString phase;            // a calibration's "as found", "adjustment" or "as left"; empty otherwise
};

struct RunRecord
{
    qint64 id = 0; // given by the store when written
    QString command;        // "apply", "line", "loopcheck", "calibrate", "set output", "write"
    QString module;         // the module's identifier; empty when it was not read
    int station = -1;
    QString port;
    QString lineSettings;   // "9600 8N1"
    QString pcName;
    QString operatorName;
    QString toolVersion;
    QString profileName;
    QString profileSha256;  // hex
    QDateTime started;      // UTC
    QDateTime ended;        // UTC
    QString result;         // PASS, FAIL, INCOMPLETE
    QString detail;         // what failed, what was set
    QString instrument;     // the reference instrument (the meter command), empty when none
    QString reportPath;
    QString unit;           // of the points' values
    QList<RecordPoint> points;
    // A loop check's or calibration's report: its number, what it names, and the page itself as
    // it was written (empty when none was).
    QString reportNumber;
    QString tag;
    QString customer;
    QString site;
    QString reference;      // the reference instrument: maker, model, serial number
    QString referenceDue;   // YYYY-MM-DD; empty when not given
    QString certificate;    // the HTML page
};

// Which records a query returns; empty fields match every record.
struct RecordFilter
{
    std::optional<qint64> id;
    QString module;
    std::optional<QDateTime> since; // started at or after
    QString result;
};
