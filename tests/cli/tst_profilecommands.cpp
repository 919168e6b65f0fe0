// kt22ctl save, diff and apply end to end: the program as a child process against kt22-sim on
// pseudo-terminals linked as COM ports in an isolated ports folder. The simulator's log shows what
// reached the module; its --ignore-writes makes a module that acknowledges a write and keeps its old
// value.

#include "ctl.h"
#include "ctlrun.h"
#include "buildpath.h"
#include "simprocess.h"
#include "smalldisk.h"
#include "testenv.h"
#include "testmain.h"

#include "kt22version.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

namespace {

using Run = CtlRun;

// Returns an empty object when the file cannot be opened or does not hold a JSON object, so
// callers that read a missing profile see every key as absent and every value as its default (0,
// false or an empty string).
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Truncates so that a profile shorter than the file it replaces leaves no old bytes after its
// closing brace. A failed open fails the test, but QVERIFY returns only from this helper, so the
// calling test goes on to its next step.
void writeJson(const QString &path, const QJsonObject &json)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
}

// The frames the module received after the first `from`, without their CRC.
QStringList framesSince(const SimProcess &sim, qsizetype from)
{
    QStringList frames;
    const QStringList lines = sim.logLines();
    for (qsizetype i = from; i < lines.size(); ++i)
        frames.append(lines[i].left(lines[i].size() - 6));
    return frames;
}

// The row of `field` in a diff table: "CH2 power-on  2000 (…)  0 (…)  differs".
QString rowOf(const QString &table, const QString &field)
{
    // A row matches only when the field name is followed by two spaces, so "parity" matches the
    // parity row and not a row whose name merely begins with it. If no row matches, the result is
    // an empty string: callers test it with isEmpty(), and endsWith("differs") is false on it.
    for (const QString &line : table.split(QLatin1Char('\n'))) {
        if (line.startsWith(field + QLatin1String("  ")))
            return line;
    }
    return QString();
}

} // namespace

// Each test starts its own simulator on its own port number (3 to 17), so no test sees a module
// that another test has changed. All profiles and reports go in one temporary folder, and each
// test uses its own file names in it.
class TestProfileCommands : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void saveDiffChangeApplyDiff();
    void dryRunSendsNothing_data();
    void dryRunSendsNothing();
    void calibrationAndStationOnlyWhenAsked_data();
    void calibrationAndStationOnlyWhenAsked();
    void ignoredWriteFailsVerification();
    void refusedProfileSendsNothing_data();
    void refusedProfileSendsNothing();
    void restartReachesTheNewLineSettings();
    void lineWithThreeModulesInTurn();
    void lineRecordsAFailAndContinuesNumbering();
    void lineEndsCleanlyOnCtrlC();
    void applyThenDiffAgree_data();
    void applyThenDiffAgree();
    void everySavedWordIsReadAndChecked();
    void lineRefusesBeforeSending_data();
    void lineRefusesBeforeSending();
    void lineNeverRepeatsAStation();
    void lineStopsWhenTheReportIsNotWritten();
    void saveOnAFullDiskKeepsThePreviousProfile();
    void saveNamesAMissingFolder();

private:
    // The folder lives as long as the test object and is removed with it, so files here outlast a
    // single test but not the run.
    QString file(const QString &name) const { return dir.filePath(name); }
    TestEnv env;
    QTemporaryDir dir;
};

void TestProfileCommands::initTestCase()
{
    // Every test writes its profiles into this folder, so a folder that was not created would make
    // every later file step fail.
    QVERIFY(dir.isValid());
}

