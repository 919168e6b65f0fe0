// kt22ctl end to end: the program as a child process against kt22-sim on pseudo-terminals linked as
// COM ports in an isolated ports folder. Every command, the JSON form, every exit code (the
// simulator's fault options give silence and broken CRCs), and values crossing between kt22ctl and
// the window's own analog-output panel.

#include "../panels/tst_analogoutputs_form.h"
#include "buildpath.h"
#include "ctl.h"
#include "recordingmessagesink.h"
#include "ctlrun.h"
#include "portholder.h"
#include "simprocess.h"
#include "testenv.h"
#include "testmain.h"

#include "settings/toolsettings.h"
#include "kt22version.h"
#include "panels/analogoutputs.h"
#include "panels/monitor.h"
#include "panels/stationbox.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QDir>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

namespace {

using Run = CtlRun;

// Splits a command line on spaces and drops empty pieces. An empty string therefore gives no
// arguments at all, which is what the "no command" row relies on, and doubled spaces do no harm.
// No argument built this way can hold a space, so tests with odd paths or control characters pass
// a ready QStringList instead.
QStringList args(const QString &line)
{
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Any parse error, or a document that is an array or a scalar, gives an empty object. Callers then
// test isEmpty() or find every field missing.
QJsonObject jsonLine(const QString &line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    return error.error == QJsonParseError::NoError && doc.isObject() ? doc.object() : QJsonObject();
}

// A failed run says in exactly one line on stderr what went wrong and what to try.
bool oneErrorLine(const Run &r)
{
    // Both parts are required: the "kt22ctl: " prefix, and a ';' between what went wrong and the
    // hint. A second stderr line, such as a warning printed before the error, fails the check.
    const QStringList lines = r.errLines();
    return lines.size() == 1 && lines.first().startsWith(QLatin1String("kt22ctl: ")) && lines.first().contains(QLatin1Char(';'));
}

} // namespace

// Each slot runs kt22ctl as a child process through ctl() and checks its exit code, stdout and
// stderr, and often the frames the simulator logged. Only frames logged after a count taken before
// the run are counted, so frames from earlier runs are ignored. The main simulator on COM3 lives
// for the whole class, and several tests change its settings and then set them back, so later
// tests depend on that.
class TestKt22ctl : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void setThenGet_data();
    void setThenGet();
    void info();
    void json_data();
    void json();
    void rawRegisters();
    void trace_data();
    void trace();
    void usageErrorSendsNothing_data();
    void usageErrorSendsNothing();
    void portNotOpened_data();
    void portNotOpened();
    void noReply();
    void badReply();
    void retryRecoversFromABadCrc();
    void exceptionReply_data();
    void exceptionReply();
    void replyInTwoParts();
    void resetRestartAndNewStation();
    void guardValueFromTheSettings();
    void ports();
    void onlyTheUsersLines();
    void scanFindsEveryModule();
    void scanFindsNothing();
    void scanWithLateAnswers_data();
    void scanWithLateAnswers();
    void help_data();
    void help();
    void version();
    void lateReplies_data();
    void lateReplies();
    void broadcastWrite_data();
    void broadcastWrite();
    void controlCharactersAreEscaped_data();
    void controlCharactersAreEscaped();
    void oneJsonSchema();
    void valueSetHereIsShownByTheWindow();
    void valueSetByTheWindowIsReadHere();

private:
    // Prefix for commands aimed at the main simulator at station 1. The trailing space lets a
    // command be appended and still be split into separate arguments by args().
    QString com() const { return QStringLiteral("--port COM%1 --station 1 ").arg(MainPort); }
    // The window's analog-output panel on its own port object, opened on COM`port` for one exchange.
    struct Window;

    // The COM number asked for in initTestCase and named in the expected outputs. Tests that need
    // a faulty or differently configured module start their own simulator on other numbers.
    static constexpr int MainPort = 3;
    // Supplies the ports folder, the console list and the system root that the port and console
    // tests write into.
    TestEnv env;
    // Started once in initTestCase and stopped in cleanupTestCase; its log is shared by every test
    // that uses com().
    SimProcess sim;
};

void TestKt22ctl::initTestCase()
{
    // A failed start fails the whole class, with the simulator's own error text. The comPort check
    // makes sure the link really got number 3, since every com() command and every expected output
    // names COM3.
    QVERIFY2(sim.start({QStringLiteral("--port"), QString::number(MainPort)}), qPrintable(sim.errorText()));
    QCOMPARE(sim.comPort(), MainPort);
}

void TestKt22ctl::cleanupTestCase()
{
    // stop() must report success, so a simulator that does not end is reported as a test failure.
    QVERIFY(sim.stop());
}

// Each row sets a value, checks the exact frame the module received and the confirmation text,
// then reads the value back with a separate get. Raw steps are 2.5 mV each (1 raw = 0.0025 V, 2000
// raw = 5 V) and 200 per mA (2000 raw = 10 mA).
void TestKt22ctl::setThenGet_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("frame"); // what the module receives, without CRC
    QTest::addColumn<QString>("setOutput");
    QTest::addColumn<QString>("get");
    QTest::addColumn<QString>("value");

    // The window's example: station 01, CH2, 5 V goes out as 01 06 01 A5 07 D0.
    QTest::newRow("output in volts") << "set output 2 5V" << "01 06 01 A5 07 D0" << "CH2 output set to 5.0000 V (raw 2000) (confirmed by read-back)"
                                     << "get output 2 --unit V" << "5.0000";
    // 5 V / 0.0025 V = 2000 = 0x07D0, the last two bytes of the frame. CH2 is register 0x01A5 and
    // the "one raw step" row puts CH4 at 0x01A7, so the outputs sit one register per channel.
    QTest::newRow("same output raw") << "set output 2 5V" << "01 06 01 A5 07 D0" << "CH2 output set to 5.0000 V (raw 2000) (confirmed by read-back)"
                                     << "get output 2" << "2000";
    QTest::newRow("same output in mA") << "set output 2 --unit V 5" << "01 06 01 A5 07 D0"
                                       << "CH2 output set to 5.0000 V (raw 2000) (confirmed by read-back)" << "get output 2 --unit mA" << "10.0000";
    // The unit may follow the number directly, as in "1raw". Read back in volts, one step is 1 ×
    // 0.0025 = 0.0025.
    QTest::newRow("one raw step") << "set output 4 1raw" << "01 06 01 A7 00 01" << "CH4 output set to 1 (raw 1) (confirmed by read-back)"
                                  << "get output CH4 --unit V" << "0.0025";
    // 12 mA × 200 = 2400 = 0x0960, written to 0x01F6 for CH3's power-on value.
    QTest::newRow("power-on in mA") << "set power-on 3 12mA" << "01 06 01 F6 09 60"
                                    << "CH3 power-on value set to 12.0000 mA (raw 2400) (confirmed by read-back)" << "get power-on 3 --unit mA"
                                    << "12.0000";
    // Calibration is a signed 16-bit word with no unit: -5 goes out as 0xFFFB (65536 − 5), and 126
    // as 0x007E. The confirmation text has no raw part.
    QTest::newRow("calibration") << "set calibration 1 -5" << "01 06 01 B8 FF FB" << "CH1 calibration set to -5 (confirmed by read-back)"
                                 << "get calibration 1" << "-5";
    QTest::newRow("calibration 126") << "set calibration 2 126" << "01 06 01 B9 00 7E"
                                     << "CH2 calibration set to 126 (confirmed by read-back)" << "get calibration 2" << "126";
    // The baud rate goes out as a code, not as bits per second: 19200 is code 6 and 9600 is code
    // 5, in register 0x001F. The "back" row restores the default that later rows and tests expect.
    QTest::newRow("baud") << "set baud 19200" << "01 06 00 1F 00 06" << "baud rate set to 19200 (confirmed by read-back)" << "get baud" << "19200";
    QTest::newRow("baud back") << "set baud 9600" << "01 06 00 1F 00 05" << "baud rate set to 9600 (confirmed by read-back)" << "get baud" << "9600";
    // Parity is written to register 0x0023 as a code: none is 0 and even is 2. The second row
    // restores none.
    QTest::newRow("parity") << "set parity even" << "01 06 00 23 00 02" << "parity set to even (confirmed by read-back)" << "get parity" << "even";
    QTest::newRow("parity back") << "set parity none" << "01 06 00 23 00 00" << "parity set to none (confirmed by read-back)" << "get parity" << "none";
    // 1.5 stop bits is code 1 in register 0x0022 and is refused without --allow-unreachable (see
    // usageErrorSendsNothing). The next row sets it back to 1, which is code 0.
    QTest::newRow("stop bits, asked for") << "set stop 1.5 --allow-unreachable" << "01 06 00 22 00 01" << "stop bits set to 1.5 (confirmed by read-back)" << "get stop" << "1.5";
    QTest::newRow("stop bits back") << "set stop 1" << "01 06 00 22 00 00" << "stop bits set to 1 (confirmed by read-back)" << "get stop" << "1";
}

