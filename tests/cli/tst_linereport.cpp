// The report of the production line on its own: what the writer makes reads back, a report that
// is cut off, has a row of the wrong shape or is no report is refused with the line it is on, the
// numbering never repeats a station the report names, and a row that cannot reach the disk is an
// error, not a silent loss.

#include "linereport.h"
#include "testmain.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// Head is the exact heading that parse takes as a report's first line and that row() rebuilds from
// LineReport::Header; most tables below build a report by appending rows to it.
const QByteArray Head = "time,port,identifier,station,result,failed\n";

} // namespace

// Each _data slot fills a table whose rows Qt Test feeds one by one to the slot of the same name
// without the suffix.
class TestLineReport : public QObject
{
    Q_OBJECT
private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void rowsReadBack();
    void numberingSkipsUsedStations();
    void rowOnAFullDevice();
};

void TestLineReport::accepted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("rows");
    // The report's lastStation is optional, and accepted compares it through value_or(0), so 0 in
    // this column stands for a report that names no station.
    QTest::addColumn<int>("last"); // 0: none
    // No bytes at all are taken as an empty report with no rows, not as a heading that was cut
    // off.
    QTest::newRow("empty file") << QByteArray() << 0 << 0;
    QTest::newRow("heading only") << Head << 0 << 0;
    // The last station is that of the last row, 42, not a count of rows.
    QTest::newRow("two rows") << Head + "2026-01-01T00:00:00Z,COM9,6699,41,PASS,\n2026-01-01T00:01:00Z,COM9,6700,42,FAIL,CH2 power-on\n"
                              << 2 << 42;
    // Inside quotes a comma, a doubled quote and a line break stay in the field, so this is one
    // row of six fields over two physical lines; rows counts records, giving 1.
    QTest::newRow("quoted fields") << Head + "2026-01-01T00:00:00Z,\"tcp://h,1\",6699,5,FAIL,\"a \"\"b\"\"\nc\"\n" << 1 << 5;
    // Both the heading and the row end in CR LF, so the heading check must ignore the CR.
    QTest::newRow("CR LF") << QByteArray(Head).replace("\n", "\r\n") + "2026-01-01T00:00:00Z,COM9,6699,7,PASS,\r\n" << 1 << 7;
    // A blank line between the heading and a row is skipped and not counted.
    QTest::newRow("a blank line") << Head + "\n2026-01-01T00:00:00Z,COM9,6699,7,PASS,\n" << 1 << 7;
}

void TestLineReport::accepted()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, rows);
    QFETCH(int, last);
    const LineReport::ReadResult r = LineReport::parse(bytes);
    QVERIFY2(r.report, qPrintable(r.error));
    QCOMPARE(r.report->rows, rows);
    // value_or(0) turns a report without a station into 0, the value the table uses for none.
    QCOMPARE(r.report->lastStation.value_or(0), last);
}

void TestLineReport::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // A whole row, newline included; the cases below cut it or build on it.
    const QByteArray row = "2026-01-01T00:00:00Z,COM9,6699,41,PASS,\n";
    // What a full disk leaves: the row cut anywhere.
    QTest::newRow("cut after the station") << Head + "2026-01-01T00:00:00Z,COM9,6699,1" << "the last row (line 2) is cut off";
    // chopped(1) drops only the final newline: all six fields are there, yet a row without its
    // line end counts as cut off.
    QTest::newRow("cut before its end of line") << Head + row.chopped(1) << "the last row (line 2) is cut off";
    // A quote opened in the final row and never closed is reported as a cut in a quoted field.
    QTest::newRow("cut in a quoted field") << Head + row + "2026-01-01T00:00:00Z,COM9,6700,42,FAIL,\"CH2" << "cut off inside a quoted field";
    QTest::newRow("heading cut off") << QByteArray("time,port,ident") << "cut off";
    // A final row with a newline but only 4 fields is still named as the last row, with its field
    // count.
    QTest::newRow("too few fields") << Head + "2026-01-01T00:00:00Z,COM9,6699,1\n" << "the last row (line 2) has 4 fields, not 6";
    // A bad row in the middle is refused by its line number even though a good row follows it.
    QTest::newRow("too many fields") << Head + "2026-01-01T00:00:00Z,COM9,6699,1,PASS,,x\n" + row << "line 2 has 7 fields, not 6";
    QTest::newRow("no heading") << row << "its first line is not the heading";
    QTest::newRow("another CSV") << QByteArray("a,b\n1,2\n") << "its first line is not the heading";
    QTest::newRow("no station") << Head + "2026-01-01T00:00:00Z,COM9,6699,x,PASS,\n" << "names no station address";
    // Station 0 gets the same message as text, so a station must be a number above zero.
    QTest::newRow("station 0") << Head + "2026-01-01T00:00:00Z,COM9,6699,0,PASS,\n" << "names no station address";
    QTest::newRow("no verdict") << Head + "2026-01-01T00:00:00Z,COM9,6699,4,PA,\n" << "has no PASS or FAIL";
    QTest::newRow("no time") << Head + "yesterday,COM9,6699,4,PASS,\n" << "has no time";
    // The length 3 is given because the literal holds a zero byte, at which a plain C string would
    // end.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3) << "not a text file";
    // After a closing quote only a comma or the line end may come.
    QTest::newRow("text after a quote") << Head + "2026-01-01T00:00:00Z,\"COM9\"x,6699,4,PASS,\n" << "text after a closing quote";
}