void TestProfileCommands::saveDiffChangeApplyDiff()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("3")}), qPrintable(sim.errorText()));
    // Each call in this test goes to station 1. The frames logged below therefore all begin with
    // address 01.
    const QString com = QStringLiteral("--port COM3 --station 1 ");
    // Known values in four kinds of field. CH1 power-on is 5 V, CH4 power-on is raw 4000, the CH2
    // trim is -5 and the CH3 output is raw 1000. These are the values the saved profile is checked
    // against below.
    for (const char *set : {"set power-on 1 5V", "set power-on 4 4000raw", "set calibration 2 -5", "set output 3 1000raw"})
        QCOMPARE(ctl(com + QLatin1String(set)).code, 0);

    const QString path = file(QStringLiteral("module.json"));
    // The log length before the save. framesSince then returns only the frames the save sent.
    qsizetype mark = sim.logLines().size();
    const Run save = ctl(com + QStringLiteral("save --with-outputs ") + path);
    QVERIFY2(save.code == 0, qPrintable(describe(save)));
    // One function-03 request per block: the line settings and each kind of channel value.
    QCOMPARE(framesSince(sim, mark), (QStringList{QStringLiteral("01 03 00 1E 00 06"), QStringLiteral("01 03 01 F4 00 04"),
                                                  QStringLiteral("01 03 01 B8 00 04"), QStringLiteral("01 03 01 A4 00 04")}));
    // The profile's header fields: format, version, module identifier, port, tool version, an ISO
    // time and the line settings the module reported.
    const QJsonObject saved = readJson(path);
    QCOMPARE(saved.value(QStringLiteral("format")).toString(), QStringLiteral("kt22-profile"));
    QCOMPARE(saved.value(QStringLiteral("version")).toInt(), 1);
    QCOMPARE(saved.value(QStringLiteral("identifier")).toInt(), 6699);
    QCOMPARE(saved.value(QStringLiteral("port")).toString(), QStringLiteral("COM3"));
    QCOMPARE(saved.value(QStringLiteral("toolVersion")).toString(), QStringLiteral(KT22_VERSION));
    QVERIFY(QDateTime::fromString(saved.value(QStringLiteral("time")).toString(), Qt::ISODate).isValid());
    QCOMPARE(saved.value(QStringLiteral("station")).toInt(), 1);
    QCOMPARE(saved.value(QStringLiteral("baudRate")).toInt(), 9600);
    QCOMPARE(saved.value(QStringLiteral("parity")).toString(), QStringLiteral("none"));
    QCOMPARE(saved.value(QStringLiteral("stopBits")).toInt(), 1);
    const QJsonArray channels = saved.value(QStringLiteral("channels")).toArray();
    QCOMPARE(channels.size(), 4);
    // 5 V is stored as raw 2000 and also given in volts. For CH4, raw 4000 is given as 20 mA.
    QCOMPARE(channels[0][QStringLiteral("powerOn")][QStringLiteral("raw")].toInt(), 2000);
    QCOMPARE(channels[0][QStringLiteral("powerOn")][QStringLiteral("V")].toDouble(), 5.0);
    QCOMPARE(channels[3][QStringLiteral("powerOn")][QStringLiteral("mA")].toDouble(), 20.0);
    // The trim of -5 is kept as the 16-bit word the register holds, 65536 - 5 = 65531, with the
    // signed value next to it.
    QCOMPARE(channels[1][QStringLiteral("calibration")][QStringLiteral("raw")].toInt(), 65531);
    QCOMPARE(channels[1][QStringLiteral("calibration")][QStringLiteral("value")].toInt(), -5);
    QCOMPARE(channels[2][QStringLiteral("output")][QStringLiteral("raw")].toInt(), 1000);

    // Both options widen the comparison to trims and outputs. Without them, diff leaves those
    // fields out, as the plain run below shows.
    const QString both = QStringLiteral("--with-outputs --with-calibration ");
    const Run same = ctl(com + QStringLiteral("diff ") + both + path);
    // Right after a save, a diff with every field compared exits 0 and no row says "differs".
    QVERIFY2(same.code == 0 && !same.out.contains(QLatin1String("differs")), qPrintable(describe(same)));

    // The module changes: a power-on value, a trim, the parity and an output.
    for (const char *set : {"set power-on 1 0raw", "set calibration 2 3", "set parity even", "set output 3 7raw"})
        QCOMPARE(ctl(com + QLatin1String(set)).code, 0);
    // Exit code 6 means at least one compared field differs.
    const Run differs = ctl(com + QStringLiteral("diff ") + both + path);
    QVERIFY2(differs.code == 6, qPrintable(describe(differs)));
    // The row gives the saved raw value with its volts and milliamps, then the module's value,
    // then the verdict. Raw 2000 shows as 5.0000 V and 10.0000 mA, and raw 0 shows as zeros.
    QVERIFY2(rowOf(differs.out, QStringLiteral("CH1 power-on")).contains(QRegularExpression(QStringLiteral("^CH1 power-on +2000 \\(5.0000 V, 10.0000 mA\\) +0 \\(0.0000 V, 0.0000 mA\\) +differs$"))),
             qPrintable(differs.out));
    QVERIFY(rowOf(differs.out, QStringLiteral("CH2 calibration")).endsWith(QLatin1String("differs")));
    QVERIFY(rowOf(differs.out, QStringLiteral("parity")).endsWith(QLatin1String("differs")));
    QVERIFY(rowOf(differs.out, QStringLiteral("CH3 output")).endsWith(QLatin1String("differs")));
    QVERIFY(!rowOf(differs.out, QStringLiteral("CH4 power-on")).contains(QLatin1String("differs")));
    // One line on stderr sums up the result. The four differing fields are CH1 power-on, CH2
    // calibration, parity and CH3 output.
    QVERIFY2(differs.errLines().size() == 1 && differs.err.contains(QLatin1String("in 4 fields")), qPrintable(differs.err));

    // The JSON form names the same fields.
    // Without the options diff compares what apply without them writes, and names the rest.
    const Run plain = ctl(com + QStringLiteral("diff ") + path);
    // Two of the four changes are left once CH2 calibration and CH3 output are not compared. Those
    // two rows are missing from the table, and every channel's output and calibration, together
    // with the station, is listed as not compared.
    QVERIFY2(plain.code == 6 && plain.err.contains(QLatin1String("in 2 fields")), qPrintable(describe(plain)));
    QVERIFY(rowOf(plain.out, QStringLiteral("CH2 calibration")).isEmpty() && rowOf(plain.out, QStringLiteral("CH3 output")).isEmpty());
    QVERIFY2(plain.out.contains(QLatin1String("not compared: CH1 output, CH2 output, CH3 output, CH4 output, CH1 calibration, "
                                              "CH2 calibration, CH3 calibration, CH4 calibration, station")),
             qPrintable(plain.out));

    // The JSON result is the first line of stdout.
    const Run json = ctl(com + QStringLiteral("--json diff ") + both + path);
    QCOMPARE(json.code, 6);
    const QJsonObject table = QJsonDocument::fromJson(json.out.split(QLatin1Char('\n')).first().toUtf8()).object();
    // Collects the fields whose "equal" flag is false, in the order the JSON array lists them.
    // That order puts CH3 output first, unlike the text table.
    QStringList differing;
    for (const QJsonValue &f : table.value(QStringLiteral("fields")).toArray()) {
        if (!f[QStringLiteral("equal")].toBool())
            differing.append(f[QStringLiteral("field")].toString());
    }
    QCOMPARE(differing, (QStringList{QStringLiteral("CH3 output"), QStringLiteral("CH1 power-on"), QStringLiteral("CH2 calibration"),
                                     QStringLiteral("parity")}));

    // Moves the mark so that only the apply's frames are counted.
    mark = sim.logLines().size();
    const Run apply = ctl(com + QStringLiteral("apply --with-outputs --with-calibration ") + path);
    QVERIFY2(apply.code == 0, qPrintable(describe(apply)));
    // Only what differs is written, channel values before the line settings, each block read once
    // before and once after.
    const QStringList frames = framesSince(sim, mark);
    // Drops the function-03 reads and keeps the writes, so their number and order can be checked
    // on their own.
    QStringList writes;
    for (const QString &f : frames) {
        if (!f.startsWith(QLatin1String("01 03 ")))
            writes.append(f);
    }
    // The writes, in order: CH3 output at 0x1A6 (raw 1000 = 03 E8), CH1 power-on at 0x1F4 (2000 =
    // 07 D0) and the CH2 trim at 0x1B9 (-5 = FF FB). Each of these addresses is its channel's
    // offset from the block start that the save read. The parity word at 0x23, last in the
    // line-settings block read from 0x1E, is written last.
    QCOMPARE(writes, (QStringList{QStringLiteral("01 06 01 A6 03 E8"), QStringLiteral("01 06 01 F4 07 D0"),
                                  QStringLiteral("01 06 01 B9 FF FB"), QStringLiteral("01 06 00 23 00 00")}));
    // Twelve frames: four block reads before the writes, four writes, and four block reads after
    // them to verify. A second read of any block would change this count.
    QCOMPARE(frames.size(), 4 + 4 + 4);

    // After the apply, the module matches the profile in every field the widest diff compares.
    const Run after = ctl(com + QStringLiteral("diff ") + both + path);
    QVERIFY2(after.code == 0, qPrintable(describe(after)));
    QVERIFY(sim.stop());
}

void TestProfileCommands::dryRunSendsNothing_data()
{
    QTest::addColumn<QString>("options");
    // Each row of the table lists the frames that the dry run should print, in order.
    QTest::addColumn<QStringList>("frames"); // the frames printed, without their CRC
    // With no options, the four power-on words go out in one function-10 write to 0x1F4 (07 D0 =
    // 2000 for CH1, 0F A0 = 4000 for CH4). Two line-settings writes follow.
    QTest::newRow("plain") << QString() << QStringList{QStringLiteral("01 10 01 F4 00 04 08 07 D0 00 00 00 00 0F A0"),
                                                        QStringLiteral("01 06 00 1F 00 05"), QStringLiteral("01 10 00 22 00 02 04 00 00 00 00")};
    // --with-calibration adds the trim block at 0x1B8, with FF FB (-5) for CH2. --station-to 9
    // adds a write of 9 at 0x1E. The restart frame goes to the new address 09 and carries the
    // guard 0x1234 as 12 34.
    QTest::newRow("calibration, new station, restart")
        << QStringLiteral("--with-calibration --station-to 9 --restart --restart-guard 0x1234")
        << QStringList{QStringLiteral("01 10 01 F4 00 04 08 07 D0 00 00 00 00 0F A0"),
                       QStringLiteral("01 10 01 B8 00 04 08 00 00 FF FB 00 00 00 00"), QStringLiteral("01 06 00 1F 00 05"),
                       QStringLiteral("01 10 00 22 00 02 04 00 00 00 00"), QStringLiteral("01 06 00 1E 00 09"),
                       QStringLiteral("09 06 00 25 12 34")};
}