void TestKt22ctl::setThenGet()
{
    QFETCH(QString, set);
    QFETCH(QString, frame);
    QFETCH(QString, setOutput);
    QFETCH(QString, get);
    QFETCH(QString, value);

    // Frames logged so far; only those after this index belong to this run.
    const int before = int(sim.logLines().size());
    const Run s = ctl(args(com() + set));
    QVERIFY2(s.code == 0, qPrintable(describe(s)));
    QCOMPARE(s.out, setOutput + QLatin1Char('\n'));
    QVERIFY(s.err.isEmpty());
    // The identifier of the module that the run's record names, the write, then the read-back of
    // its register.
    const QStringList sent = sim.logLines().mid(before);
    QCOMPARE(sent.size(), 3);
    // frame.left(3) is the station byte with its space, "01 ". The first frame must read one word
    // from 0x0021 at that station, and the trailing space leaves only the CRC after it.
    QVERIFY2(sent.first().startsWith(frame.left(3) + QStringLiteral("03 00 21 00 01 ")), qPrintable(sent.first()));
    QVERIFY2(sent.at(1).startsWith(frame + QLatin1Char(' ')), qPrintable(sent.at(1)));
    // frame.mid(6, 6) skips the station and function ("01 06 ") and takes the register address
    // with its space, e.g. "01 A5 " for CH2. So the read-back must ask for exactly one word from
    // the register just written.
    QVERIFY2(sent.last().startsWith(frame.left(3) + QStringLiteral("03 ") + frame.mid(6, 6) + QStringLiteral("00 01 ")),
             qPrintable(sent.last()));

    // The get is a separate process, so the value it prints comes from the module, not from
    // anything the set run kept.
    const Run g = ctl(args(com() + get));
    QVERIFY2(g.code == 0, qPrintable(describe(g)));
    QCOMPARE(g.out, value + QLatin1Char('\n'));
}

void TestKt22ctl::info()
{
    // Station 0 (the default) reaches whichever module is on the line.
    const qsizetype framesBefore = sim.logLines().size();
    // No --station is given, so the default station 0 is used. The module still reports station 1,
    // and the last output line tells the two apart.
    const Run r = ctl(args(QStringLiteral("--port COM%1 info").arg(MainPort)));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    // The last line says which station answered, at which settings.
    QCOMPARE(r.out, QStringLiteral("identifier: 6699\nstation: 1\nbaud rate: 9600\nparity: none\nstop bits: 1\n"
                                   "answered: station 1 at 9600 8N1 on COM%1 (%2), asked at station 0\n")
                        .arg(MainPort)
                        .arg(sim.devicePath()));
    // One request: the block from the station address to the parity, the identifier among them.
    const QStringList frames = sim.logLines().mid(framesBefore);
    QCOMPARE(frames.size(), 1);
    // The six words from 0x001E are: station (0x001E), baud code (0x001F), the temperature word
    // (0x0020), identifier (0x0021), stop code (0x0022) and parity code (0x0023).
    QVERIFY2(frames.first().startsWith(QLatin1String("00 03 00 1E 00 06 ")), qPrintable(frames.first()));
}

void TestKt22ctl::json_data()
{
    QTest::addColumn<QString>("setup"); // command lines run first, separated by '|'
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("fields"); // JSON object with the fields that must be there
    // Run before the info row so its codes come out as baudCode 5, parityCode 0 and stopCode 0,
    // whatever an earlier test left in the module.
    const QString lineDefaults = QStringLiteral("set baud 9600|set parity none|set stop 1");
    QTest::newRow("info") << lineDefaults << "info"
                          << R"({"command":"info","identifier":6699,"station":1,"baudRate":9600,"baudCode":5,)"
                             R"("parity":"none","parityCode":0,"stopBits":1,"stopCode":0})";
    // 2.5 V / 0.0025 = 1000 raw. "text" is the four-decimal string and "value" the number.
    QTest::newRow("set output") << "" << "set output 1 2.5V"
                                << R"({"command":"set output","channel":1,"unit":"V","value":2.5,"text":"2.5000","raw":1000,)"
                                   R"("confirmedBy":"read-back"})";
    // The setup writes 1000 raw; read in mA that is 1000 / 200 = 5.
    QTest::newRow("get output") << "set output 1 1000raw" << "get output 1 --unit mA"
                                << R"({"command":"get output","channel":1,"unit":"mA","value":5,"text":"5.0000","raw":1000})";
    // "--unit raw" on the set makes the bare number 2400 acceptable. The get without --unit
    // reports raw.
    QTest::newRow("get power-on") << "set power-on 3 2400 --unit raw" << "get power-on 3"
                                  << R"({"command":"get power-on","channel":3,"unit":"raw","value":2400,"raw":2400})";
    QTest::newRow("calibration") << "set calibration 1 -5" << "get calibration 1"
                                 << R"({"command":"get calibration","channel":1,"value":-5,"text":"-5"})";
    QTest::newRow("station") << "" << "get station" << R"({"command":"get station","station":1})";
    QTest::newRow("id") << "" << "get id" << R"({"command":"get id","identifier":6699})";
    QTest::newRow("baud") << "set baud 9600" << "get baud" << R"({"command":"get baud","baudRate":9600,"baudCode":5})";
    QTest::newRow("set baud") << "" << "set baud 19200"
                              << R"({"command":"set baud","baudRate":19200,"baudCode":6,"confirmedBy":"read-back"})";
    QTest::newRow("parity") << "set parity even" << "get parity" << R"({"command":"get parity","parity":"even","parityCode":2})";
    QTest::newRow("set parity") << "" << "set parity none" << R"({"command":"set parity","parity":"none","parityCode":0})";
    QTest::newRow("stop") << "set stop 1.5 --allow-unreachable" << "get stop" << R"({"command":"get stop","stopBits":1.5,"stopCode":1})";
    QTest::newRow("set stop") << "" << "set stop 2" << R"({"command":"set stop","stopBits":2,"stopCode":2})";
    // Register 420 is 0x1A4 written in decimal. The JSON gives register numbers in decimal
    // whatever form was typed.
    QTest::newRow("read") << "write 0x1A4 1000 2000" << "read 0x1A4 2"
                          << R"({"command":"read","function":3,"register":420,"count":2,"values":[1000,2000]})";
    // --input switches to function 4. Only the shape of the request is checked here, not the
    // values.
    QTest::newRow("read input") << "" << "read 1 2 --input" << R"({"command":"read","function":4,"register":1,"count":2})";
    QTest::newRow("write") << "" << "write 0x1A6 7"
                           << R"({"command":"write","function":6,"register":422,"count":1,"values":[7],"confirmedBy":"read-back"})";
    // json() removes the empty "command" from the expected fields, so this row accepts any command
    // field and checks only ok false and exit code 1.
    QTest::newRow("usage error") << "" << "set output 1 x" << R"({"ok":false,"exitCode":1,"command":""})";
    // 0x9999 lies outside the module's register map, so the module's exception becomes exit 5.
    QTest::newRow("exception") << "" << "read 0x9999" << R"({"ok":false,"exitCode":5,"command":"read"})";
}

void TestKt22ctl::json()
{
    QFETCH(QString, setup);
    QFETCH(QString, line);
    QFETCH(QString, fields);
    // Setup steps run without --json and must each succeed; a failure message names the step.
    for (const QString &step : setup.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const Run r = ctl(args(com() + step));
        QVERIFY2(r.code == 0, qPrintable(step + QLatin1Char('\n') + describe(r)));
    }
    const Run r = ctl(args(com() + QStringLiteral("--json ") + line));
    const QStringList lines = r.outLines();
    // In JSON mode a run prints exactly one stdout line, whether it succeeds or fails.
    QCOMPARE(lines.size(), 1);
    const QJsonObject object = jsonLine(lines.first());
    QVERIFY2(!object.isEmpty(), qPrintable(lines.first()));
    QJsonObject expected = QJsonDocument::fromJson(fields.toUtf8()).object();
    QVERIFY(!expected.isEmpty());
    // Rows rarely list "ok", so success is assumed unless the row sets it.
    if (!expected.contains(QStringLiteral("ok")))
        expected.insert(QStringLiteral("ok"), true);
    if (expected.value(QStringLiteral("command")).toString().isEmpty())
        expected.remove(QStringLiteral("command"));
    // Only the row's fields are compared, so output may carry extra fields such as "error" or
    // "signedValues".
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(object.value(it.key()) == it.value(), qPrintable(it.key() + QStringLiteral(" in ") + lines.first()));
    // The exit code must agree with the JSON: 0 when ok, otherwise the exitCode field.
    QCOMPARE(r.code, object.value(QStringLiteral("ok")).toBool() ? 0 : object.value(QStringLiteral("exitCode")).toInt());
    if (!object.value(QStringLiteral("ok")).toBool())
        QVERIFY(!object.value(QStringLiteral("error")).toString().isEmpty() && oneErrorLine(r));
    // Put the line settings back for the rows that follow.
    QCOMPARE(ctl(args(com() + QStringLiteral("set baud 9600"))).code, 0);
    QCOMPARE(ctl(args(com() + QStringLiteral("set parity none"))).code, 0);
    QCOMPARE(ctl(args(com() + QStringLiteral("set stop 1"))).code, 0);
}