void TestLineReport::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const LineReport::ReadResult r = LineReport::parse(bytes);
    QVERIFY(!r.report);
    // contains rather than equality: each table row gives only the part of the message it cares
    // about.
    QVERIFY2(r.error.contains(error), qPrintable(r.error));
    // The error must stay on one line, so it can be printed as a single line of output.
    QVERIFY(!r.error.contains(QLatin1Char('\n')));
}

void TestLineReport::rowsReadBack()
{
    // row() of the header's own fields must rebuild Head byte for byte, tying LineReport::Header
    // to the heading parse expects.
    QByteArray bytes = LineReport::row(LineReport::Header.split(QLatin1Char(',')));
    QCOMPARE(bytes, Head);
    // The texts hold a comma, quotes, a line break, a CR LF and an empty string, each of which
    // row() has to quote so parse still finds six fields.
    const QStringList texts = {QStringLiteral("plain"), QStringLiteral("a,b"), QStringLiteral("say \"x\""), QStringLiteral("two\nlines"),
                               QStringLiteral("cr\r\n"), QString()};
    // Each text goes into the port field and, in reverse order, into the last field, so every text
    // is tried both inside a row and at its end; stations run 10 to 15.
    for (int i = 0; i < texts.size(); ++i)
        bytes += LineReport::row({QStringLiteral("2026-01-01T00:00:00Z"), texts[i], QStringLiteral("6699"), QString::number(10 + i),
                                  QStringLiteral("FAIL"), texts[texts.size() - 1 - i]});
    const LineReport::ReadResult r = LineReport::parse(bytes);
    QVERIFY2(r.report, qPrintable(r.error));
    QCOMPARE(r.report->rows, int(texts.size()));
    // Six rows give a last station of 10 + 6 - 1 = 15.
    QCOMPARE(r.report->lastStation.value_or(0), 10 + int(texts.size()) - 1);
}

void TestLineReport::numberingSkipsUsedStations()
{
    // A report that was started again at a lower station: its next numbers are taken already.
    const LineReport::ReadResult r = LineReport::parse(
        Head + "2026-01-01T00:00:00Z,COM9,1,5,PASS,\n2026-01-01T00:00:00Z,COM9,2,6,FAIL,x\n2026-01-01T00:00:00Z,COM9,3,8,PASS,\n"
               "2026-01-01T00:00:00Z,COM9,4,3,PASS,\n2026-01-01T00:00:00Z,COM9,5,4,PASS,\n");
    QVERIFY2(r.report, qPrintable(r.error));
    // The report names stations 5, 6, 8, 3, 4 and its last row has 4; the search starts after
    // lastStation rather than after the highest station, 8.
    QCOMPARE(r.report->nextStation(1, 254), 7); // after 4: 5 and 6 are in the report
    // A copy, so adding station 7 by hand stands for one more row without changing the parsed
    // report.
    LineReport report = *r.report;
    report.stations.insert(7);
    report.lastStation = 7;
    // After 7, station 8 is in the report already, so the next free one is 9.
    QCOMPARE(report.nextStation(1, 254), 9);
    // An empty report with no last station starts at the lower bound given, 20.
    QCOMPARE(LineReport().nextStation(20, 254), 20);
    LineReport full;
    full.stations = {253, 254};
    full.lastStation = 252;
    // With 253 and 254 taken and 252 the last, nothing at or below 254 is free; the test only asks
    // for a number above the upper bound.
    QVERIFY(full.nextStation(1, 254) > 254);
}

void TestLineReport::rowOnAFullDevice()
{
    // /dev/full opens but every write to it fails for lack of space; where it does not exist the
    // test is skipped.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full to write a row to on this system");
    QFile full(QStringLiteral("/dev/full"));
    // Unbuffered, so the write reaches the device inside append rather than at a later flush.
    QVERIFY(full.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
    // append returns an error text, empty when the row was written.
    const QString error = LineReport::append(full, LineReport::row({QStringLiteral("x")}));
    QVERIFY2(!error.isEmpty(), "a row written to a full device was taken as written");
    // A buffered QFile can hold the bytes in its own buffer and report them as written; append
    // must still return an error for this file.
    QFile buffered(QStringLiteral("/dev/full"));
    QVERIFY(buffered.open(QIODevice::WriteOnly | QIODevice::Append));
    QVERIFY(!LineReport::append(buffered, LineReport::row({QStringLiteral("x")})).isEmpty());
}

// tst_linereport.moc is included after it because TestLineReport declares Q_OBJECT inside this
// source file, so moc's output is compiled here.
KT22_TEST_GUILESS_MAIN(TestLineReport)
#include "tst_linereport.moc"