void TestProfileCommands::dryRunSendsNothing()
{
    QFETCH(QString, options);
    QFETCH(QStringList, frames);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("3")}), qPrintable(sim.errorText()));
    const QString com = QStringLiteral("--port COM3 --station 1 ");
    // These values make the saved profile differ from a module at factory settings, so the dry run
    // has words to print.
    QCOMPARE(ctl(com + QStringLiteral("set power-on 1 2000raw")).code, 0);
    QCOMPARE(ctl(com + QStringLiteral("set power-on 4 4000raw")).code, 0);
    QCOMPARE(ctl(com + QStringLiteral("set calibration 2 -5")).code, 0);
    const QString path = file(QStringLiteral("dry.json"));
    QCOMPARE(ctl(com + QStringLiteral("save --force ") + path).code, 0);
    // Changing CH1 after the save leaves a real difference that an apply would have to write.
    QCOMPARE(ctl(com + QStringLiteral("set power-on 1 0raw")).code, 0);

    const qsizetype mark = sim.logLines().size();
    const Run dry = ctl(com + QStringLiteral("apply --dry-run ") + options + QLatin1Char(' ') + path);
    QVERIFY2(dry.code == 0, qPrintable(describe(dry)));
    QStringList printed;
    for (const QString &line : dry.out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("would send: ")))
            printed.append(line.mid(12).section(QLatin1String("  "), 0, 0).chopped(6));
    }
    QCOMPARE(printed, frames);
    // The next frame the module receives is the one of the next command: the dry run sent nothing.
    QCOMPARE(ctl(com + QStringLiteral("get id")).code, 0);
    QCOMPARE(framesSince(sim, mark), QStringList{QStringLiteral("01 03 00 21 00 01")});
    // CH1 still holds the 0 set after the save, which shows that no write reached it.
    QCOMPARE(ctl(com + QStringLiteral("get power-on 1")).out.trimmed(), QStringLiteral("0"));
    QVERIFY(sim.stop());
}

void TestProfileCommands::calibrationAndStationOnlyWhenAsked_data()
{
    QTest::addColumn<QString>("options");
    // The module's CH1 trim starts at 10. A row that expects 10 therefore expects the trim to be
    // left alone.
    QTest::addColumn<int>("calibration"); // CH1 trim after the apply
    // The profile names station 9. --station-to 12 overrides it, and rows without a station option
    // keep station 1.
    QTest::addColumn<int>("station");     // station address after the apply
    QTest::newRow("neither") << QString() << 10 << 1;
    // --all does not bring in the trim or the station address: they still need their own options.
    QTest::newRow("--all, neither") << QStringLiteral("--all") << 10 << 1;
    QTest::newRow("--with-calibration") << QStringLiteral("--with-calibration") << -3 << 1;
    QTest::newRow("--with-station") << QStringLiteral("--with-station") << 10 << 9;
    QTest::newRow("--station-to") << QStringLiteral("--station-to 12") << 10 << 12;
    QTest::newRow("both") << QStringLiteral("--with-calibration --station-to 12") << -3 << 12;
}

void TestProfileCommands::calibrationAndStationOnlyWhenAsked()
{
    QFETCH(QString, options);
    QFETCH(int, calibration);
    QFETCH(int, station);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("4")}), qPrintable(sim.errorText()));
    // The module's own trim of 10 differs from the profile's -3, so a write of the trim shows in
    // the result.
    QCOMPARE(ctl(QStringLiteral("--port COM4 --station 1 set calibration 1 10")).code, 0);
    // A profile from another unit: its own trim and station address, and a power-on value.
    const QString path = file(QStringLiteral("other.json"));
    QCOMPARE(ctl(QStringLiteral("--port COM4 --station 1 save --force ") + path).code, 0);
    QJsonObject other = readJson(path);
    QJsonArray channels = other.value(QStringLiteral("channels")).toArray();
    QJsonObject ch1 = channels[0].toObject();
    // 65533 is the 16-bit word of -3 (65536 - 3), stored with the signed value as a saved profile
    // does.
    ch1.insert(QStringLiteral("calibration"), QJsonObject{{QStringLiteral("raw"), 65533}, {QStringLiteral("value"), -3}});
    // The power-on object is replaced with a raw value only. Every row then writes 800, and the
    // check below shows that apply takes raw alone.
    ch1.insert(QStringLiteral("powerOn"), QJsonObject{{QStringLiteral("raw"), 800}});
    channels[0] = ch1;
    other.insert(QStringLiteral("channels"), channels);
    other.insert(QStringLiteral("station"), 9);
    writeJson(path, other);

    const qsizetype mark = sim.logLines().size();
    const Run apply = ctl(QStringLiteral("--port COM4 --station 1 apply ") + options + QLatin1Char(' ') + path);
    QVERIFY2(apply.code == 0, qPrintable(describe(apply)));
    bool calibrationWritten = false;
    bool stationWritten = false;
    // Examines each write the apply sent, to see whether it touched the trim block or the station
    // word.
    for (const QString &f : framesSince(sim, mark)) {
        const QStringList bytes = f.split(QLatin1Char(' '));
        // Function-03 frames are reads and cannot change either setting.
        if (bytes[1] == QLatin1String("03"))
            continue;
        // The register address is bytes 2 and 3, high byte first. For "01 06 00 1E 00 09" this
        // gives 0x1E, and the count for function 06 is 1.
        const int reg = bytes[2].toInt(nullptr, 16) * 256 + bytes[3].toInt(nullptr, 16);
        // A function-10 write gives its word count in byte 5, the low byte of its count field. For
        // "01 10 01 B8 00 04 …", reg = 0x1B8 and count = 4.
        const int count = bytes[1] == QLatin1String("10") ? bytes[5].toInt(nullptr, 16) : 1;
        // A write overlaps the four trim registers 0x1B8…0x1BB when it starts at or below the last
        // of them and ends past the first. It overlaps the station word when its range holds 0x1E.
        calibrationWritten = calibrationWritten || (reg <= 0x1BB && reg + count > 0x1B8);
        stationWritten = stationWritten || (reg <= 0x1E && reg + count > 0x1E);
    }
    // Writing the trim or the station must happen exactly when the row expects a changed value.
    QCOMPARE(calibrationWritten, calibration != 10);
    QCOMPARE(stationWritten, station != 1);
    // After an apply that moved the station, the module answers only at its new address, so every
    // read goes there.
    const QString at = QStringLiteral("--port COM4 --station %1 ").arg(station);
    QCOMPARE(ctl(at + QStringLiteral("get calibration 1")).out.trimmed(), QString::number(calibration));
    // The power-on value is written in every row, whatever the options.
    QCOMPARE(ctl(at + QStringLiteral("get power-on 1")).out.trimmed(), QStringLiteral("800"));
    QCOMPARE(ctl(at + QStringLiteral("get station")).out.trimmed(), QString::number(station));
    QVERIFY(sim.stop());
}