void TestKt22ctl::rawRegisters()
{
    // Three words in one write. -1 becomes 0xFFFF and 0x12AB is taken as hex, so a multi-register
    // write (function 16) with 6 data bytes goes out.
    Run r = ctl(args(com() + QStringLiteral("write 0x1A4 100 -1 0x12AB")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(r.out, QStringLiteral("wrote 3 registers from 0x01A4 (confirmed by read-back)\n"));
    // The second-to-last frame is the write: station 01, function 0x10, address 0x01A4, count 3, 6
    // bytes, then 0x0064, 0xFFFF and 0x12AB. The last frame reads the same three words back.
    QVERIFY(sim.logLines().mid(sim.logLines().size() - 2).first().startsWith(QLatin1String("01 10 01 A4 00 03 06 00 64 FF FF 12 AB ")));
    QVERIFY(sim.logLines().last().startsWith(QLatin1String("01 03 01 A4 00 03 ")));

    r = ctl(args(com() + QStringLiteral("read 420 3")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    // Each line gives the unsigned decimal value and the hex. 0xFFFF at 0x01A5 prints as 65535
    // with no signed form, because that is an output register.
    QCOMPARE(r.out, QStringLiteral("0x01A4 = 100 (0x0064)\n0x01A5 = 65535 (0xFFFF)\n0x01A6 = 4779 (0x12AB)\n"));

    r = ctl(args(com() + QStringLiteral("read 0 2 --input")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    // Two words from input register 0 with function 4; each word gives one line.
    QVERIFY(sim.logLines().last().startsWith(QLatin1String("01 04 00 00 00 02 ")));
    QCOMPARE(r.outLines().size(), 2);

    // A register that holds a signed value (a trim, a power-on value) shows its signed reading too,
    // as mbpoll does; an output register does not.
    QCOMPARE(ctl(args(com() + QStringLiteral("write 0x1B8 -5 7"))).code, 0);
    QCOMPARE(ctl(args(com() + QStringLiteral("write 0x1F7 -400"))).code, 0);
    r = ctl(args(com() + QStringLiteral("read 0x1B8 2")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    // 0x01B8 is CH1's calibration, so 0xFFFB also shows as signed -5. 0x01B9 holds 7, whose signed
    // reading is the same, and the text shows no signed form for it.
    QCOMPARE(r.out, QStringLiteral("0x01B8 = 65531 (0xFFFB, signed -5)\n0x01B9 = 7 (0x0007)\n"));
    r = ctl(args(com() + QStringLiteral("read 0x1F7")));
    // -400 is 65536 − 400 = 65136 = 0xFE70, at the power-on register one above CH3's 0x01F6.
    QCOMPARE(r.out, QStringLiteral("0x01F7 = 65136 (0xFE70, signed -400)\n"));
    r = ctl(args(com() + QStringLiteral("read 0x1A5")));
    QCOMPARE(r.out, QStringLiteral("0x01A5 = 65535 (0xFFFF)\n"));

    // JSON: "values" as before, and "signedValues" beside them (null where the word is unsigned).
    r = ctl(args(com() + QStringLiteral("--json read 0x1B8 3")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QJsonObject o = jsonLine(r.out.trimmed());
    QCOMPARE(o.value(QStringLiteral("values")).toArray(), (QJsonArray{65531, 7, 0}));
    // The third word, 0x01BA, holds 0. JSON gives a signed value for every word of a signed
    // register, even where it equals the unsigned one.
    QCOMPARE(o.value(QStringLiteral("signedValues")).toArray(), (QJsonArray{-5, 7, 0}));
    // The line block holds one signed word, the temperature at 0x0020.
    r = ctl(args(com() + QStringLiteral("--json read 0x1E 3")));
    o = jsonLine(r.out.trimmed());
    // From 0x001E, the station and baud-code words are unsigned and give null. The third word,
    // 0x0020, is the signed one.
    QCOMPARE(o.value(QStringLiteral("signedValues")).toArray(), (QJsonArray{QJsonValue(), QJsonValue(), 251}));
    r = ctl(args(com() + QStringLiteral("--json read 0x1A4 2")));
    o = jsonLine(r.out.trimmed());
    QCOMPARE(o.value(QStringLiteral("values")).toArray(), (QJsonArray{100, 65535}));
    // A block of output registers has no signed word at all, so the field is left out rather than
    // filled with nulls.
    QVERIFY2(!o.contains(QStringLiteral("signedValues")), qPrintable(r.out));

    // Puts the signed registers back to zero so later tests start from zero there.
    QCOMPARE(ctl(args(com() + QStringLiteral("write 0x1B8 0 0"))).code, 0);
    QCOMPARE(ctl(args(com() + QStringLiteral("write 0x1F7 0"))).code, 0);
}

void TestKt22ctl::trace_data()
{
    // Each row sets LC_ALL, LC_MESSAGES and LANG (an empty cell means unset) and gives the labels
    // the trace must use. As in POSIX locale lookup, LC_ALL wins over LC_MESSAGES, which wins over
    // LANG; the last rows check that order.
    QTest::addColumn<QString>("lcAll");
    QTest::addColumn<QString>("lcMessages");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("received");
    QTest::newRow("no locale") << "" << "" << "" << "Sent: " << "Received: ";
    QTest::newRow("C locale") << "C.UTF-8" << "" << "" << "Sent: " << "Received: ";
    QTest::newRow("English") << "" << "" << "en_GB.UTF-8" << "Sent: " << "Received: ";
    QTest::newRow("Chinese") << "" << "" << "zh_CN.UTF-8" << "发送: " << "接收: ";
    QTest::newRow("Chinese messages") << "" << "zh_CN.UTF-8" << "en_US.UTF-8" << "发送: " << "接收: ";
    QTest::newRow("LC_ALL decides") << "en_US.UTF-8" << "zh_CN.UTF-8" << "zh_CN.UTF-8" << "Sent: " << "Received: ";
}

void TestKt22ctl::trace()
{
    QFETCH(QString, lcAll);
    QFETCH(QString, lcMessages);
    QFETCH(QString, lang);
    QFETCH(QString, sent);
    QFETCH(QString, received);
    // Saves the three variables first. The scope guard restores them even when a check returns
    // early, so later rows run under the caller's locale; a saved empty value is restored as
    // unset.
    const QByteArray names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    QList<QByteArray> before;
    for (const QByteArray &name : names)
        before.append(qgetenv(name.constData()));
    const auto restore = qScopeGuard([&] {
        for (int i = 0; i < 3; ++i) {
            if (before[i].isEmpty())
                qunsetenv(names[i].constData());
            else
                qputenv(names[i].constData(), before[i]);
        }
    });
    const QString values[] = {lcAll, lcMessages, lang};
    // The child inherits this process's environment, so these settings reach kt22ctl.
    for (int i = 0; i < 3; ++i) {
        if (values[i].isEmpty())
            qunsetenv(names[i].constData());
        else
            qputenv(names[i].constData(), values[i].toUtf8());
    }

    // --trace writes to stderr, leaving stdout with only the answer "1".
    const Run r = ctl(args(com() + QStringLiteral("get station --trace")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(r.out, QStringLiteral("1\n"));
    const QStringList lines = r.errLines();
    // One line for the port that was opened, then one for the request and one for the reply.
    QCOMPARE(lines.size(), 3);
    // The device that COM3 named, then the monitor's form of the frames, each behind a time of day,
    // labelled in the user's language.
    QVERIFY2(lines[0].endsWith(QStringLiteral(" (opened COM%1 (%2) at 9600 8N1)").arg(MainPort).arg(sim.devicePath())),
             qPrintable(lines[0]));
    // The request reads one word from 0x001E, the station. The reply carries byte count 2 and
    // value 1. Both lines are matched through to their CRC bytes, with nothing after them.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} %1").arg(sent) + QStringLiteral("01 03 00 1E 00 01 E4 0C$")).match(lines[1]).hasMatch(),
             qPrintable(lines[1]));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} %1").arg(received) + QStringLiteral("01 03 02 00 01 79 84$")).match(lines[2]).hasMatch(),
             qPrintable(lines[2]));
}

void TestKt22ctl::usageErrorSendsNothing_data()
{
    // Each row must be refused before any frame goes out; the message text is looked for inside
    // the single stderr line.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");
    QTest::newRow("no command") << "" << "no command given";
    QTest::newRow("bad value") << "set output 1 lots" << "'lots' is not a number";
    QTest::newRow("calibration range") << "set calibration 1 128" << "out of range";
    QTest::newRow("calibration fraction") << "set calibration 1 1.5" << "1.5 is not a whole number";
    QTest::newRow("43000") << "set baud 43000" << "cannot use 43000";
    QTest::newRow("56000") << "set baud 56000" << "cannot use 56000";
    // Full scale is checked in either unit: 25 V and 65535 raw are both refused, as is 21 mA for a
    // power-on value.
    QTest::newRow("25 V") << "set output 1 25V" << "above full scale";
    QTest::newRow("raw 65535") << "set output 1 65535raw" << "above full scale";
    // What would lock the module out of this PC's reach, and a value without its unit.
    QTest::newRow("stop 1.5") << "set stop 1.5" << "cannot use 1.5 stop bits";
    QTest::newRow("output without a unit") << "set output 2 5" << "5 has no unit: write 5V, 5mA or 5raw, or give --unit";
    QTest::newRow("power-on without a unit") << "set power-on 2 5" << "5 has no unit";
    QTest::newRow("power-on 21 mA") << "set power-on 2 21mA" << "above full scale";
    QTest::newRow("bad option") << "get id --speed 5" << "unknown option --speed";
}

void TestKt22ctl::usageErrorSendsNothing()
{
    QFETCH(QString, line);
    QFETCH(QString, message);
    // An unchanged log size after the run shows that nothing was sent.
    const int before = sim.logLines().size();
    const Run r = ctl(args(com() + line));
    // A usage error gives exit 1 with nothing on stdout.
    QCOMPARE(r.code, 1);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(oneErrorLine(r) && r.err.contains(message), qPrintable(r.err));
    QCOMPARE(sim.logLines().size(), before);
}

void TestKt22ctl::portNotOpened_data()
{
    // "FILE" is replaced by a temporary file's path. "NAME=target" makes NAME a link to target
    // inside the ports folder.
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("message");
    QTest::newRow("unmapped number") << "COM99" << "cannot open COM99: no such port";
    QTest::newRow("missing path") << "/dev/kt22-no-such-device" << "no such port";
    QTest::newRow("not a device") << "FILE" << "not a serial port";
    QTest::newRow("null device") << "/dev/null" << "cannot open /dev/null: not a serial port";
    QTest::newRow("random-number device") << "/dev/urandom" << "cannot open /dev/urandom: not a serial port";
    // A port number is looked up once and names its device in the message.
    QTest::newRow("COM15 linked to the null device") << "COM15=/dev/null" << "cannot open COM15 (/dev/null): not a serial port";
}

void TestKt22ctl::portNotOpened()
{
    QFETCH(QString, port);
    QFETCH(QString, message);
    // Kept open for the whole test so its path names a real regular file. Its size is checked
    // afterwards to show nothing was written into it.
    QTemporaryFile file;
    QVERIFY(file.open());
    if (port == QLatin1String("FILE"))
        port = file.fileName();
    std::unique_ptr<QFile> link;
    // For "COM15=/dev/null", eq is 5. The link COM15 is made in env.portsDir() pointing at
    // /dev/null, and port becomes "COM15", so kt22ctl must resolve the number through the link.
    if (const qsizetype eq = port.indexOf(QLatin1Char('=')); eq > 0) {
        QDir().mkpath(env.portsDir());
        link = std::make_unique<QFile>(env.portsDir() + QLatin1Char('/') + port.left(eq));
        QVERIFY(QFile::link(port.mid(eq + 1), link->fileName()));
        port = port.left(eq);
    }
    // Removes the link even when a check fails, so later tests find no COM15 in the ports folder.
    const auto unlink = qScopeGuard([&] {
        if (link)
            link->remove();
    });
    // The places where the serial layer keeps its lock files; none is made for what is no serial port.
    QStringList locks;
    // Lock names use the device's file name, which is the link target for a link; for COM15 that
    // gives LCK..null.
    for (const char *dir : {"/var/lock", "/run/lock", "/tmp", "/etc/locks", "/var/spool/locks", "/var/spool/uucp"})
        locks.append(QStringLiteral("%1/LCK..%2").arg(QLatin1String(dir), QFileInfo(link ? link->symLinkTarget() : port).fileName()));
    // Locks already present are left out of the check, so only a lock made by this run fails it.
    QStringList lockedBefore;
    for (const QString &lock : std::as_const(locks)) {
        if (QFileInfo::exists(lock))
            lockedBefore.append(lock);
    }
    const Run r = ctl({QStringLiteral("--port"), port, QStringLiteral("get"), QStringLiteral("id")});
    // Exit 2 means the port could not be opened. The hint must name the real problem, not the
    // dialout group.
    QCOMPARE(r.code, 2);
    QVERIFY2(oneErrorLine(r) && r.err.contains(message), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QLatin1String("dialout")), qPrintable(r.err));
    // Nothing was written into the file.
    QCOMPARE(file.size(), 0);
    for (const QString &lock : std::as_const(locks))
        QVERIFY2(lockedBefore.contains(lock) || !QFileInfo::exists(lock), qPrintable(lock));
}

void TestKt22ctl::noReply()
{
    SimProcess silent;
    QVERIFY2(silent.start({QStringLiteral("--port"), QStringLiteral("4"), QStringLiteral("--silent")}),
             qPrintable(silent.errorText()));
    // --retries 1 means two tries of 100 ms each. The result is exit 3, the message counts 2
    // tries, and the log shows the request twice.
    const Run r = ctl(args(QStringLiteral("--port COM4 --timeout 100 --retries 1 get id")));
    QCOMPARE(r.code, 3);
    QVERIFY2(oneErrorLine(r), qPrintable(r.err));
    QVERIFY(r.err.contains(QLatin1String("no reply from the module (station 0) on COM4")));
    QVERIFY(r.err.contains(QLatin1String("2 tries")));
    QCOMPARE(silent.logLines().size(), 2); // the request went out twice

    // A restart needs the module heard first (the settings it will use); with none, nothing is
    // restarted.
    const Run restart = ctl(args(QStringLiteral("--port COM4 --timeout 100 --retries 0 restart")));
    QCOMPARE(restart.code, 3);
    QVERIFY2(oneErrorLine(restart) && restart.err.contains(QLatin1String("before the restart")), qPrintable(restart.err));
    QCOMPARE(silent.logLines().size(), 3);
    QVERIFY(!silent.logLines().last().contains(QLatin1String(" 06 00 25 ")));
}

void TestKt22ctl::badReply()
{
    SimProcess broken;
    // --bad-crc-every 1 spoils every reply.
    QVERIFY2(broken.start({QStringLiteral("--port"), QStringLiteral("5"), QStringLiteral("--bad-crc-every"), QStringLiteral("1")}),
             qPrintable(broken.errorText()));
    // No --retries is given, and the default makes 3 tries here. All fail, giving exit 4 for a
    // wrong CRC and three requests in the log.
    const Run r = ctl(args(QStringLiteral("--port COM5 --station 1 get output 1")));
    QCOMPARE(r.code, 4);
    QVERIFY2(oneErrorLine(r) && r.err.contains(QLatin1String("wrong CRC (3 tries)")), qPrintable(r.err));
    QCOMPARE(broken.logLines().size(), 3);
}

void TestKt22ctl::retryRecoversFromABadCrc()
{
    SimProcess flaky;
    // Every second reply is spoiled, and the count runs on across kt22ctl runs. The first run
    // takes reply 1 (good); the traced run meets reply 2 (bad), then reply 3 (good).
    QVERIFY2(flaky.start({QStringLiteral("--port"), QStringLiteral("6"), QStringLiteral("--bad-crc-every"), QStringLiteral("2")}),
             qPrintable(flaky.errorText()));
    QCOMPARE(ctl(args(QStringLiteral("--port COM6 get id"))).code, 0); // reply 1 is good
    const Run r = ctl(args(QStringLiteral("--port COM6 get id --trace")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(r.out, QStringLiteral("6699\n"));
    // Counts request lines in either language, since the label follows the locale. Two lines means
    // exactly one retry.
    QCOMPARE(r.errLines().filter(QRegularExpression(QStringLiteral("(Sent|发送): "))).size(), 2);
}

void TestKt22ctl::exceptionReply_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("frame"); // the request the module received, without CRC
    QTest::newRow("register not in the map") << "read 0x9999" << "exception 02 (illegal data address)" << "01 03 99 99 00 01";
    QTest::newRow("read-only register") << "write 0x21 5" << "exception 02 (illegal data address)" << "01 06 00 21 00 05";
    // The main simulator refuses 0x1234 as a restart guard; its exception becomes exit 5.
    QTest::newRow("wrong restart guard") << "restart --restart-guard 0x1234" << "did not take the restart guard value"
                                         << "01 06 00 25 12 34";
}

void TestKt22ctl::exceptionReply()
{
    QFETCH(QString, line);
    QFETCH(QString, message);
    QFETCH(QString, frame);
    const int before = int(sim.logLines().size());
    const Run r = ctl(args(com() + line));
    // Each row ends in an exception reply from the module, which gives exit 5.
    QCOMPARE(r.code, 5);
    QVERIFY2(oneErrorLine(r) && r.err.contains(message), qPrintable(r.err));
    // This run's request, sent once (an exception is an answer and is not retried); a restart reads
    // the line settings first, a write the identifier for its record.
    QStringList received = sim.logLines().mid(before);
    // Drops the read of the line settings that a restart sends before its write.
    if (line.startsWith(QLatin1String("restart")) && !received.isEmpty() && received.first().startsWith(QLatin1String("01 03 00 1E 00 06 ")))
        received.removeFirst();
    // Drops the identifier read that a write or set sends first. What is left must be the single
    // request.
    if ((line.startsWith(QLatin1String("write")) || line.startsWith(QLatin1String("set"))) && !received.isEmpty()
        && received.first().startsWith(QLatin1String("01 03 00 21 00 01 ")))
        received.removeFirst();
    QCOMPARE(received.size(), 1);
    QVERIFY2(received.first().startsWith(frame + QLatin1Char(' ')), qPrintable(received.first()));
}

void TestKt22ctl::replyInTwoParts()
{
    SimProcess slow;
    // --split-ms 150 sends each reply in two parts, 150 ms apart.
    QVERIFY2(slow.start({QStringLiteral("--port"), QStringLiteral("8"), QStringLiteral("--split-ms"), QStringLiteral("150")}),
             qPrintable(slow.errorText()));
    QElapsedTimer clock;
    clock.start();
    // With --retries 0, a reply taken as complete after its first part would fail with no retry to
    // rescue it. An elapsed time of at least 150 ms shows the second part was waited for.
    const Run r = ctl(args(QStringLiteral("--port COM8 --retries 0 get id")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(r.out, QStringLiteral("6699\n"));
    QVERIFY(clock.elapsed() >= 150);
}

void TestKt22ctl::resetRestartAndNewStation()
{
    SimProcess module;
    // A 60 s reset window keeps the reset accepted for the whole test.
    QVERIFY2(module.start({QStringLiteral("--port"), QStringLiteral("9"), QStringLiteral("--reset-window-ms"), QStringLiteral("60000")}),
             qPrintable(module.errorText()));
    const QString port = QStringLiteral("--port COM9 ");
    // No --station is given, so station 0 reaches the module whatever its address, and 12 is
    // written as its new address.
    Run r = ctl(args(port + QStringLiteral("set station 12")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    r = ctl(args(port + QStringLiteral("--station 12 --json get station")));
    QCOMPARE(jsonLine(r.out.trimmed()).value(QStringLiteral("station")).toInt(), 12);
    // Nothing answers at station 1 any more: exit 3 after one 50 ms try.
    QCOMPARE(ctl(args(port + QStringLiteral("--station 1 --retries 0 --timeout 50 get station"))).code, 3);

    // Within the window after power-up the reset answers with the echo of the guard value.
    r = ctl(args(port + QStringLiteral("--station 12 reset")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(r.out, QStringLiteral("module reset: line settings back to 9600 8N1, station 1; it answers there\n"));
    // The reset, then the module heard at station 1.
    QVERIFY(module.logLines().mid(module.logLines().size() - 2).first().startsWith(QLatin1String("0C 06 01 09 AA 55 ")));
    QVERIFY(module.logLines().last().startsWith(QLatin1String("01 03 00 21 00 01 ")));
    QCOMPARE(ctl(args(port + QStringLiteral("--station 1 get station"))).out, QStringLiteral("1\n"));

    // A baud rate written takes effect at the restart.
    QCOMPARE(ctl(args(port + QStringLiteral("set baud 19200"))).code, 0);
    // The restart goes to station 0 and writes 0x55AA to 0x0025. The output names the new rate,
    // and later calls must use --baud 19200.
    r = ctl(args(port + QStringLiteral("restart")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(r.out, QStringLiteral("module restarted; it answers at station 1 at 19200 8N1\n"));
    QVERIFY(module.logLines().mid(module.logLines().size() - 2).first().startsWith(QLatin1String("00 06 00 25 55 AA ")));
    QCOMPARE(ctl(args(port + QStringLiteral("--baud 19200 get baud"))).out, QStringLiteral("19200\n"));
    // Written at 19200, the default rate is stored for a later restart; this simulator ends with
    // the test anyway.
    QCOMPARE(ctl(args(port + QStringLiteral("--baud 19200 set baud 9600"))).code, 0);

    SimProcess late;
    QVERIFY2(late.start({QStringLiteral("--port"), QStringLiteral("10"), QStringLiteral("--reset-window-ms"), QStringLiteral("0")}),
             qPrintable(late.errorText()));
    // With a zero reset window the module refuses the reset: exit 5, with a message that names the
    // time limit.
    r = ctl(args(QStringLiteral("--port COM10 reset")));
    QCOMPARE(r.code, 5);
    QVERIFY2(oneErrorLine(r) && r.err.contains(QLatin1String("within 2 s of power-up")), qPrintable(r.err));
}

void TestKt22ctl::guardValueFromTheSettings()
{
    SimProcess module;
    // This simulator accepts only 0x1234 as its restart guard.
    QVERIFY2(module.start({QStringLiteral("--port"), QStringLiteral("12"), QStringLiteral("--restart-guard"), QStringLiteral("0x1234")}),
             qPrintable(module.errorText()));
    QCOMPARE(ctl(args(QStringLiteral("--port COM12 restart"))).code, 5); // the default guard is refused
    {
        // Scoped so that QSettings writes the file when it is destroyed, before kt22ctl reads it.
        QSettings settings(ToolSettings::filePath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Module/RestartGuard"), QStringLiteral("0x1234"));
    }
    const Run r = ctl(args(QStringLiteral("--port COM12 restart")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    // The restart frame now carries 0x1234 from the settings file.
    QVERIFY(module.logLines().mid(module.logLines().size() - 2).first().startsWith(QLatin1String("00 06 00 25 12 34 ")));
    // Removes the key so later restarts use the default guard again.
    QSettings(ToolSettings::filePath(), QSettings::IniFormat).remove(QStringLiteral("Module/RestartGuard"));
}

void TestKt22ctl::ports()
{
    // Every JSON line must have ok true, and COM3 must appear with the simulator's device path and
    // "opens" true.
    const Run r = ctl(args(QStringLiteral("ports --json")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    bool seen = false;
    for (const QString &line : r.outLines()) {
        const QJsonObject o = jsonLine(line);
        QVERIFY2(o.value(QStringLiteral("ok")).toBool(), qPrintable(line));
        if (o.value(QStringLiteral("port")).toString() == QStringLiteral("COM%1").arg(MainPort)) {
            seen = true;
            QCOMPARE(o.value(QStringLiteral("device")).toString(), sim.devicePath());
            QCOMPARE(o.value(QStringLiteral("opens")).toBool(), true);
        }
    }
    QVERIFY(seen);
    const Run text = ctl(args(QStringLiteral("ports")));
    // The text form has the port, device and status separated by tabs.
    QVERIFY(text.outLines().contains(QStringLiteral("COM%1\t%2\topens").arg(MainPort).arg(sim.devicePath())));
}

// A console (a link to a terminal named in the console list), a port another program holds and a
// port left out with --exclude: ports lists the first two as such without opening them, scan sends
// nothing to any of them, and only a console named with --port is opened, after a warning.
void TestKt22ctl::onlyTheUsersLines()
{
    SimProcess console, held, excluded;
    QVERIFY2(console.start({QStringLiteral("--port"), QStringLiteral("12")}), qPrintable(console.errorText()));
    QVERIFY2(held.start({QStringLiteral("--port"), QStringLiteral("13")}), qPrintable(held.errorText()));
    QVERIFY2(excluded.start({QStringLiteral("--port"), QStringLiteral("14")}), qPrintable(excluded.errorText()));
    // The console list takes names without "/dev/", so that prefix is cut off. The guard deletes
    // the written list so later tests see no console.
    QVERIFY(env.setConsoles({console.devicePath().mid(QStringLiteral("/dev/").size())}));
    const auto noConsoles = qScopeGuard([this] { QFile::remove(env.systemRoot() + QStringLiteral("/proc/consoles")); });
    // Keeps COM13's device open so kt22ctl finds it busy.
    PortHolder holder(held.devicePath());
    QVERIFY(holder.isHolding());

    // Each JSON line is keyed by its port name. COM14 must be missing because of --exclude.
    Run r = ctl(args(QStringLiteral("ports --json --exclude COM14")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QHash<QString, QJsonObject> listed;
    for (const QString &line : r.outLines()) {
        const QJsonObject o = jsonLine(line);
        listed.insert(o.value(QStringLiteral("port")).toString(), o);
    }
    QVERIFY(!listed.contains(QStringLiteral("COM14")));
    QCOMPARE(listed.value(QStringLiteral("COM3")).value(QStringLiteral("opens")).toBool(), true);
    const QJsonObject c = listed.value(QStringLiteral("COM12"));
    QCOMPARE(c.value(QStringLiteral("console")).toBool(), true);
    QCOMPARE(c.value(QStringLiteral("opens")).toBool(), false);
    const QJsonObject h = listed.value(QStringLiteral("COM13"));
    QCOMPARE(h.value(QStringLiteral("busy")).toBool(), true);
    QCOMPARE(h.value(QStringLiteral("opens")).toBool(), false);
    QCOMPARE(h.value(QStringLiteral("problem")).toString(), QStringLiteral("busy: held by another program"));
    // Without --exclude, COM14 lists as "opens", so the option alone hid it.
    r = ctl(args(QStringLiteral("ports")));
    QVERIFY2(r.outLines().contains(QStringLiteral("COM13\t%1\tbusy: held by another program").arg(held.devicePath())),
             qPrintable(r.out));
    QVERIFY2(r.outLines().contains(QStringLiteral("COM14\t%1\topens").arg(excluded.devicePath())), qPrintable(r.out));

    // Only COM3 answers. The console and the held port are skipped, and the held port is named on
    // stderr as not probed.
    r = ctl(args(QStringLiteral("scan --rates 9600 --exclude COM14 --json")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QCOMPARE(r.outLines().size(), 1);
    QCOMPARE(jsonLine(r.outLines().first()).value(QStringLiteral("port")).toString(), QStringLiteral("COM3"));
    QVERIFY2(r.err.contains(QStringLiteral("COM13 (%1): busy: held by another program; not probed").arg(held.devicePath())),
             qPrintable(r.err));
    // --exclude takes device paths and patterns too.
    r = ctl({QStringLiteral("scan"), QStringLiteral("--rates"), QStringLiteral("9600"), QStringLiteral("--exclude"),
             excluded.devicePath() + QStringLiteral(",/dev/nothing*")});
    // The exclusion list mixes a device path and a glob pattern. Across both scans, none of the
    // three simulators logged any frame.
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QVERIFY(console.logLines().isEmpty());
    QVERIFY(held.logLines().isEmpty());
    QVERIFY(excluded.logLines().isEmpty());

    // Named with --port: the console opens after a warning; the held port is refused untouched.
    r = ctl(args(QStringLiteral("--port COM12 --station 1 get id")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(QStringLiteral("warning: %1 is a system console").arg(console.devicePath())), qPrintable(r.err));
    QCOMPARE(console.logLines().size(), 1);
    // A scan of station addresses opens its port the same way: the warning, then the requests.
    r = ctl(args(QStringLiteral("--port COM12 scan --stations 1")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(QStringLiteral("warning: %1 is a system console").arg(console.devicePath())), qPrintable(r.err));
    // The station scan adds one request, for its single station.
    QCOMPARE(console.logLines().size(), 2);
    // The held port is refused with exit 2, and the holder's simulator logs nothing.
    r = ctl(args(QStringLiteral("--port COM13 --station 1 get id")));
    QCOMPARE(r.code, 2);
    QVERIFY2(oneErrorLine(r) && r.err.contains(QLatin1String("busy: held by another program")), qPrintable(r.err));
    QVERIFY(held.logLines().isEmpty());
    // And refuses a held port alike, with the holder named.
    r = ctl(args(QStringLiteral("--port COM13 scan --stations 1-3")));
    QCOMPARE(r.code, 2);
    QVERIFY2(oneErrorLine(r) && r.err.contains(QLatin1String("busy: held by another program")), qPrintable(r.err));
    QVERIFY(held.logLines().isEmpty());
    // A list holding only a comma names nothing, which is a usage error, exit 1.
    r = ctl(args(QStringLiteral("ports --exclude ,")));
    QCOMPARE(r.code, 1);
}

void TestKt22ctl::scanFindsEveryModule()
{
    SimProcess second;
    // A second module at 19200 bit/s and station 5, so the scan must vary both the rate and the
    // station it reports.
    QVERIFY2(second.start({QStringLiteral("--port"), QStringLiteral("11"), QStringLiteral("--baud"), QStringLiteral("19200"),
                           QStringLiteral("--station"), QStringLiteral("5")}),
             qPrintable(second.errorText()));
    // A time-out far above the simulator's answer, so that a loaded machine never turns a found module
    // into a late one: what this proves is that each module is found, not the default time-out.
    const Run r = ctl(args(QStringLiteral("scan --rates 9600,19200 --timeout 400 --json")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QStringList found;
    for (const QString &line : r.outLines()) {
        const QJsonObject o = jsonLine(line);
        found << QStringLiteral("%1 %2 %3 %4")
                     .arg(o.value(QStringLiteral("port")).toString(), o.value(QStringLiteral("device")).toString())
                     .arg(o.value(QStringLiteral("baudRate")).toInt())
                     .arg(o.value(QStringLiteral("station")).toInt());
        // What was found is named: its identifier, read from the station that answered.
        QCOMPARE(o.value(QStringLiteral("identifier")).toInt(), 6699);
    }
    // Results come in port order, each with its rate and the station that answered.
    QCOMPARE(found, (QStringList{QStringLiteral("COM3 %1 9600 1").arg(sim.devicePath()),
                                 QStringLiteral("COM11 %1 19200 5").arg(second.devicePath())}));
    // The probe of the window's auto-detect: station 0, five registers from 0.
    QVERIFY(second.logLines().contains(QStringLiteral("00 03 00 00 00 05 84 18")));
}

void TestKt22ctl::scanFindsNothing()
{
    SimProcess silent;
    // Started without --port, so it is reached only by its device path.
    QVERIFY2(silent.start({QStringLiteral("--silent")}), qPrintable(silent.errorText()));
    // Two rates give one request each, so the log holds 2 frames; the result is exit 3, and the
    // message counts ports and rates.
    Run r = ctl({QStringLiteral("scan"), QStringLiteral("--port"), silent.devicePath(), QStringLiteral("--rates"), QStringLiteral("9600,19200")});
    QCOMPARE(r.code, 3);
    QVERIFY2(oneErrorLine(r) && r.err.contains(QLatin1String("no module answered on 1 port(s) at 9600,19200 bit/s")),
             qPrintable(r.err));
    QCOMPARE(silent.logLines().size(), 2);

    // /dev/null is not a serial port, which gives exit 2, as in portNotOpened.
    r = ctl(args(QStringLiteral("scan --port /dev/null")));
    QCOMPARE(r.code, 2);
    QVERIFY2(oneErrorLine(r), qPrintable(r.err));
}

// A module at 9600 bit/s that answers 300 ms late: its late answer must not be taken for a module
// at the next rate.
void TestKt22ctl::scanWithLateAnswers_data()
{
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("found"); // the rate reported, or ""
    // With a 300 ms delay, the default time-out finds nothing, while 600 ms finds the module at
    // its real rate.
    QTest::newRow("default time-out") << "" << 3 << "";
    QTest::newRow("time-out long enough") << "--timeout 600" << 0 << "9600";
}

void TestKt22ctl::scanWithLateAnswers()
{
    QFETCH(QString, timeout);
    QFETCH(int, code);
    QFETCH(QString, found);
    SimProcess slow;
    // Every reply comes 300 ms late.
    QVERIFY2(slow.start({QStringLiteral("--delay-ms"), QStringLiteral("300")}), qPrintable(slow.errorText()));
    QStringList arguments{QStringLiteral("scan"), QStringLiteral("--port"), slow.devicePath(), QStringLiteral("--rates"),
                          QStringLiteral("9600,19200,38400")};
    // An empty timeout cell adds no arguments, because args() drops empty parts.
    arguments += args(timeout);
    const Run r = ctl(arguments);
    QVERIFY2(r.code == code, qPrintable(describe(r)));
    if (found.isEmpty()) {
        // On failure stdout stays empty, and the error must say the answers came after the
        // time-out and name --timeout. A late answer is therefore never reported as a module at
        // 19200 or 38400.
        QVERIFY(r.out.isEmpty());
        QVERIFY2(oneErrorLine(r) && r.err.contains(QLatin1String("after the time-out")) && r.err.contains(QLatin1String("--timeout")),
                 qPrintable(r.err));
    } else {
        // The port was given as a path, not a COM name, so both the port and device columns show
        // that path.
        QCOMPARE(r.out, QStringLiteral("%1\t%1\t%2 8N1\tstation 1\tidentifier 6699\n").arg(slow.devicePath(), found));
    }
}

void TestKt22ctl::help_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    QTest::newRow("program") << "--help" << "Exit codes:\n  0  success\n  1  usage";
    QTest::newRow("help command") << "help scan" << "Usage: kt22ctl scan";
    QTest::newRow("command --help") << "set output --help" << "5V";
    QTest::newRow("every command") << "read -h" << "--input";
    QTest::newRow("unit") << "--help" << "--unit raw|V|mA";
    QTest::newRow("rates") << "--help" << "--rates LIST";
    QTest::newRow("guards") << "--help" << "--restart-guard G";
    QTest::newRow("over range") << "--help" << "--allow-over-range";
}

void TestKt22ctl::help()
{
    QFETCH(QString, line);
    QFETCH(QString, text);
    const Run r = ctl(args(line));
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(text), qPrintable(r.out));
    // An unknown help topic is a usage error, exit 1; this is checked again in every row.
    QCOMPARE(ctl(args(QStringLiteral("help frobnicate"))).code, 1);
}

void TestKt22ctl::version()
{
    const Run r = ctl({QStringLiteral("--version")});
    QCOMPARE(r.code, 0);
    // KT22_VERSION is a string literal joined to the text around it, so the printed version must
    // match the one built into the test.
    QCOMPARE(r.out, QStringLiteral("kt22ctl " KT22_VERSION "\n"));
    QVERIFY(r.err.isEmpty());
}

// A module that answers later than the time-out: every answer is an error (exit 3, with the hint to
// raise --timeout) or the right values, never a late answer taken for the next request.
void TestKt22ctl::lateReplies_data()
{
    QTest::addColumn<QString>("delay");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("mustSucceed");
    // Each row has a delay above its time-out, except the last, where 800 ms covers the 350 ms
    // delay and success is required.
    QTest::newRow("550 ms, default time-out") << "550" << "info" << false;
    QTest::newRow("550 ms, default time-out, JSON") << "550" << "--json info" << false;
    QTest::newRow("350 ms, 300 ms time-out") << "350" << "--timeout 300 info" << false;
    QTest::newRow("350 ms, 300 ms time-out, JSON") << "350" << "--timeout 300 --json info" << false;
    QTest::newRow("350 ms, 300 ms time-out, station 1") << "350" << "--station 1 --timeout 300 --json info" << false;
    QTest::newRow("350 ms, time-out long enough") << "350" << "--timeout 800 --json info" << true;
}

void TestKt22ctl::lateReplies()
{
    QFETCH(QString, delay);
    QFETCH(QString, line);
    QFETCH(bool, mustSucceed);
    SimProcess slow;
    QVERIFY2(slow.start({QStringLiteral("--port"), QStringLiteral("13"), QStringLiteral("--delay-ms"), delay}),
             qPrintable(slow.errorText()));
    const Run r = ctl(args(QStringLiteral("--port COM13 ") + line));
    // A run may still succeed where mustSucceed is false, but its values must then be right. A
    // reply to one request taken for another would show wrong fields.
    if (r.code == 0) {
        if (line.contains(QLatin1String("--json"))) {
            const QJsonObject o = jsonLine(r.out.trimmed());
            QCOMPARE(o.value(QStringLiteral("identifier")).toInt(), 6699);
            QCOMPARE(o.value(QStringLiteral("station")).toInt(), 1);
            QCOMPARE(o.value(QStringLiteral("baudRate")).toInt(), 9600);
            QCOMPARE(o.value(QStringLiteral("parity")).toString(), QStringLiteral("none"));
            QCOMPARE(o.value(QStringLiteral("stopBits")).toDouble(), 1.0);
        } else {
            // The last line says which station answered, at which settings, on the slow module's port.
            QCOMPARE(r.out, QStringLiteral("identifier: 6699\nstation: 1\nbaud rate: 9600\nparity: none\nstop bits: 1\n"
                                           "answered: station 1 at 9600 8N1 on COM13 (%1), asked at station 0\n")
                                .arg(slow.devicePath()));
        }
    } else {
        QVERIFY2(!mustSucceed, qPrintable(describe(r)));
        // A failure must be exit 3 with the raise --timeout hint. Stdout may hold a JSON error
        // line, but never an identifier unless the object also has ok false.
        QCOMPARE(r.code, 3);
        QVERIFY2(oneErrorLine(r) && r.err.contains(QLatin1String("raise --timeout")), qPrintable(r.err));
        QVERIFY(!r.out.contains(QLatin1String("identifier\":")) || r.out.contains(QLatin1String("\"ok\":false")));
    }
}

void TestKt22ctl::broadcastWrite_data()
{
    QTest::addColumn<QString>("simMode"); // "" or a fault option of the simulator
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("write");    // the write the module received, without CRC: exactly once
    QTest::addColumn<QString>("readBack"); // the read that followed it, or ""

    const QString silent = QStringLiteral("--broadcast-silent");
    // --broadcast-silent makes the module not answer writes to station 0. With no --station,
    // kt22ctl uses station 0 (frames begin with 00) and still confirms the value by reading it
    // back.
    QTest::newRow("unanswered output write") << silent << "set output 2 5V" << 0
                                             << "CH2 output set to 5.0000 V (raw 2000) (confirmed by read-back)\n"
                                             << "00 06 01 A5 07 D0" << "00 03 01 A5 00 01";
    QTest::newRow("answered output write") << "" << "set output 2 5V" << 0
                                           << "CH2 output set to 5.0000 V (raw 2000) (confirmed by read-back)\n"
                                           << "00 06 01 A5 07 D0" << "00 03 01 A5 00 01";
    QTest::newRow("unanswered raw write") << silent << "write 0x1A4 100 200" << 0
                                          << "wrote 2 registers from 0x01A4 (confirmed by read-back)\n"
                                          << "00 10 01 A4 00 02 04 00 64 00 C8" << "00 03 01 A4 00 02";
    // Writes the station register 0x001E and reads that one word back.
    QTest::newRow("unanswered station write") << silent << "set station 7" << 0
                                              << "station address set to 7 (confirmed by read-back)\n"
                                              << "00 06 00 1E 00 07" << "00 03 00 1E 00 01";
    // An unanswered reset gives exit 3 with no read after it, and it is still sent once.
    QTest::newRow("unanswered reset") << silent << "reset" << 3 << "" << "00 06 01 09 AA 55" << "";
}

void TestKt22ctl::broadcastWrite()
{
    QFETCH(QString, simMode);
    QFETCH(QString, line);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, write);
    QFETCH(QString, readBack);
    SimProcess module;
    // The 60 s reset window means the reset row fails only for lack of a reply.
    QStringList simArgs{QStringLiteral("--port"), QStringLiteral("14"), QStringLiteral("--reset-window-ms"), QStringLiteral("60000")};
    if (!simMode.isEmpty())
        simArgs.append(simMode);
    QVERIFY2(module.start(simArgs), qPrintable(module.errorText()));

    const Run r = ctl(args(QStringLiteral("--port COM14 ") + line));
    QVERIFY2(r.code == code, qPrintable(describe(r)));
    QCOMPARE(r.out, out);
    if (code != 0)
        QVERIFY2(oneErrorLine(r) && r.err.contains(QLatin1String("sent once")), qPrintable(r.err));
    const QStringList log = module.logLines();
    // Escaped because a frame is used as a regex. Anchored at the start and followed by a space,
    // so only frames whose bytes before the CRC are exactly these count.
    const QStringList writes = log.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(write + QLatin1Char(' '))));
    QCOMPARE(writes.size(), 1); // never repeated
    const qsizetype at = log.indexOf(writes.first());
    if (readBack.isEmpty()) {
        // With no read-back expected, the write must be the last frame logged.
        QCOMPARE(at, log.size() - 1);
    } else {
        // The read-back must come immediately after the write.
        QVERIFY2(at + 1 < log.size() && log[at + 1].startsWith(readBack + QLatin1Char(' ')), qPrintable(log.join(QLatin1Char('|'))));
    }
}

void TestKt22ctl::controlCharactersAreEscaped_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("shown");
    // A newline and ESC in the path must be shown as \n and \e. The port cannot be opened, so this
    // is exit 2.
    QTest::newRow("port path") << QStringList{QStringLiteral("--port"), QStringLiteral("/dev/kt22\nfake\x1b[2J"), QStringLiteral("get"), QStringLiteral("id")}
                               << 2 << QStringLiteral("/dev/kt22\\nfake\\e[2J");
    // A bad parity value is a usage error, exit 1, shown quoted with its newline escaped.
    QTest::newRow("option value") << QStringList{QStringLiteral("--port"), QStringLiteral("COM3"), QStringLiteral("--parity"), QStringLiteral("x\ny"), QStringLiteral("info")}
                                  << 1 << QStringLiteral("'x\\ny'");
    // A carriage return becomes \r and BEL becomes \x07.
    QTest::newRow("command") << QStringList{QStringLiteral("--port"), QStringLiteral("COM3"), QStringLiteral("ge\rt\x07")}
                             << 1 << QStringLiteral("'ge\\rt\\x07'");
    // Even inside a JSON run, the value with an escape sequence and BEL appears only in escaped
    // form.
    QTest::newRow("value, JSON") << QStringList{QStringLiteral("--json"), QStringLiteral("--port"), QStringLiteral("COM3"), QStringLiteral("set"),
                                                QStringLiteral("output"), QStringLiteral("1"), QStringLiteral("5\n\x1b]0;x\x07V")}
                                 << 1 << QStringLiteral("'5\\n\\e]0;x\\x07V'");
}

void TestKt22ctl::controlCharactersAreEscaped()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, shown);
    const int before = int(sim.logLines().size());
    const Run r = ctl(arguments);
    QCOMPARE(r.code, code);
    QVERIFY2(oneErrorLine(r) && r.err.contains(shown), qPrintable(r.err));
    // No raw ESC, CR or BEL may reach stderr. A raw newline would break the single-line check
    // already made.
    QVERIFY(!r.err.contains(QChar(0x1B)) && !r.err.contains(QLatin1Char('\r')) && !r.err.contains(QChar(0x07)));
    if (arguments.contains(QStringLiteral("--json"))) {
        QCOMPARE(r.outLines().size(), 1);
        // The JSON error field carries the same escaped text as stderr.
        QVERIFY(jsonLine(r.out.trimmed()).value(QStringLiteral("error")).toString().contains(shown));
    }
    // Nothing reaches the main simulator; each of these runs stops before sending.
    QCOMPARE(sim.logLines().size(), before);
}

// info, get and scan name the line settings alike: numbers as numbers, names in lower case.
void TestKt22ctl::oneJsonSchema()
{
    const QJsonObject info = jsonLine(ctl(args(com() + QStringLiteral("--json info"))).out.trimmed());
    const Run scanRun = ctl(args(QStringLiteral("scan --port COM%1 --rates 9600 --json").arg(MainPort)));
    QVERIFY2(scanRun.code == 0, qPrintable(describe(scanRun)));
    const QJsonObject scan = jsonLine(scanRun.outLines().value(0));
    QJsonObject get;
    // Each get adds its fields to one object. A later "command" replaces the earlier one, which
    // these checks do not read.
    for (const char *what : {"baud", "parity", "stop", "station"}) {
        const QJsonObject o = jsonLine(ctl(args(com() + QStringLiteral("--json get ") + QLatin1String(what))).out.trimmed());
        for (auto it = o.begin(); it != o.end(); ++it)
            get.insert(it.key(), it.value());
    }
    for (const QJsonObject &o : {info, scan, get}) {
        // isDouble() holds for any JSON number, so this rejects a rate given as a string while
        // accepting an integer.
        QVERIFY2(o.value(QStringLiteral("baudRate")).isDouble() && o.value(QStringLiteral("baudRate")).toInt() == 9600,
                 QJsonDocument(o).toJson().constData());
        QCOMPARE(o.value(QStringLiteral("parity")).toString(), QStringLiteral("none"));
        QVERIFY(o.value(QStringLiteral("stopBits")).isDouble() && o.value(QStringLiteral("stopBits")).toDouble() == 1.0);
        QVERIFY(o.value(QStringLiteral("station")).isDouble() && o.value(QStringLiteral("station")).toInt() == 1);
    }
    // The codes must agree between info and get; scan is not required to carry them.
    QCOMPARE(info.value(QStringLiteral("baudCode")), get.value(QStringLiteral("baudCode")));
    QCOMPARE(info.value(QStringLiteral("parityCode")), get.value(QStringLiteral("parityCode")));
    QCOMPARE(info.value(QStringLiteral("stopCode")), get.value(QStringLiteral("stopCode")));
}

// The window's panel, its cycle and its own port object on the simulator, for one read or write.
struct TestKt22ctl::Window
{
    // Members are built in this order and destroyed in reverse. The panel goes before the form and
    // cycle it uses, and the cycle before the monitor, sink and port object it was given.
    QTimer pollTimer;
    QTimer replyTimer;
    QPlainTextEdit monitorBox;
    QLineEdit stationBox;
    RecordingMessageSink messages;
    cComm comm;
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<RequestCycle> cycle;
    // Built before the constructor body runs, so the panel created there can attach to it.
    std::unique_ptr<QWidget> form = makeAnalogOutputsForm();
    std::unique_ptr<AnalogOutputPanel> panel;

    explicit Window(int port)
    {
        // The poll timer is handed over before the port is opened at 9600, the simulator's rate.
        comm.InitObject(&pollTimer);
        comm.OpenComm(port, 9600, 0, 0);
        stationBox.setText(QStringLiteral("1"));
        monitor = std::make_unique<Monitor>(&monitorBox);
        // The station box reads "1", so the window talks to station 1, like com().
        cycle = std::make_unique<RequestCycle>(&comm, &replyTimer, monitor.get(), &messages, stationBoxText(&stationBox));
        panel = std::make_unique<AnalogOutputPanel>(form.get(), *cycle);
    }
    // Closes the port so kt22ctl can open COM3 once the window is gone.
    ~Window() { comm.CloseComm(); }

    template<typename T>
    T *child(const char *name) const { return form->findChild<T *>(QLatin1String(name)); }

    // CH`channel`, volts; clicks `button` and waits until the reply has been decoded.
    bool exchange(int channel, const char *button)
    {
        // The combo box index starts at zero, so CH3 is index 2.
        child<QComboBox>("DACch")->setCurrentIndex(channel - 1);
        child<QCheckBox>("AD_OR_MA")->setChecked(true);
        child<QCheckBox>("V_OR_I")->setChecked(false);
        // Made before the click, so a reply processed before wait() starts still counts. wait()
        // returns false if no reply comes within 5 s.
        QSignalSpy processed(cycle.get(), &RequestCycle::replyProcessed);
        child<QPushButton>(button)->click();
        return processed.wait(5000);
    }
};

void TestKt22ctl::valueSetHereIsShownByTheWindow()
{
    // 7.25 V / 0.0025 = 2900 raw.
    const Run r = ctl(args(com() + QStringLiteral("set output 3 7.25V")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    // Run before the window opens COM3, so the two never hold the port at once.
    const Run g = ctl(args(com() + QStringLiteral("get output 3 --unit V")));

    Window window(MainPort);
    QVERIFY(window.comm.PortOpen());
    // With CH3 chosen, clicking Command14 makes the window read the output back into DAC1.
    QVERIFY(window.exchange(3, "Command14"));
    // The window's 读取 shows the same text as kt22ctl's get.
    QCOMPARE(window.child<QLineEdit>("DAC1")->text(), QStringLiteral("7.2500"));
    QCOMPARE(g.out, QStringLiteral("7.2500\n"));
}

void TestKt22ctl::valueSetByTheWindowIsReadHere()
{
    {
        // Kept in its own block so its destructor closes COM3 before kt22ctl opens it.
        Window window(MainPort);
        QVERIFY(window.comm.PortOpen());
        // 3.3 V is 3.3 / 0.0025 = 1320 raw. Clicking Command37 with CH4 chosen writes it as the
        // power-on value.
        window.child<QLineEdit>("init_data")->setText(QStringLiteral("3.3"));
        QVERIFY(window.exchange(4, "Command37"));
        // The sink recorded no message, so the window reported no problem with the write.
        QVERIFY(window.messages.messages.isEmpty());
    }
    const Run r = ctl(args(com() + QStringLiteral("get power-on 4 --unit V")));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    // kt22ctl reading 3.3000 shows that both sides use the same scale for power-on values.
    QCOMPARE(r.out, QStringLiteral("3.3000\n"));
}

KT22_TEST_MAIN(TestKt22ctl)
#include "tst_kt22ctl.moc"