void TestProfileCommands::ignoredWriteFailsVerification()
{
    SimProcess sim;
    // The simulator acknowledges writes to 0x01F5, the CH2 power-on register, but keeps the old
    // value there.
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("5"), QStringLiteral("--ignore-writes"), QStringLiteral("0x01F5")}),
             qPrintable(sim.errorText()));
    const QString path = file(QStringLiteral("ignored.json"));
    QCOMPARE(ctl(QStringLiteral("--port COM5 save ") + path).code, 0);
    QJsonObject profile = readJson(path);
    QJsonArray channels = profile.value(QStringLiteral("channels")).toArray();
    // CH1 and CH2 get raw 1000 and 1001, both unlike the module's values, so both are written.
    // Only CH1 keeps its new value.
    for (int c : {0, 1}) {
        QJsonObject ch = channels[c].toObject();
        ch.insert(QStringLiteral("powerOn"), QJsonObject{{QStringLiteral("raw"), 1000 + c}});
        channels[c] = ch;
    }
    profile.insert(QStringLiteral("channels"), channels);
    writeJson(path, profile);

    // Station 0 and a given station: the module acknowledges CH2's write but keeps its value.
    for (const char *station : {"0", "1"}) {
        const Run apply = ctl(QStringLiteral("--port COM5 --station %1 apply ").arg(QLatin1String(station)) + path);
        // Apply reads back what it wrote. Its table names CH2 alone as differing, and its single
        // stderr line counts one written field that reads back different.
        QVERIFY2(apply.code == 6, qPrintable(describe(apply)));
        QVERIFY2(rowOf(apply.out, QStringLiteral("CH2 power-on")).endsWith(QLatin1String("differs")), qPrintable(apply.out));
        QVERIFY(!rowOf(apply.out, QStringLiteral("CH1 power-on")).contains(QLatin1String("differs")));
        QVERIFY2(apply.errLines().size() == 1 && apply.err.contains(QLatin1String("1 written field of the profile")) && apply.err.contains(QLatin1String("reads back different")), qPrintable(apply.err));
    }
    // The module kept its old CH2 value, so a later diff still reports a difference.
    QCOMPARE(ctl(QStringLiteral("--port COM5 diff ") + path).code, 6);
    QVERIFY(sim.stop());
}

void TestProfileCommands::refusedProfileSendsNothing_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("error");
    // Each row puts one value in the profile that must stop the command before anything is sent.
    // The last column is text the single error line must hold.
    QTest::newRow("version 2, diff") << "version" << QJsonValue(2) << "diff" << "profile version 2 is not known";
    QTest::newRow("version 2, apply") << "version" << QJsonValue(2) << "apply" << "profile version 2 is not known";
    QTest::newRow("station 300, apply") << "station" << QJsonValue(300) << "apply --with-station"
                                        << "sets station to 300, which is no station address";
    QTest::newRow("56000, apply") << "baudRate" << QJsonValue(56000) << "apply"
                                  << "sets baud rate to 56000 bit/s, which the PC side cannot use";
    QTest::newRow("baud code of no rate, apply") << "baudCode" << QJsonValue(1) << "apply" << "names no rate of the module";
    QTest::newRow("another format") << "format" << QJsonValue(QStringLiteral("x")) << "apply" << "not a profile";
    // 1.5 stop bits are refused only together with --restart, after which the PC side would have
    // to talk with them.
    QTest::newRow("1.5 stop bits and --restart") << "stopBits" << QJsonValue(1.5) << "apply --restart"
                                                 << "1.5 stop bits, which the PC side cannot use";
}

void TestProfileCommands::refusedProfileSendsNothing()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(QString, command);
    QFETCH(QString, error);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("6")}), qPrintable(sim.errorText()));
    const QString path = file(QStringLiteral("refused.json"));
    // --force lets the save replace a profile that an earlier row left at this path.
    QCOMPARE(ctl(QStringLiteral("--port COM6 save --force ") + path).code, 0);
    QJsonObject profile = readJson(path);
    // The paired code key is removed for the setting being edited, so the edited key is the
    // profile's only form of that setting.
    profile.insert(key, value);
    profile.remove(QStringLiteral("stopCode"));
    if (key == QLatin1String("baudRate"))
        profile.remove(QStringLiteral("baudCode"));
    if (key == QLatin1String("baudCode"))
        profile.remove(QStringLiteral("baudRate"));
    writeJson(path, profile);

    const qsizetype mark = sim.logLines().size();
    const Run r = ctl(QStringLiteral("--port COM6 %1 %2").arg(command, path));
    // Exit code 1 is a refusal. It comes with exactly one line on stderr.
    QVERIFY2(r.code == 1, qPrintable(describe(r)));
    QVERIFY2(r.errLines().size() == 1 && r.err.contains(error), qPrintable(r.err));
    // With no --station, the request goes to address 00, as the logged frame shows. This read is
    // the only frame after the mark, so the refused command sent nothing, not even a read.
    QCOMPARE(ctl(QStringLiteral("--port COM6 get id")).code, 0);
    QCOMPARE(framesSince(sim, mark), QStringList{QStringLiteral("00 03 00 21 00 01")});
    QVERIFY(sim.stop());
}

void TestProfileCommands::restartReachesTheNewLineSettings()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("7")}), qPrintable(sim.errorText()));
    const QString path = file(QStringLiteral("fast.json"));
    QCOMPARE(ctl(QStringLiteral("--port COM7 save ") + path).code, 0);
    QJsonObject profile = readJson(path);
    // 19200 bit/s with even parity, with the matching code keys removed so that these values are
    // the ones applied.
    profile.insert(QStringLiteral("baudRate"), 19200);
    profile.insert(QStringLiteral("parity"), QStringLiteral("even"));
    profile.remove(QStringLiteral("baudCode"));
    profile.remove(QStringLiteral("parityCode"));
    writeJson(path, profile);

    // Without --restart the new settings are stored; the module goes on at 9600 8N1.
    const Run stored = ctl(QStringLiteral("--port COM7 apply ") + path);
    QVERIFY2(stored.code == 0, qPrintable(describe(stored)));
    // A short timeout and no retries: the module still answers at the settings it started with.
    QCOMPARE(ctl(QStringLiteral("--port COM7 --timeout 100 --retries 0 get id")).code, 0);

    const Run restarted = ctl(QStringLiteral("--port COM7 --json apply --restart ") + path);
    QVERIFY2(restarted.code == 0, qPrintable(describe(restarted)));
    // With --json, stdout holds one result object.
    const QJsonObject result = QJsonDocument::fromJson(restarted.out.toUtf8()).object();
    QCOMPARE(result.value(QStringLiteral("restarted")).toBool(), true);
    QCOMPARE(result.value(QStringLiteral("written")).toArray().size(), 0); // stored already
    // The simulator's pseudo-terminal carries no parity bit: its answer at 19200 8E1 proves the rate,
    // not the parity, and apply says so.
    QCOMPARE(result.value(QStringLiteral("parityProven")).toBool(true), false);
    // From here on, each command talks to the module at the settings stored by the first apply.
    QCOMPARE(ctl(QStringLiteral("--port COM7 --baud 19200 --parity even set parity even")).code, 0);
    const Run text = ctl(QStringLiteral("--port COM7 --baud 19200 --parity even apply --restart ") + path);
    // The text form names the port on which parity could not be proven.
    QVERIFY2(text.code == 0 && text.out.contains(QLatin1String("parity not proven: COM7")), qPrintable(describe(text)));
    QCOMPARE(ctl(QStringLiteral("--port COM7 --baud 19200 --parity even diff ") + path).code, 0);
    // Exit code 3 is shown here for a get id at the settings the module no longer uses.
    QCOMPARE(ctl(QStringLiteral("--port COM7 --timeout 100 --retries 0 get id")).code, 3);
    QVERIFY(sim.stop());
}

// A profile for the line: new rate and parity (so each module is restarted), CH2's power-on value.
static void writeLineProfile(const QString &path)
{
    QJsonObject profile = readJson(path);
    profile.insert(QStringLiteral("baudRate"), 19200);
    profile.insert(QStringLiteral("parity"), QStringLiteral("even"));
    profile.remove(QStringLiteral("baudCode"));
    profile.remove(QStringLiteral("parityCode"));
    QJsonArray channels = profile.value(QStringLiteral("channels")).toArray();
    QJsonObject ch2 = channels[1].toObject();
    ch2.insert(QStringLiteral("powerOn"), QJsonObject{{QStringLiteral("raw"), 1234}});
    channels[1] = ch2;
    profile.insert(QStringLiteral("channels"), channels);
    writeJson(path, profile);
}

// Returns an empty list when there is no report. Empty parts are skipped, so a final newline adds
// no row and the size is the heading plus one per module.
static QStringList rowsOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestProfileCommands::lineWithThreeModulesInTurn()
{
    SimProcess sim;
    // --modules-in-turn lets the test put modules on and off the line with SIGUSR1.
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("8"), QStringLiteral("--modules-in-turn")}), qPrintable(sim.errorText()));
    const QString profile = file(QStringLiteral("line.json"));
    QCOMPARE(ctl(QStringLiteral("--port COM8 save ") + profile).code, 0);
    writeLineProfile(profile);
    const QString report = file(QStringLiteral("line.csv"));

    // The line command runs as a QProcess rather than through ctl(), so the test can read its
    // output and signal the simulator while it runs.
    QProcess line;
    line.start(buildPath(KT22CTL_PATH), {QStringLiteral("--port"), QStringLiteral("COM8"), QStringLiteral("line"), QStringLiteral("--profile"),
                                              profile, QStringLiteral("--first-station"), QStringLiteral("20"), QStringLiteral("--report"),
                                              report, QStringLiteral("--count"), QStringLiteral("3")});
    QString out;
    // readAllStandardOutput drains the pipe, so the text is gathered into `out` and counted as a
    // whole. Each call returns how often `text` has appeared so far.
    const auto seen = [&](const QString &text) {
        out += QString::fromUtf8(line.readAllStandardOutput());
        return int(out.count(text));
    };
    for (int module = 1; module <= 3; ++module) {
        // Each verdict is on disk the moment it is printed.
        QTRY_COMPARE_WITH_TIMEOUT(seen(QStringLiteral("PASS: ")), module, 20000);
        // The report holds the heading plus one row for each verdict printed, so the row is
        // written before or with the message.
        QCOMPARE(rowsOf(report).size(), 1 + module);
        // After the third module, --count 3 ends the run, and no signal is needed.
        if (module == 3)
            break;
        QVERIFY(sim.signal(SIGUSR1)); // the module is taken off the line
        QTRY_COMPARE_WITH_TIMEOUT(seen(QStringLiteral("the module is off the line")), module, 20000);
        QVERIFY(sim.signal(SIGUSR1)); // the next one, at factory settings
    }
    // The state is checked first because waitForFinished returns false for a process that has
    // already ended.
    QVERIFY(line.state() == QProcess::NotRunning || line.waitForFinished(20000));
    QVERIFY2(line.exitCode() == 0, qPrintable(out + QString::fromUtf8(line.readAllStandardError())));
    // The output contains a bell character.
    QVERIFY(out.contains(QLatin1Char('\a')));
    const QStringList rows = rowsOf(report);
    // The heading of a new report has eleven columns.
    QCOMPARE(rows.value(0), QStringLiteral("time,port,identifier,station,result,failed,operator,profile,profile_sha256,tool_version,pc"));
    for (int i = 1; i <= 3; ++i) {
        const QStringList cells = rows.value(i).split(QLatin1Char(','));
        QCOMPARE(cells.size(), 11);
        QVERIFY(QDateTime::fromString(cells[0], Qt::ISODate).isValid());
        // --first-station 20 numbers the modules 20, 21 and 22, and their identifiers run 6699,
        // 6700 and 6701. For i = 1: identifier 6699, station 20, PASS, and an empty failed cell.
        QCOMPARE(cells.mid(1, 5), (QStringList{QStringLiteral("COM8"), QString::number(6698 + i), QString::number(19 + i),
                                               QStringLiteral("PASS"), QString()}));
        QCOMPARE(cells[7], QFileInfo(profile).fileName());
        QCOMPARE(cells[8].size(), 64); // the profile's SHA-256
    }
    // The last module has its station address and the profile's line settings.
    const QString last = QStringLiteral("--port COM8 --baud 19200 --parity even --station 22 ");
    // The profile's station field is unlike 22, so the diff with --with-station differs in the
    // station alone. --station-to 22 makes the diff agree.
    QCOMPARE(ctl(last + QStringLiteral("diff --with-station ") + profile).code, 6); // station only
    QCOMPARE(ctl(last + QStringLiteral("diff --station-to 22 ") + profile).code, 0);
    QCOMPARE(ctl(QStringLiteral("--port COM8 --baud 19200 --parity even --station 22 get power-on 2")).out.trimmed(), QStringLiteral("1234"));
    QVERIFY(sim.stop());
}

void TestProfileCommands::lineRecordsAFailAndContinuesNumbering()
{
    SimProcess sim;
    // The ignored CH2 power-on write makes the module fail verification.
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("9"), QStringLiteral("--ignore-writes"), QStringLiteral("0x01F5")}),
             qPrintable(sim.errorText()));
    const QString profile = file(QStringLiteral("fail.json"));
    QCOMPARE(ctl(QStringLiteral("--port COM9 save ") + profile).code, 0);
    writeLineProfile(profile);
    const QString report = file(QStringLiteral("fail.csv"));
    QFile existing(report);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    // An existing report with a six-column heading and one row at station 41. The run appends to
    // it and numbers the new module 42.
    existing.write("time,port,identifier,station,result,failed\n2026-01-01T00:00:00Z,COM9,6699,41,PASS,\n");
    existing.close();

    const Run r = ctl(QStringLiteral("--port COM9 line --profile %1 --report %2 --count 1").arg(profile, report));
    // The run ends with code 6 because a module failed. The FAIL line names the field that did not
    // verify.
    QVERIFY2(r.code == 6, qPrintable(describe(r)));
    QVERIFY2(r.out.contains(QLatin1String("FAIL: module 6699 (station 42): CH2 power-on")), qPrintable(r.out));
    const QStringList rows = rowsOf(report);
    QCOMPARE(rows.size(), 3);
    // Row 3 is the new one. Dropping the time cell leaves port, identifier, station, FAIL and the
    // failed field.
    QCOMPARE(rows[2].section(QLatin1Char(','), 1), QStringLiteral("COM9,6699,42,FAIL,CH2 power-on"));
    QVERIFY(sim.stop());
}

void TestProfileCommands::lineEndsCleanlyOnCtrlC()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("10"), QStringLiteral("--modules-in-turn")}), qPrintable(sim.errorText()));
    const QString profile = file(QStringLiteral("ctrlc.json"));
    QCOMPARE(ctl(QStringLiteral("--port COM10 save ") + profile).code, 0);
    writeLineProfile(profile);
    const QString report = file(QStringLiteral("ctrlc.csv"));

    QProcess line;
    // A short timeout makes the tool poll for the next module often, so the wait on the log below
    // ends quickly.
    line.start(buildPath(KT22CTL_PATH), {QStringLiteral("--port"), QStringLiteral("COM10"), QStringLiteral("--timeout"), QStringLiteral("100"),
                                              QStringLiteral("line"), QStringLiteral("--profile"), profile, QStringLiteral("--report"), report});
    QString out;
    const auto seen = [&](const QString &text) {
        out += QString::fromUtf8(line.readAllStandardOutput());
        return int(out.count(text));
    };
    // One module passes; the operator takes it off and ends the run while the tool waits for the next.
    QTRY_COMPARE_WITH_TIMEOUT(seen(QStringLiteral("PASS: ")), 1, 20000);
    QVERIFY(sim.signal(SIGUSR1));
    QTRY_COMPARE_WITH_TIMEOUT(seen(QStringLiteral("the module is off the line")), 1, 20000);
    // Growth of the log after this point shows that the tool has started asking for the next
    // module. The interrupt is sent while it waits.
    const qsizetype probes = sim.logLines().size();
    QTRY_VERIFY_WITH_TIMEOUT(sim.logLines().size() > probes, 20000); // it asks for the next module
    ::kill(pid_t(line.processId()), SIGINT);
    QVERIFY(line.state() == QProcess::NotRunning || line.waitForFinished(20000));
    // SIGINT ends the run normally with code 0, and a summary is printed for the modules done so
    // far.
    QCOMPARE(line.exitStatus(), QProcess::NormalExit);
    QCOMPARE(line.exitCode(), 0);
    QVERIFY2(seen(QStringLiteral("1 module, 0 failed")) == 1, qPrintable(out));
    const QStringList rows = rowsOf(report);
    QCOMPARE(rows.size(), 2);
    // The single row holds station 1 and PASS, followed by an empty failed cell.
    QVERIFY2(rows[1].contains(QLatin1String(",1,PASS,,")), qPrintable(rows[1]));
    QVERIFY(sim.stop());
}

void TestProfileCommands::applyThenDiffAgree_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("station");        // where the module answers after the apply
    QTest::addColumn<QString>("applyOnly");  // options of apply that diff does not take
    // Twelve rows: three station choices, times calibration on or off, times outputs on or off.
    // The trailing spaces are trimmed from the joined options.
    for (const char *station : {"", "--with-station ", "--station-to 12 "}) {
        for (const char *calibration : {"", "--with-calibration "}) {
            for (const char *outputs : {"", "--with-outputs "}) {
                const QString options = (QLatin1String(station) + QLatin1String(calibration) + QLatin1String(outputs)).trimmed();
                // The module ends up at station 1 when no station option is given, at the
                // profile's 9 with --with-station, and at 12 with --station-to 12.
                const int at = QLatin1String(station).isEmpty() ? 1 : QLatin1String(station).startsWith(QLatin1String("--with")) ? 9 : 12;
                QTest::addRow("%s", options.isEmpty() ? "no options" : qPrintable(options)) << options << at << QString();
            }
        }
    }
    // The restart sets the outputs to their power-on values; apply sets them again.
    QTest::newRow("--with-outputs --restart") << QStringLiteral("--with-outputs") << 1 << QStringLiteral("--restart");
    QTest::newRow("--station-to 12 --with-calibration --with-outputs --restart")
        << QStringLiteral("--station-to 12 --with-calibration --with-outputs") << 12 << QStringLiteral("--restart");
}

void TestProfileCommands::applyThenDiffAgree()
{
    QFETCH(QString, options);
    QFETCH(int, station);
    QFETCH(QString, applyOnly);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("11")}), qPrintable(sim.errorText()));
    const QString com = QStringLiteral("--port COM11 --station 1 ");
    const QString path = file(QStringLiteral("agree.json"));
    // --with-outputs saves the output values too, so the profile has output fields to apply.
    QCOMPARE(ctl(com + QStringLiteral("save --force --with-outputs ") + path).code, 0);
    // The profile differs from the module in every kind of field: power-on, trim, output, station.
    QJsonObject profile = readJson(path);
    QJsonArray channels = profile.value(QStringLiteral("channels")).toArray();
    QJsonObject ch2 = channels[1].toObject();
    ch2.insert(QStringLiteral("powerOn"), QJsonObject{{QStringLiteral("raw"), 1234}});
    ch2.insert(QStringLiteral("calibration"), QJsonObject{{QStringLiteral("raw"), 7}});
    ch2.insert(QStringLiteral("output"), QJsonObject{{QStringLiteral("raw"), 2222}});
    channels[1] = ch2;
    profile.insert(QStringLiteral("channels"), channels);
    profile.insert(QStringLiteral("station"), 9);
    writeJson(path, profile);
    // The module's own trim, which a profile from another unit must not overwrite unless asked.
    QCOMPARE(ctl(com + QStringLiteral("write 0x1B8 -300")).code, 0);

    // Each row's options leave at least one field different, so the diff exits 6 and prints its
    // hint.
    const Run before = ctl(com + QStringLiteral("diff ") + options + QLatin1Char(' ') + path);
    QVERIFY2(before.code == 6, qPrintable(describe(before)));
    // The diff's hint is the apply that writes what it compared: followed as printed, it works.
    const QString hint = before.err.section(QStringLiteral("; '"), 1).section(QStringLiteral("' writes"), 0, 0);
    // The hint repeats the port, the station and the profile path, and below, every option the
    // diff was given.
    QVERIFY2(hint.startsWith(QLatin1String("kt22ctl --port COM11 --station 1 apply ") + path), qPrintable(before.err));
    for (const QString &option : options.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        QVERIFY2(hint.split(QLatin1Char(' ')).contains(option), qPrintable(hint));
    // The hint is run as printed, without the program name that ctl() adds, plus any option that
    // only apply takes.
    const Run apply = ctl(hint.mid(QStringLiteral("kt22ctl ").size()) + QLatin1Char(' ') + applyOnly);
    QVERIFY2(apply.code == 0, qPrintable(describe(apply)));
    const QString at = QStringLiteral("--port COM11 --station %1 ").arg(station);
    const Run diff = ctl(at + QStringLiteral("diff ") + options + QLatin1Char(' ') + path);
    QVERIFY2(diff.code == 0, qPrintable(describe(diff)));
    // What was left alone is named, not compared.
    const QString notCompared = diff.out.section(QStringLiteral("not compared: "), 1).section(QLatin1Char('\n'), 0, 0);
    QCOMPARE(notCompared.contains(QLatin1String("CH1 calibration")), !options.contains(QLatin1String("--with-calibration")));
    QCOMPARE(notCompared.contains(QLatin1String("CH2 output")), !options.contains(QLatin1String("--with-outputs")));
    // The station is listed as not compared only when no station option moved the module off
    // station 1.
    QCOMPARE(notCompared.contains(QLatin1String("station")), station == 1);
    // The CH1 trim becomes the profile's 0 only when calibration was applied. Otherwise the module
    // keeps its own -300.
    QCOMPARE(ctl(at + QStringLiteral("get calibration 1")).out.trimmed(),
             options.contains(QLatin1String("--with-calibration")) ? QStringLiteral("0") : QStringLiteral("-300"));
    QVERIFY(sim.stop());
}

void TestProfileCommands::everySavedWordIsReadAndChecked()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("12")}), qPrintable(sim.errorText()));
    const QString com = QStringLiteral("--port COM12 --station 1 ");
    const QString path = file(QStringLiteral("words.json"));
    // Words the register holds that no person could type: a trim of -300, then a power-on value
    // above full scale. Saved, read back and compared; written only with the option a person
    // needs to type them, else refused with nothing sent.
    const struct
    {
        const char *write;
        const char *field;
        const char *refusal;
    } cases[] = {{"write 0x1B8 -300", "CH1 calibration", "sets CH1 calibration to trim -300, outside -128 … 127"},
                 {"write 0x1F5 5000", "CH2 power-on", "sets CH2 power-on to raw 5000, above full scale (4000)"}};
    for (const auto &c : cases) {
        // The module keeps the first case's trim, so the second save holds both unusual words.
        QCOMPARE(ctl(com + QLatin1String(c.write)).code, 0);
        QCOMPARE(ctl(com + QStringLiteral("save --force ") + path).code, 0);
        const Run diff = ctl(com + QStringLiteral("diff --with-calibration ") + path);
        // Such a word is saved, read back and compared equal, and its row is in the table.
        QVERIFY2(diff.code == 0, qPrintable(describe(diff)));
        QVERIFY(!rowOf(diff.out, QLatin1String(c.field)).isEmpty());

        const qsizetype mark = sim.logLines().size();
        // Apply with every option except --allow-over-range. It must stop with one error line that
        // names the word and that option.
        const Run refused = ctl(com + QStringLiteral("apply --all --with-calibration ") + path);
        QVERIFY2(refused.code == 1, qPrintable(describe(refused)));
        QVERIFY2(refused.errLines().size() == 1 && refused.err.contains(QString::fromUtf8(c.refusal))
                     && refused.err.contains(QLatin1String("--allow-over-range")),
                 qPrintable(refused.err));
        // The log has not grown: no frame, not even a read, reached the module.
        QCOMPARE(sim.logLines().size(), mark);
    }
    // The profile on disk now holds both the trim of -300 and the raw 5000. With the option the
    // apply goes through, and both words stay in the module.
    const Run allowed = ctl(com + QStringLiteral("apply --all --with-calibration --allow-over-range ") + path);
    QVERIFY2(allowed.code == 0, qPrintable(describe(allowed)));
    QCOMPARE(ctl(com + QStringLiteral("get calibration 1")).out.trimmed(), QStringLiteral("-300"));
    QCOMPARE(ctl(com + QStringLiteral("get power-on 2")).out.trimmed(), QStringLiteral("5000"));
    QVERIFY(sim.stop());
}

void TestProfileCommands::lineRefusesBeforeSending_data()
{
    QTest::addColumn<QByteArray>("report"); // the report's bytes before the run
    QTest::addColumn<bool>("unreachable");  // the profile sets 1.5 stop bits
    QTest::addColumn<QString>("error");
    const QByteArray head = "time,port,identifier,station,result,failed\n";
    const QByteArray row = "2026-01-01T00:00:00Z,COM13,6699,41,PASS,\n";
    QTest::newRow("row cut off by a full disk") << head + row + "2026-01-01T00:01:00Z,COM13,6699,1" << false
                                                << "the last row (line 3) is cut off";
    QTest::newRow("no final end of line") << head + row.chopped(1) << false << "is cut off: it has no end of line";
    // A row with five fields, where the heading has six.
    QTest::newRow("wrong field count") << head + row + "2026-01-01T00:01:00Z,COM13,6700,42,PASS\n" << false
                                       << "has 5 fields, not 6";
    // A file whose first line is not the report heading.
    QTest::newRow("not a report") << QByteArray("{\"format\":\"kt22-profile\"}\n") << false << "is not the heading";
    // The report is valid here, and only the profile's stop bits make the run refuse.
    QTest::newRow("1.5 stop bits") << head + row << true << "sets 1.5 stop bits, which the PC side cannot use after the restart";
}

void TestProfileCommands::lineRefusesBeforeSending()
{
    QFETCH(QByteArray, report);
    QFETCH(bool, unreachable);
    QFETCH(QString, error);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("13")}), qPrintable(sim.errorText()));
    const QString profile = file(QStringLiteral("refuse.json"));
    QCOMPARE(ctl(QStringLiteral("--port COM13 save --force ") + profile).code, 0);
    if (unreachable) {
        QJsonObject json = readJson(profile);
        json.insert(QStringLiteral("stopBits"), 1.5);
        // The stop code is removed, so the 1.5 stop bits are the only form of the setting.
        json.remove(QStringLiteral("stopCode"));
        writeJson(profile, json);
    }
    const QString path = file(QStringLiteral("refuse.csv"));
    QFile csv(path);
    // Truncates so that the report holds exactly this row's bytes, even though a file from an
    // earlier row is still here.
    QVERIFY(csv.open(QIODevice::WriteOnly | QIODevice::Truncate));
    csv.write(report);
    csv.close();

    const qsizetype mark = sim.logLines().size();
    const Run r = ctl(QStringLiteral("--port COM13 --timeout 100 line --count 1 --profile %1 --report %2").arg(profile, path));
    QVERIFY2(r.code == 1, qPrintable(describe(r)));
    QVERIFY2(r.errLines().size() == 1 && r.err.contains(error), qPrintable(r.err));
    // A refused run prints no verdict, sends no frame and leaves the report byte for byte as it
    // was.
    QVERIFY(!r.out.contains(QLatin1String("PASS")));
    QCOMPARE(sim.logLines().size(), mark);
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), report);
    // --allow-unreachable lets the setting through, as it does for set stop.
    if (unreachable) {
        // This checks only that the stop-bits refusal is gone. The rest of the run's result is not
        // checked.
        const Run allowed = ctl(QStringLiteral("--port COM13 --timeout 100 line --count 1 --allow-unreachable --profile %1 --report %2")
                                    .arg(profile, path));
        QVERIFY2(!allowed.err.contains(error), qPrintable(describe(allowed)));
    }
    QVERIFY(sim.stop());
}

void TestProfileCommands::lineNeverRepeatsAStation()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("14")}), qPrintable(sim.errorText()));
    const QString profile = file(QStringLiteral("repeat.json"));
    QCOMPARE(ctl(QStringLiteral("--port COM14 save ") + profile).code, 0);
    writeLineProfile(profile);
    // A report continued after a restart of the numbering: the last row's next station is used.
    const QString report = file(QStringLiteral("repeat.csv"));
    QFile existing(report);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    // Three rows at stations 42, 43 and 41. The row at 43 is a FAIL. The last row holds 41.
    existing.write("time,port,identifier,station,result,failed\n2026-01-01T00:00:00Z,COM14,6690,42,PASS,\n"
                   "2026-01-01T00:00:00Z,COM14,6691,43,FAIL,CH2 power-on\n2026-01-01T00:00:00Z,COM14,6692,41,PASS,\n");
    existing.close();
    const Run r = ctl(QStringLiteral("--port COM14 line --profile %1 --report %2 --count 1").arg(profile, report));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    // The new module gets station 44, one above the highest station in the report (43), not 42
    // after the last row's 41. A failed module's station counts as used.
    QVERIFY2(r.out.contains(QLatin1String("PASS: module 6699 is station 44")), qPrintable(r.out));
    QCOMPARE(rowsOf(report).last().section(QLatin1Char(','), 1), QStringLiteral("COM14,6699,44,PASS,"));
    QVERIFY(sim.stop());
}

void TestProfileCommands::lineStopsWhenTheReportIsNotWritten()
{
    SmallDisk disk;
    SMALLDISK_OR_SKIP(disk);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("15"), QStringLiteral("--modules-in-turn")}), qPrintable(sim.errorText()));
    const QString profile = file(QStringLiteral("full.json"));
    QCOMPARE(ctl(QStringLiteral("--port COM15 save ") + profile).code, 0);
    writeLineProfile(profile);
    // A report that ends a few bytes before a page of the disk ends; then the disk fills up, so the
    // next row is cut off where the page ends.
    const QString report = disk.filePath(QStringLiteral("line.csv"));
    QByteArray bytes = "time,port,identifier,station,result,failed\n2026-01-01T00:00:00Z,COM15,6690,41,FAIL,";
    // The padding makes the file exactly 4090 bytes: the text, then 4090 - size - 1 'x's, then the
    // newline.
    bytes += QByteArray(4090 - bytes.size() - 1, 'x') + '\n';
    QFile existing(report);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    QCOMPARE(existing.write(bytes), qint64(bytes.size()));
    existing.close();
    // The disk is full before the run, so the next row appended to the report cannot be written
    // whole.
    QVERIFY(disk.fill());

    const Run r = ctl(QStringLiteral("--port COM15 line --profile %1 --report %2 --count 2").arg(profile, report));
    // Exit code 8 means the report could not be written. The module is counted as failed: FAIL is
    // printed instead of PASS.
    QVERIFY2(r.code == 8, qPrintable(describe(r)));
    QVERIFY2(!r.out.contains(QLatin1String("PASS")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QLatin1String("FAIL: module 6699 (station 42): could not write the report: ")), qPrintable(r.out));
    QVERIFY2(r.errLines().size() == 1 && r.err.contains(QLatin1String("could not write the report")), qPrintable(r.err));
    // The run stopped: it did not go on to wait for the next module.
    QVERIFY(!r.out.contains(QLatin1String("take the module off the line")));

    // The next run does not go on from the cut row, and sends nothing.
    QVERIFY(disk.makeRoom());
    const qsizetype mark = sim.logLines().size();
    const Run next = ctl(QStringLiteral("--port COM15 line --profile %1 --report %2 --count 1").arg(profile, report));
    QVERIFY2(next.code == 1 && next.err.contains(QLatin1String("cut off")), qPrintable(describe(next)));
    QCOMPARE(sim.logLines().size(), mark);
    QVERIFY(sim.stop());
}

void TestProfileCommands::saveOnAFullDiskKeepsThePreviousProfile()
{
    SmallDisk disk;
    SMALLDISK_OR_SKIP(disk);
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("16")}), qPrintable(sim.errorText()));
    const QString path = disk.filePath(QStringLiteral("module.json"));
    QCOMPARE(ctl(QStringLiteral("--port COM16 save ") + path).code, 0);
    QFile previous(path);
    QVERIFY(previous.open(QIODevice::ReadOnly));
    const QByteArray before = previous.readAll();
    previous.close();
    // More than 100 bytes shows that the first save wrote a real profile, so the comparisons below
    // are not between two empty files.
    QVERIFY(before.size() > 100);

    QVERIFY(disk.fill());
    // The changed power-on value means that a save going through would write different bytes.
    QCOMPARE(ctl(QStringLiteral("--port COM16 --station 1 set power-on 1 5V")).code, 0);
    const Run r = ctl(QStringLiteral("--port COM16 save --force ") + path);
    // Exit code 8 with one error line, and no "saved" message.
    QVERIFY2(r.code == 8, qPrintable(describe(r)));
    QVERIFY2(!r.out.contains(QLatin1String("saved")), qPrintable(r.out));
    QVERIFY2(r.errLines().size() == 1 && r.err.contains(QLatin1String("cannot write the profile")), qPrintable(r.err));
    QVERIFY(previous.open(QIODevice::ReadOnly));
    // The profile at the path, and the .bak next to it, both hold the bytes of the first save.
    QCOMPARE(previous.readAll(), before);
    QFile backup(path + QStringLiteral(".bak"));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), before);
    // No temporary file is left behind.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList{QStringLiteral(".fill"), QStringLiteral("module.json"), QStringLiteral("module.json.bak")}));
    QVERIFY(sim.stop());
}

void TestProfileCommands::saveNamesAMissingFolder()
{
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("17")}), qPrintable(sim.errorText()));
    const QString folder = file(QStringLiteral("not-made"));
    // Saving into a folder that does not exist fails with code 8. The error names the folder and
    // gives the mkdir -p command for it, and it says nothing about free space.
    const Run r = ctl(QStringLiteral("--port COM17 save ") + folder + QStringLiteral("/line.json"));
    QVERIFY2(r.code == 8, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(QStringLiteral("the folder %1 does not exist").arg(folder)), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("mkdir -p %1").arg(folder)), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QLatin1String("free space")), qPrintable(r.err));
    // The save does not create the folder.
    QVERIFY(!QFileInfo::exists(folder));
    // A file where the folder should be.
    QFile plain(file(QStringLiteral("plain")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A path through a plain file fails with code 8 too, and the error says the file is not a
    // folder.
    const Run f = ctl(QStringLiteral("--port COM17 save ") + plain.fileName() + QStringLiteral("/line.json"));
    QVERIFY2(f.code == 8, qPrintable(describe(f)));
    QVERIFY2(f.err.contains(QStringLiteral("%1 is not a folder").arg(plain.fileName())), qPrintable(f.err));
    QVERIFY(sim.stop());
}

KT22_TEST_GUILESS_MAIN(TestProfileCommands)
#include "tst_profilecommands.moc"
