// The command line of kt22ctl: what each command line asks for, and the refusals (with what to try)
// of bad ones, before any port is touched.

#include "commandline.h"
#include "ctlrunner.h"
#include "ctltext.h"
#include "helptext.h"
#include "optiontable.h"
#include "testmain.h"

#include "serial/linemode.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTextStream>

using A = Invocation::Action;
// QTest::addColumn<A> and QFETCH(A, action) in actions_data/actions store and fetch the enum
// through QVariant, so the enum must be known to Qt's meta-type system.
Q_DECLARE_METATYPE(Invocation::Action)

namespace {
// Splits a command line into arguments on single spaces and drops empty parts, so no row can pass
// an empty argument as its own word. Rows that need an empty value write it as "--option=", as in
// valueKindsRefuseAlike_data.
QStringList words(const char *line)
{
    return QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}
} // namespace

// Each private slot runs as a test function. A slot named X_data fills a table, and X then runs
// once per row and reads the columns back with QFETCH. Most cases call CommandLine::parse on a
// split line and check either the Invocation it returns or the error and hint of a refusal.
class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void actions_data();
    void actions();
    void lineOptions();
    void outputValues_data();
    void outputValues();
    void settingValues_data();
    void settingValues();
    void rawRegisters();
    void refusals_data();
    void refusals();
    void typosGetASuggestion_data();
    void typosGetASuggestion();
    void valueKindsRefuseAlike_data();
    void valueKindsRefuseAlike();
    void valueKindsAtTheirBounds();
    void readers_data();
    void readers();
    void profileOptions_data();
    void profileOptions();
    void help_data();
    void help();
    void scanRates();
    void watchTargets_data();
    void watchTargets();
    void usageErrorsInJsonNameTheCommand_data();
    void usageErrorsInJsonNameTheCommand();
    void helpNamesEveryOption();
    void version_data();
    void version();
    void lineModeOfTheLine_data();
    void lineModeOfTheLine();
    void controlCharactersEscaped_data();
    void controlCharactersEscaped();
};

// Each row gives a command line, the action it must parse to, the lower-case command name and the
// channel. The channel is 0 for commands that take none.
void TestCommandLine::actions_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<A>("action");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("channel");

    QTest::newRow("ports") << "ports" << A::Ports << "ports" << 0;
    QTest::newRow("info") << "--port COM3 info" << A::Info << "info" << 0;
    // Options may come after the command as well as before it.
    QTest::newRow("options after the command") << "info --port COM3" << A::Info << "info" << 0;
    // A bare number is accepted as the port.
    QTest::newRow("get output") << "--port 3 get output 2" << A::GetOutput << "get output" << 2;
    // A channel may be written with a "CH" prefix in either case, as here and in "ch1" on the next
    // row; only the number is kept.
    QTest::newRow("get power-on, CH form") << "--port 3 get power-on CH4" << A::GetPowerOn << "get power-on" << 4;
    QTest::newRow("get calibration") << "--port 3 get calibration ch1" << A::GetCalibration << "get calibration" << 1;
    QTest::newRow("get station") << "--port 3 get station" << A::GetStation << "get station" << 0;
    QTest::newRow("get baud") << "--port 3 get baud" << A::GetBaud << "get baud" << 0;
    QTest::newRow("get parity") << "--port 3 get parity" << A::GetParity << "get parity" << 0;
    QTest::newRow("get stop") << "--port 3 get stop" << A::GetStop << "get stop" << 0;
    QTest::newRow("get id") << "--port 3 get id" << A::GetId << "get id" << 0;
    QTest::newRow("set output") << "--port 3 set output 1 5V" << A::SetOutput << "set output" << 1;
    QTest::newRow("set power-on") << "--port 3 set power-on 3 12mA" << A::SetPowerOn << "set power-on" << 3;
    QTest::newRow("set calibration") << "--port 3 set calibration 2 -5" << A::SetCalibration << "set calibration" << 2;
    QTest::newRow("set station") << "--port 3 set station 5" << A::SetStation << "set station" << 0;
    QTest::newRow("restart") << "--port 3 restart" << A::Restart << "restart" << 0;
    QTest::newRow("reset") << "--port 3 reset" << A::Reset << "reset" << 0;
    // scan parses without --port. The refusals table shows that 'info' and 'apply' do not.
    QTest::newRow("scan without a port") << "scan" << A::Scan << "scan" << 0;
    QTest::newRow("read") << "--port 3 read 30" << A::Read << "read" << 0;
    QTest::newRow("write") << "--port 3 write 30 1" << A::Write << "write" << 0;
    // Command words match in any case. commandName comes back in lower case, as the other rows
    // write it.
    QTest::newRow("commands in any case") << "--port 3 GET Output 1" << A::GetOutput << "get output" << 1;
    QTest::newRow("save") << "--port 3 save p.json --with-outputs" << A::Save << "save" << 0;
    QTest::newRow("diff") << "--port 3 diff p.json" << A::Diff << "diff" << 0;
    // apply takes every profile option together; profileOptions checks which flags each
    // combination sets.
    QTest::newRow("apply") << "--port 3 apply p.json --all --dry-run --with-calibration --station-to 7 --restart" << A::Apply << "apply" << 0;
    QTest::newRow("watch outputs") << "--port 3 watch outputs" << A::Watch << "watch outputs" << 0;
    // A watched register may be given in hex, followed by a count.
    QTest::newRow("watch read") << "--port 3 watch read 0x1A4 4" << A::Watch << "watch read" << 0;
}

void TestCommandLine::actions()
{
    QFETCH(QString, line);
    QFETCH(A, action);
    QFETCH(QString, name);
    QFETCH(int, channel);
    // parse returns a Result whose invocation is empty on refusal. The error text is printed when
    // the verify fails.
    const auto r = CommandLine::parse(words(qPrintable(line)));
    QVERIFY2(r.invocation, qPrintable(r.error));
    QCOMPARE(r.invocation->action, action);
    QCOMPARE(r.invocation->commandName, name);
    QCOMPARE(r.invocation->channel, channel);
}

void TestCommandLine::lineOptions()
{
    // A lower-case Windows-style port name is accepted and gives port number 7.
    auto r = CommandLine::parse(words("--port com7 get id"));
    QVERIFY(r.invocation);
    // These are the values used when no option is given: 9600 baud, no parity, one stop bit, a 500
    // ms time-out and 2 retries.
    const Invocation defaults = *r.invocation;
    QCOMPARE(defaults.port->number(), 7);
    QCOMPARE(defaults.station, 0); // the window's station box starts at "0"
    QCOMPARE(defaults.line.baud, 9600);
    QCOMPARE(defaults.line.parity, SerialPortLink::Parity::None);
    QCOMPARE(defaults.line.stopBits, 1);
    QCOMPARE(defaults.timeoutMs, 500);
    // timeoutGiven stays false while the 500 ms default stands, so later code can tell a given
    // --timeout from the default one.
    QVERIFY(!defaults.timeoutGiven);
    QCOMPARE(defaults.retries, 2);
    QVERIFY(!defaults.trace && !defaults.json);

    // Every option here follows the command. The line mixes "--opt=value" with "--opt value" and
    // writes the parity in upper case.
    r = CommandLine::parse(words("get id --port=/dev/ttyUSB0 --baud 19200 --parity EVEN --stop=2 --station 247 "
                                 "--timeout 50 --retries 0 --trace --json"));
    QVERIFY2(r.invocation, qPrintable(r.error));
    const Invocation &inv = *r.invocation;
    // A device path gives port number 0 and keeps the path as written.
    QCOMPARE(inv.port->number(), 0);
    QCOMPARE(inv.port->path(), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(inv.line.baud, 19200);
    QCOMPARE(inv.line.parity, SerialPortLink::Parity::Even);
    QCOMPARE(inv.line.stopBits, 2);
    // --station accepts up to 255; 247 is inside that range, and the refusals table refuses 256.
    QCOMPARE(inv.station, 247);
    QCOMPARE(inv.timeoutMs, 50);
    QVERIFY(inv.timeoutGiven);
    QCOMPARE(inv.retries, 0);
    QVERIFY(inv.trace && inv.json);
}

void TestCommandLine::outputValues_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("raw");

    // The raw column gives the scale. 5V → 2000 and 10V → 4000 make 400 raw per volt, and 12mA →
    // 2400 and 20mA → 4000 make 200 raw per milliampere. Full scale is 4000 raw for both units.
    QTest::newRow("raw by option") << "set output 1 2000 --unit raw" << int(OutputUnit::Raw) << 2000;
    QTest::newRow("raw by suffix") << "set output 1 2000raw" << int(OutputUnit::Raw) << 2000;
    QTest::newRow("volts by suffix") << "set output 2 5V" << int(OutputUnit::Volts) << 2000;
    QTest::newRow("volts, lower case, fraction") << "set output 2 2.5v" << int(OutputUnit::Volts) << 1000;
    QTest::newRow("milliamperes by suffix") << "set power-on 1 12mA" << int(OutputUnit::Milliamperes) << 2400;
    // Here the unit comes from --unit and the value stands alone. The trailing "--" adds no
    // argument, so the row still has exactly a channel and a value.
    QTest::newRow("suffix after a space") << "set output 1 --unit mA 20 --" << int(OutputUnit::Milliamperes) << 4000;
    QTest::newRow("unit option") << "set output 1 10 --unit V" << int(OutputUnit::Volts) << 4000;
    QTest::newRow("suffix agreeing with the option") << "set output 1 10V --unit v" << int(OutputUnit::Volts) << 4000;
    // 0.00375 V × 400 = 1.5 raw, and rounding half to even gives 2. On the next row 3999.5raw
    // rounds the same way to the even 4000, which is still within full scale.
    QTest::newRow("halves to even") << "set output 1 0.00375V" << int(OutputUnit::Volts) << 2;
    QTest::newRow("raw with a fraction") << "set output 1 3999.5raw" << int(OutputUnit::Raw) << 4000;
    // Beyond full scale only when asked for; then as the window would send it.
    QTest::newRow("beyond full scale, asked for") << "set output 1 10.5V --allow-over-range" << int(OutputUnit::Volts) << 4200;
    // 10.5V on the row above is 4200 raw, past the 4000 of full scale; it is accepted only with
    // --allow-over-range. On this row the flag sits between the channel and the value, and 65535
    // is the largest 16-bit word.
    QTest::newRow("raw over range, asked for") << "set power-on 1 --allow-over-range 65535 --unit raw" << int(OutputUnit::Raw) << 65535;
}

void TestCommandLine::outputValues()
{
    QFETCH(QString, line);
    QFETCH(int, unit);
    QFETCH(int, raw);
    // Every row is prefixed with "--port 1" so that only the command part varies. entry.word() is
    // the raw register value the command will send.
    const auto r = CommandLine::parse(words(qPrintable(QStringLiteral("--port 1 ") + line)));
    QVERIFY2(r.invocation, qPrintable(r.error));
    QCOMPARE(int(r.invocation->unit), unit);
    QVERIFY(r.invocation->entry.ok());
    QCOMPARE(int(r.invocation->entry.word()), raw);
}

void TestCommandLine::settingValues_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("high");
    QTest::addColumn<int>("low");

    // The high and low columns matter only for calibration rows. For the other settings they are 0
    // and unused, and settingValue holds the number or code sent.
    QTest::newRow("station") << "set station 254" << 254 << 0 << 0;
    QTest::newRow("baud 1200 is code 2") << "set baud 1200" << 2 << 0 << 0;
    QTest::newRow("baud 9600 is code 5") << "set baud 9600" << 5 << 0 << 0;
    QTest::newRow("baud 115200 is code 11") << "set baud 115200" << 11 << 0 << 0;
    QTest::newRow("parity odd") << "set parity odd" << 1 << 0 << 0;
    QTest::newRow("parity EVEN") << "set parity EVEN" << 2 << 0 << 0;
    QTest::newRow("stop 1.0") << "set stop 1.0" << 0 << 0 << 0;
    // 1.5 stop bits (code 1) and 56000 baud (code 9) parse only with --allow-unreachable. The
    // refusals table rejects both without it, because the PC side could not reach the module
    // afterwards.
    QTest::newRow("stop 1.5 as the window sends it, asked for") << "set stop 1.5 --allow-unreachable" << 1 << 0 << 0;
    QTest::newRow("baud 56000, asked for") << "set baud 56000 --allow-unreachable" << 9 << 0 << 0;
    QTest::newRow("stop 2") << "set stop 2" << 2 << 0 << 0;
    // A trim is kept as a 16-bit two's-complement word split into two bytes. -5 is 0xFFFB, giving
    // high 0xFF and low 0xFB; -128 is 0xFF80 and 126 is 0x007E.
    QTest::newRow("calibration -5") << "set calibration 1 -5" << -5 << 0xFF << 0xFB;
    QTest::newRow("calibration -128") << "set calibration 1 -128" << -128 << 0xFF << 0x80;
    QTest::newRow("calibration 126") << "set calibration 1 126" << 126 << 0x00 << 0x7E;
    // "--" lets a negative value through that would otherwise be read as an option. The "-129"
    // refusal uses the same form.
    QTest::newRow("calibration after --") << "set calibration 1 -- -5" << -5 << 0xFF << 0xFB;
}

void TestCommandLine::settingValues()
{
    QFETCH(QString, line);
    QFETCH(int, value);
    QFETCH(int, high);
    QFETCH(int, low);
    const auto r = CommandLine::parse(words(qPrintable(QStringLiteral("--port 1 ") + line)));
    QVERIFY2(r.invocation, qPrintable(r.error));
    // Calibration rows check the trim and its two bytes in entry. Every other setting checks
    // settingValue only.
    if (r.invocation->action == A::SetCalibration) {
        QCOMPARE(int(r.invocation->entry.value()), value);
        QCOMPARE(int(r.invocation->entry.high()), high);
        QCOMPARE(int(r.invocation->entry.low()), low);
    } else {
        QCOMPARE(int(r.invocation->settingValue), value);
    }
}

void TestCommandLine::rawRegisters()
{
    // "0x01a4" is read as hex in lower case with a leading zero. --input asks for input registers
    // instead of holding registers.
    auto r = CommandLine::parse(words("--port 1 read 0x01a4 4 --input"));
    QVERIFY2(r.invocation, qPrintable(r.error));
    QCOMPARE(r.invocation->reg, quint16(0x01A4));
    QCOMPARE(r.invocation->count, 4);
    QVERIFY(r.invocation->inputRegisters);

    // Values given signed or unsigned become 16-bit words: -1 → 0xFFFF and -32768 → 0x8000. count
    // follows the number of values given, 4 here.
    r = CommandLine::parse(words("--port 1 write 420 -1 0xFFFE 65535 -32768"));
    QVERIFY2(r.invocation, qPrintable(r.error));
    QCOMPARE(r.invocation->reg, quint16(420));
    QCOMPARE(r.invocation->values, (QList<quint16>{0xFFFF, 0xFFFE, 0xFFFF, 0x8000}));
    QCOMPARE(r.invocation->count, 4);
}

void TestCommandLine::refusals_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("hint");

    // Each row gives a refused line, a piece of the error and a piece of the hint. Hints point to
    // --help, to 'kt22ctl ports' for port mistakes, or to the allowed values.
    QTest::newRow("no command") << "--port 1" << "no command" << "--help";
    QTest::newRow("unknown command") << "--port 1 frobnicate" << "'frobnicate' is not a command" << "--help";
    QTest::newRow("unknown option") << "--port 1 info --verbose" << "unknown option --verbose" << "--help";
    QTest::newRow("unknown short option") << "--port 1 info -x" << "unknown option -x" << "--help";
    QTest::newRow("option without value") << "info --port" << "--port needs a value" << "--help";
    QTest::newRow("flag with a value") << "--port 1 info --json=yes" << "--json takes no value" << "--help";
    QTest::newRow("no port") << "info" << "'info' needs a port" << "kt22ctl ports";
    QTest::newRow("COM0") << "--port COM0 info" << "port numbers run from COM1 to COM100" << "kt22ctl ports";
    QTest::newRow("COM101") << "--port COM101 info" << "port numbers run from COM1 to COM100" << "kt22ctl ports";
    // A leading zero in a COM name is refused, and the message shows the form to use.
    QTest::newRow("COM07: no leading zero") << "--port COM07 info" << "no leading zero (COM7)" << "kt22ctl ports";
    QTest::newRow("COM alone") << "--port COM info" << "has no port number" << "kt22ctl ports";
    QTest::newRow("network address cut off") << "--port tcp:// info" << "not a whole network address" << "kt22ctl ports";
    // For an unknown or unreadable rate, the hint lists the rates the PC side can use, ending at
    // 115200.
    QTest::newRow("PC rate unknown") << "--port 1 --baud 56000 info" << "cannot use --baud 56000" << "115200";
    QTest::newRow("rate not a number") << "--port 1 --baud fast info" << "cannot use --baud fast" << "9600";
    QTest::newRow("parity") << "--port 1 --parity mark info" << "not a parity" << "none, odd or even";
    // On the PC side only 1 or 2 stop bits are accepted. The module setting "set stop 1.5" is
    // refused separately and allowed only with --allow-unreachable.
    QTest::newRow("stop 1.5 on the PC side") << "--port 1 --stop 1.5 info" << "--stop '1.5'" << "from 1 to 2";
    QTest::newRow("station above 255") << "--port 1 --station 256 info" << "--station '256'" << "from 0 to 255";
    QTest::newRow("station with a fraction") << "--port 1 --station 1.5 info" << "--station '1.5'" << "whole number";
    QTest::newRow("time-out 0") << "--port 1 --timeout 0 info" << "--timeout '0'" << "from 1 to 60000";
    QTest::newRow("retries") << "--port 1 --retries 11 info" << "--retries '11'" << "from 0 to 10";
    QTest::newRow("get without what") << "--port 1 get" << "'get' needs what to get" << "output, power-on";
    QTest::newRow("set id") << "--port 1 set id 5" << "'set id' is not a command" << "station, baud";
    QTest::newRow("channel 0") << "--port 1 get output 0" << "'0' is not a channel" << "1, 2, 3 or 4";
    QTest::newRow("channel 5") << "--port 1 get output CH5" << "'CH5' is not a channel" << "1, 2, 3 or 4";
    QTest::newRow("no channel") << "--port 1 get output" << "needs a channel" << "--help";
    QTest::newRow("no value") << "--port 1 set output 1" << "needs a channel and a value" << "--help";
    QTest::newRow("extra argument") << "--port 1 get output 1 2" << "too many arguments" << "--help";
    QTest::newRow("not a number") << "--port 1 set output 1 five" << "'five' is not a number" << "5V";
    // A comma as decimal mark and an exponent (next row) are both refused as numbers. The hint
    // shows a written example such as 5V.
    QTest::newRow("comma decimal") << "--port 1 set output 1 2,5V" << "'2,5V' is not a number" << "5V";
    QTest::newRow("exponent") << "--port 1 set output 1 1e3" << "'1e3' is not a number" << "5V";
    QTest::newRow("negative output") << "--port 1 set output 1 -1V" << "outside what the output can take" << "0 … 10 V";
    QTest::newRow("negative raw") << "--port 1 set output 1 -400raw" << "outside what the output can take" << "0 … 4000";
    // 4000 mA is 4000 × 200 = 800000 raw, far beyond what the register holds. The hint gives the
    // milliampere range.
    QTest::newRow("too large for the register") << "--port 1 set output 1 4000mA" << "outside" << "0 … 20 mA";
    QTest::newRow("unit disagrees") << "--port 1 set output 1 5V --unit mA" << "in V but --unit says mA" << "unit";
    QTest::newRow("unknown unit") << "--port 1 get output 1 --unit A" << "--unit 'A' is not a unit" << "raw, V or mA";
    QTest::newRow("unit on another command") << "--port 1 info --unit V" << "--unit does not apply to 'info'" << "info --help";
    QTest::newRow("input on get") << "--port 1 get id --input" << "--input does not apply" << "--help";
    // A trim must lie from -128 to 127. The next row passes -129 after "--" so it is read as a
    // value.
    QTest::newRow("calibration 128") << "--port 1 set calibration 1 128" << "out of range" << "-128 to 127";
    QTest::newRow("calibration -129") << "--port 1 set calibration 1 -- -129" << "out of range" << "-128 to 127";
    // A trim is a whole number of steps: never rounded to one.
    QTest::newRow("calibration 1.5") << "--port 1 set calibration 1 1.5" << "1.5 is not a whole number" << "-128 to 127";
    QTest::newRow("calibration 127.4") << "--port 1 set calibration 1 127.4" << "not a whole number" << "-128 to 127";
    // "2.0" is refused even though its value is whole: a written fraction is never taken as a
    // trim.
    QTest::newRow("calibration 2.0") << "--port 1 set calibration 1 2.0" << "not a whole number" << "-128 to 127";
    QTest::newRow("calibration text") << "--port 1 set calibration 1 x" << "'x' is not a number" << "-128 to 127";
    // set station takes addresses 1 to 254, while the --station option (see lineOptions) takes 0
    // to 255.
    QTest::newRow("station 0") << "--port 1 set station 0" << "not a station address" << "from 1 to 254";
    QTest::newRow("station 255") << "--port 1 set station 255" << "not a station address" << "from 1 to 254";
    // 43000 and 56000 are rates the module knows but the PC side cannot use, so they are refused
    // as 'cannot use'. 300 and 14400 further down are refused as 'no rate'.
    QTest::newRow("baud 43000") << "--port 1 set baud 43000" << "cannot use 43000" << "38400, 57600";
    QTest::newRow("baud 56000") << "--port 1 set baud 56000" << "cannot use 56000" << "38400, 57600";
    // 25 V × 400 = raw 10000. The message names that raw value against the 4000 of full scale, and
    // the hint offers --allow-over-range.
    QTest::newRow("volts above full scale") << "--port 1 set output 1 25V" << "above full scale (raw 10000 > 4000)"
                                            << "--allow-over-range";
    QTest::newRow("raw above full scale") << "--port 1 set output 1 65535 --unit raw" << "above full scale" << "0 … 4000 (raw)";
    QTest::newRow("raw just above") << "--port 1 set power-on 4 4001raw" << "above full scale" << "--allow-over-range";
    // 4001.5raw rounds half to even to 4002, which is above 4000 and so refused. 3999.5raw in
    // outputValues rounds to 4000 and passes.
    QTest::newRow("rounded above") << "--port 1 set output 1 4001.5raw" << "above full scale" << "--allow-over-range";
    // 20.01 mA × 200 = 4002 raw, just past full scale.
    QTest::newRow("mA above full scale") << "--port 1 set output 1 20.01mA" << "above full scale" << "0 … 20 mA";
    QTest::newRow("over-range on a get") << "--port 1 get output 1 --allow-over-range" << "--allow-over-range does not apply"
                                         << "--help";
    QTest::newRow("over-range on calibration") << "--port 1 set calibration 1 5 --allow-over-range"
                                               << "--allow-over-range does not apply" << "--help";
    QTest::newRow("baud 300") << "--port 1 set baud 300" << "no rate '300'" << "1200, 2400";
    QTest::newRow("baud 14400") << "--port 1 set baud 14400" << "no rate '14400'" << "38400, 57600, 115200";
    QTest::newRow("watch nothing") << "--port 1 watch" << "'watch' needs what to watch" << "outputs, power-on, line, read";
    QTest::newRow("watch what") << "--port 1 watch inputs" << "'watch inputs' is not a command" << "outputs, power-on";
    QTest::newRow("watch outputs 1") << "--port 1 watch outputs 1" << "too many arguments for 'watch outputs': 1" << "watch";
    QTest::newRow("watch read nothing") << "--port 1 watch read" << "'watch read' needs a register" << "watch";
    // Two registers from 0xFFFF would need register 65536. The same check applies to read further
    // down.
    QTest::newRow("watch read past the end") << "--port 1 watch read 0xFFFF 2" << "run past register 65535" << "fewer";
    QTest::newRow("interval 5") << "--port 1 watch outputs --interval 5" << "--interval '5'" << "from 10 to 3600000";
    QTest::newRow("interval on read") << "--port 1 read 5 --interval 100" << "--interval does not apply to 'read'" << "--help";
    QTest::newRow("unit on watch line") << "--port 1 watch line --unit V" << "--unit does not apply to 'watch line'" << "watch --help";
    QTest::newRow("input on watch outputs") << "--port 1 watch outputs --input" << "--input does not apply" << "watch --help";
    QTest::newRow("parity value") << "--port 1 set parity space" << "'space' is not a parity" << "none, odd or even";
    QTest::newRow("stop value") << "--port 1 set stop 3" << "not a number of stop bits" << "1, 1.5 or 2";
    // Settings that would put the module out of this PC's reach, and values without their unit.
    QTest::newRow("stop 1.5") << "--port 1 set stop 1.5" << "cannot use 1.5 stop bits, so the module would be out of reach"
                              << "--allow-unreachable";
    // 56000 on the module side is refused with a hint to --allow-unreachable, as settingValues
    // accepts it once that flag is given.
    QTest::newRow("baud 56000, the hint") << "--port 1 set baud 56000" << "cannot use 56000 bit/s" << "--allow-unreachable";
    QTest::newRow("unreachable on a get") << "--port 1 get stop --allow-unreachable" << "--allow-unreachable does not apply"
                                          << "--help";
    QTest::newRow("unreachable on diff") << "--port 1 diff a.json --allow-unreachable" << "--allow-unreachable does not apply"
                                         << "--help";
    // A plain number has no unit for an output or a power-on value. The message spells out the
    // three written forms, and the hint offers --unit raw.
    QTest::newRow("output without a unit") << "--port 1 set output 2 5" << "5 has no unit: write 5V, 5mA or 5raw, or give --unit"
                                           << "--unit raw";
    QTest::newRow("power-on without a unit") << "--port 1 set power-on 1 12.5" << "12.5 has no unit: write 12.5V, 12.5mA or 12.5raw"
                                             << "--unit raw";
    // --allow-over-range does not stand in for a unit; the value still needs one.
    QTest::newRow("over range without a unit") << "--port 1 set output 1 65535 --allow-over-range" << "65535 has no unit"
                                               << "--unit raw";
    QTest::newRow("register text") << "--port 1 read foo" << "'foo' is not a register number" << "0x01A4";
    QTest::newRow("register too large") << "--port 1 read 0x10000" << "not a register number" << "0x01A4";
    // A read count runs from 1 to 125.
    QTest::newRow("read count 126") << "--port 1 read 0 126" << "COUNT '126'" << "from 1 to 125";
    QTest::newRow("read past the end") << "--port 1 read 0xFFFF 2" << "run past register 65535" << "fewer";
    QTest::newRow("write nothing") << "--port 1 write 5" << "needs a register and at least one value" << "--help";
    // Write values are accepted from -32768 to 65535. These two rows check one past each end.
    QTest::newRow("write value too large") << "--port 1 write 5 65536" << "'65536' is not a 16-bit value" << "-32768";
    QTest::newRow("write value too small") << "--port 1 write 5 -32769" << "'-32769' is not a 16-bit value" << "-32768";
    // A rate list is refused as a whole when one entry, here 56000, is a rate the PC side cannot
    // use.
    QTest::newRow("scan rates") << "scan --rates 9600,56000" << "--rates '9600,56000'" << "commas";
    QTest::newRow("guard") << "--port 1 restart --restart-guard 0x10000" << "not a 16-bit value" << "0xFFFF";
    QTest::newRow("guard on the wrong command") << "--port 1 restart --reset-guard 1" << "--reset-guard does not apply" << "restart --help";
    QTest::newRow("save without a file") << "--port 1 save" << "'save' needs a profile file" << "save --help";
    QTest::newRow("diff of two files") << "--port 1 diff a.json b.json" << "too many arguments for 'diff': b.json" << "diff --help";
    QTest::newRow("apply without a port") << "apply a.json" << "'apply' needs a port" << "--port";
    QTest::newRow("--dry-run on diff") << "--port 1 diff a.json --dry-run" << "--dry-run does not apply to 'diff'" << "diff --help";
    QTest::newRow("--with-calibration on save") << "--port 1 save a.json --with-calibration"
                                                << "--with-calibration does not apply to 'save'" << "save --help";
    QTest::newRow("--restart on restart") << "--port 1 restart --restart" << "--restart does not apply to 'restart'" << "restart --help";
    // --station-to takes 1 to 254; both 0 here and 255 further down are refused.
    QTest::newRow("--station-to 0") << "--port 1 apply a.json --station-to 0" << "--station-to '0' is not a station address" << "1 to 254";
    QTest::newRow("line without a report") << "--port 1 line --profile a.json" << "needs --profile FILE and --report FILE.csv" << "line --help";
    QTest::newRow("line, station 255") << "--port 1 line --profile a.json --report r.csv --first-station 255" << "--first-station '255'" << "from 1 to 254";
    QTest::newRow("line, count 0") << "--port 1 line --profile a.json --report r.csv --count 0" << "--count '0'" << "from 1 to";
    QTest::newRow("--count on apply") << "--port 1 apply a.json --count 2" << "--count does not apply to 'apply'" << "apply --help";
    QTest::newRow("--station-to 255") << "--port 1 apply a.json --station-to 255" << "--station-to '255'" << "1 to 254";
}

void TestCommandLine::refusals()
{
    QFETCH(QString, line);
    QFETCH(QString, error);
    QFETCH(QString, hint);
    const auto r = CommandLine::parse(words(qPrintable(line)));
    QVERIFY(!r.invocation);
    QVERIFY2(r.error.contains(error), qPrintable(r.error));
    QVERIFY2(r.hint.contains(hint), qPrintable(r.hint));
    // Error and hint must each be one line. The loop after this one checks that no hint offers
    // 43000 or 56000, whichever row is run.
    QVERIFY(!r.error.contains(QLatin1Char('\n')) && !r.hint.contains(QLatin1Char('\n')));
    // A choice offered is one that is taken: the module's rates that the PC side cannot use are not.
    for (const char *refused : {"43000", "56000"})
        QVERIFY2(!r.hint.contains(QLatin1String(refused)), qPrintable(r.hint));
}

void TestCommandLine::typosGetASuggestion_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("suggestion"); // empty: none is offered
    // Close misspellings of commands, of get/set/watch targets and of options get a "did you mean"
    // suggestion. An empty suggestion column means none may appear.
    QTest::newRow("command, letters swapped") << "--port 1 gte id" << "did you mean 'get'?";
    QTest::newRow("command, one letter more") << "--port 1 infoo" << "did you mean 'info'?";
    QTest::newRow("command, capitals") << "--port 1 SACN" << "did you mean 'scan'?";
    QTest::newRow("set target") << "--port 1 set ouput 1 5V" << "did you mean 'set output'?";
    QTest::newRow("get target") << "--port 1 get calibraton 1" << "did you mean 'get calibration'?";
    QTest::newRow("watch target") << "--port 1 watch outpts" << "did you mean 'watch outputs'?";
    QTest::newRow("option") << "--port 1 --stattion 3 info" << "did you mean '--station'?";
    QTest::newRow("option, two edits") << "--port 1 info --jsno" << "did you mean '--json'?";
    QTest::newRow("option with a value") << "--port 1 --timout=50 info" << "did you mean '--timeout'?";
    QTest::newRow("far from every command") << "--port 1 frobnicate" << "";
    QTest::newRow("far from every option") << "--port 1 info --verbose" << "";
    // 'gxx' gets no suggestion, while '--jsno' on an earlier row is also named two edits away and
    // gets one.
    QTest::newRow("short word, two edits") << "--port 1 gxx id" << "";
    QTest::newRow("far from every target") << "--port 1 get voltage 1" << "";
}

void TestCommandLine::typosGetASuggestion()
{
    QFETCH(QString, line);
    QFETCH(QString, suggestion);
    const auto r = CommandLine::parse(words(qPrintable(line)));
    QVERIFY(!r.invocation);
    if (suggestion.isEmpty()) {
        QVERIFY2(!r.hint.contains(QLatin1String("did you mean")), qPrintable(r.hint));
    } else {
        // The suggestion opens the hint. The length check below makes sure the usual hint text
        // still follows it.
        QVERIFY2(r.hint.startsWith(suggestion), qPrintable(r.hint));
        // The usual hint follows the suggestion.
        QVERIFY2(r.hint.size() > suggestion.size() + 1, qPrintable(r.hint));
    }
}

void TestCommandLine::valueKindsRefuseAlike_data()
{
    // Options of one kind refuse in one way, whichever command they belong to.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("hint");
    const QString loop = QStringLiteral("--port 1 loopcheck --unit mA ");
    // loopcheck is given --unit and line is given --profile and --report, so that each row fails
    // only on the option it is testing.
    const QString line = QStringLiteral("--port 1 line --profile a.json --report r.csv ");
    // Times in milliseconds.
    QTest::newRow("--timeout") << "--port 1 --timeout 0 info" << "--timeout '0' is not a time in milliseconds from 1 to 60000"
                               << "give --timeout in milliseconds, a whole number from 1 to 60000";
    // --collision-ms takes 0 as its lower bound (valueKindsAtTheirBounds accepts it), so -1 is the
    // first refused value.
    QTest::newRow("--collision-ms") << "--port 1 --collision-ms -1 info" << "--collision-ms '-1' is not a time in milliseconds from 0"
                                    << "give --collision-ms in milliseconds";
    // Times are whole milliseconds; a fraction is refused like any other bad time.
    QTest::newRow("--interval") << "--port 1 watch outputs --interval 1.5" << "--interval '1.5' is not a time in milliseconds from 10 to 3600000"
                                << "give --interval in milliseconds";
    QTest::newRow("--probe-timeout") << "--port 1 scan --stations 1-3 --probe-timeout 60001"
                                     << "--probe-timeout '60001' is not a time in milliseconds from 1 to 60000"
                                     << "give --probe-timeout in milliseconds";
    QTest::newRow("--settle") << loop + "--settle 600001" << "--settle '600001' is not a time in milliseconds from 0 to 600000"
                              << "give --settle in milliseconds, a whole number from 0 to 600000";
    QTest::newRow("--meter-timeout") << loop + "--meter-timeout 0" << "--meter-timeout '0' is not a time in milliseconds from 1 to 600000"
                                     << "give --meter-timeout in milliseconds";
    // Station addresses.
    QTest::newRow("--station") << "--port 1 --station 256 info" << "--station '256' is not a station address"
                               << "give a whole number from 0 to 255";
    // --first-station, --station-to and set station take 1 to 254, while --station takes 0 to 255.
    QTest::newRow("--first-station") << line + "--first-station 0" << "--first-station '0' is not a station address"
                                     << "give a whole number from 1 to 254";
    QTest::newRow("--station-to") << "--port 1 apply a.json --station-to 1.5" << "--station-to '1.5' is not a station address"
                                  << "give a whole number from 1 to 254";
    QTest::newRow("set station") << "--port 1 set station 300" << "'300' is not a station address" << "give a whole number from 1 to 254";
    // Channels: one rule for an argument and for the channels of a loop check.
    QTest::newRow("get output 02") << "--port 1 get output 02" << "'02' is not a channel" << "1, 2, 3 or 4";
    // A sign or a leading zero makes a channel unreadable, the same as "02" on the row above.
    QTest::newRow("calibrate +2") << "--port 1 calibrate +2 --unit mA" << "'+2' is not a channel" << "1, 2, 3 or 4";
    QTest::newRow("--channels 02") << loop + "--channels 02" << "--channels '02' is not a list of channels" << "1 … 4";
    QTest::newRow("--channels of line") << line + "--loop-check --meter m --unit mA --channels 1,+2"
                                        << "--channels '1,+2' is not a list of channels" << "1 … 4";
    // 16-bit values.
    QTest::newRow("--restart-guard") << "--port 1 restart --restart-guard -1" << "--restart-guard '-1' is not a 16-bit value" << "0xFFFF";
    // Every guard option refuses its value with the same "not a 16-bit value" message and a hint
    // up to 0xFFFF.
    QTest::newRow("--reset-guard") << "--port 1 reset --reset-guard x" << "--reset-guard 'x' is not a 16-bit value" << "0xFFFF";
    // File names: an empty one names no file, for every option that takes one.
    QTest::newRow("--profile") << "--port 1 line --profile= --report r.csv" << "--profile needs a file name, not an empty one"
                               << "line --help";
    // Empty file names are given as "--option=" because words() drops empty words. Each option
    // that takes a file name refuses them with the same message.
    QTest::newRow("--report of line") << "--port 1 line --profile a.json --report=" << "--report needs a file name, not an empty one"
                                      << "line --help";
    QTest::newRow("--report of loopcheck") << loop + "--report=" << "--report needs a file name, not an empty one" << "loopcheck --help";
    QTest::newRow("--csv") << loop + "--csv=" << "--csv needs a file name, not an empty one" << "loopcheck --help";
    QTest::newRow("--report-dir") << line + "--loop-check --meter m --unit mA --report-dir="
                                  << "--report-dir needs a file name, not an empty one" << "line --help";
}

void TestCommandLine::valueKindsRefuseAlike()
{
    QFETCH(QString, line);
    QFETCH(QString, error);
    QFETCH(QString, hint);
    const auto r = CommandLine::parse(words(qPrintable(line)));
    QVERIFY(!r.invocation);
    // The error must start with the expected text exactly, which is stricter than the contains
    // check in refusals.
    QCOMPARE(r.error.left(error.size()), error);
    QVERIFY2(r.hint.contains(hint), qPrintable(r.hint));
}

// The reader of each kind of value, with values it takes and values it refuses. `option` names an
// option of that kind; empty: a channel argument ("get output CH"). A value taken is shown as the
// reader gives it (lists joined with commas); a refusal by the start of its message.
void TestCommandLine::readers_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("value");   // empty: refused
    QTest::addColumn<QString>("refusal"); // the message's start when refused
    // A row for a value that must be read: refusal is empty, and value is how the reader's result
    // is shown.
    const auto good = [](const char *option, const char *text, const char *value) {
        QTest::addRow("%s %s", option, text) << QString::fromUtf8(option) << QString::fromUtf8(text) << QString::fromUtf8(value) << QString();
    };
    // A row for a value that must be refused: value is empty, and refusal is the start of the
    // message.
    const auto bad = [](const char *option, const char *text, const char *refusal) {
        QTest::addRow("%s %s refused", option, text) << QString::fromUtf8(option) << QString::fromUtf8(text) << QString()
                                                     << QString::fromUtf8(refusal);
    };
    // Channels: one digit, optionally after CH; the same rule alone and in a list.
    good("", "2", "2");
    // The option column is empty, so readers sends this text straight to OptionValue::channel.
    // Upper or lower "CH" is dropped.
    good("", "CH4", "4");
    good("", "ch1", "1");
    bad("", "02", "'02' is not a channel");
    bad("", "+2", "'+2' is not a channel");
    bad("", "2.0", "'2.0' is not a channel");
    bad("", "5", "'5' is not a channel");
    good("channels", "1,3", "1,3");
    // Items of a channel list are trimmed and lose their CH prefix. The refused rows below show
    // that a repeated, empty or out-of-range item refuses the whole list.
    good("channels", " CH2 , ch4", "2,4");
    bad("channels", "02", "--channels '02' is not a list of channels");
    bad("channels", "1,1", "--channels '1,1' is not a list of channels");
    bad("channels", "1,,2", "--channels '1,,2' is not a list of channels");
    bad("channels", "5", "--channels '5' is not a list of channels");
    // Station addresses, and lists of them.
    good("station-to", "254", "254");
    // As an option, a station address runs from 1 to 254. The good "stations" row expands "1-3,7"
    // to 1, 2, 3 and 7.
    bad("station-to", "0", "--station-to '0' is not a station address");
    bad("station-to", "1.5", "--station-to '1.5' is not a station address");
    good("stations", "1-3,7", "1,2,3,7");
    bad("stations", "0", "--stations '0' is not a list of station addresses");
    // Rates of the PC side, and lists of them.
    good("baud", "19200", "19200");
    // A single rate the PC side cannot use is refused the same way as one that is not a number.
    bad("baud", "56000", "the PC side cannot use --baud 56000");
    bad("baud", "fast", "the PC side cannot use --baud fast");
    good("rates", "9600, 19200", "9600,19200");
    bad("rates", "9600,56000", "--rates '9600,56000' is not a list of rates");
    bad("rates", "", "--rates '' is not a list of rates");
    // Units and parities by name.
    good("unit", "mA", "2");
    // A good unit or parity comes back as its enum value shown as an integer: mA and even both
    // give 2.
    bad("unit", "A", "--unit 'A' is not a unit");
    good("parity", "even", "2");
    bad("parity", "mark", "--parity 'mark' is not a parity");
    // Times in milliseconds.
    good("timeout", "60000", "60000");
    // 60000 is the top of --timeout and is accepted on the row above; 0 is below its range.
    bad("timeout", "0", "--timeout '0' is not a time in milliseconds from 1 to 60000");
    bad("settle", "1.5", "--settle '1.5' is not a time in milliseconds");
    // Percentages of span: a tolerance above 0, points from 0.
    good("tolerance", "0.05%", "0.05");
    // The % sign is optional. A tolerance must be above 0 and at most 10, so 10 passes, 10.5%
    // fails, and an exponent is refused.
    good("tolerance", "10", "10");
    bad("tolerance", "0", "--tolerance '0' is not a percentage more than 0 and at most 10 %");
    bad("tolerance", "10.5%", "--tolerance '10.5%' is not a percentage");
    bad("tolerance", "1e-2", "--tolerance '1e-2' is not a percentage");
    good("points", "0, 33.3%,100", "0,33.3,100");
    bad("points", "0,101", "--points '0,101' is not a list of percentages from 0 to 100 %");
    bad("points", "50,", "--points '50,' is not a list of percentages");
    // Whole numbers and 16-bit values.
    good("count", "100000", "100000");
    // 100000 is the top of --count; 0 is below its range.
    bad("count", "0", "--count '0' is not a whole number from 1 to 100000");
    // A hex guard is shown in decimal: 0x55AA reads as 21930.
    good("reset-guard", "0x55AA", "21930");
    bad("reset-guard", "0x10000", "--reset-guard '0x10000' is not a 16-bit value");
    // Dates, times and results.
    good("reference-due", "2027-06-30", "2027-06-30");
    // Dates must be real calendar dates, so month 13 is refused. --since keeps the time and zone
    // it was given.
    bad("reference-due", "2027-13-01", "--reference-due '2027-13-01' is not a date");
    good("since", "2026-12-14T08:00:00Z", "2026-12-14T08:00:00Z");
    bad("since", "yesterday", "--since 'yesterday' is not a date");
    // A result is matched in any case and shown in upper case; unknown words are refused.
    good("result", "pass", "PASS");
    bad("result", "OK", "--result 'OK' is not a result");
    // Lists of names, names, file names, ports and record stores.
    good("exclude", "COM3, /dev/ttyS*", "COM3,/dev/ttyS*");
    // Names in the exclude list are trimmed and kept with their wildcards. A list with only blanks
    // names no port.
    bad("exclude", " , ", "--exclude ' , ' names no port");
    good("operator", " Ann ", "Ann");
    bad("operator", "  ", "--operator needs NAME");
    // "-" is taken as a CSV file name.
    good("csv", "-", "-");
    bad("csv", "", "--csv needs a file name");
    good("port", "COM3", "COM3");
    // A port refusal starts with "--port: " and then gives the port reader's own reason.
    bad("port", "COM07", "--port: ");
    good("records", "none", "none");
    good("records", "postgresql://line@db.example.com:5433/plant", "postgresql://line@db.example.com:5433/plant");
    bad("records", " ", "--records needs");
}

void TestCommandLine::readers()
{
    QFETCH(QString, option);
    QFETCH(QString, text);
    QFETCH(QString, value);
    QFETCH(QString, refusal);
    OptionValue::Refusal why;
    std::optional<QVariant> read;
    if (option.isEmpty()) {
        // A channel is read with an empty option name, matching the empty option column.
        if (const auto channel = OptionValue::channel(QString(), text, why))
            read = QVariant(*channel);
    } else {
        // The name is looked up without its "--". A name missing from the table fails the row
        // before reading.
        const OptionTable::Option *known = OptionTable::find(option);
        QVERIFY(known);
        read = OptionTable::read(*known, text, why);
    }
    // For a refusal, nothing may be read, the message must start with the expected text, and it
    // must stay on one line.
    if (value.isEmpty()) {
        QVERIFY2(!read, qPrintable(option + QLatin1Char(' ') + text));
        QVERIFY2(why.error.startsWith(refusal), qPrintable(why.error));
        QVERIFY2(!why.error.contains(QLatin1Char('\n')), qPrintable(why.error));
        return;
    }
    QVERIFY2(read, qPrintable(why.error));
    // Values are shown with toString by default. Lists of numbers or strings are joined with
    // commas, dates use ISO format, and record targets use their description, to match the value
    // column.
    QString shown = read->toString();
    if (read->metaType() == QMetaType::fromType<QList<int>>()) {
        QStringList items;
        for (int v : read->value<QList<int>>())
            items.append(QString::number(v));
        shown = items.join(QLatin1Char(','));
    } else if (read->metaType() == QMetaType::fromType<QList<double>>()) {
        QStringList items;
        for (double v : read->value<QList<double>>())
            items.append(QString::number(v));
        shown = items.join(QLatin1Char(','));
    } else if (read->metaType() == QMetaType::fromType<QStringList>()) {
        shown = read->toStringList().join(QLatin1Char(','));
    } else if (read->metaType() == QMetaType::fromType<QDate>()) {
        shown = read->toDate().toString(Qt::ISODate);
    } else if (read->metaType() == QMetaType::fromType<RecordTarget>()) {
        shown = read->value<RecordTarget>().description();
    }
    QCOMPARE(shown, value);
}

void TestCommandLine::valueKindsAtTheirBounds()
{
    // The bounds themselves are accepted: --collision-ms 0, --station 0 and --timeout 60000.
    auto r = CommandLine::parse(words("--port 1 --collision-ms 0 --station 0 --timeout 60000 info"));
    QVERIFY2(r.invocation, qPrintable(r.error));
    QCOMPARE(r.invocation->collisionMs, 0);
    QCOMPARE(r.invocation->station, 0);
    QCOMPARE(r.invocation->timeoutMs, 60000);

    // The top probe time-out is accepted, and a stations range expands in order.
    r = CommandLine::parse(words("--port 1 scan --stations 1-3 --probe-timeout 60000"));
    QVERIFY2(r.invocation, qPrintable(r.error));
    QCOMPARE(r.invocation->probeTimeoutMs, 60000);
    QCOMPARE(r.invocation->stations, (QList<int>{1, 2, 3}));

    // 254 is the highest first station, and 100000 the highest count.
    r = CommandLine::parse(words("--port 1 line --profile a.json --report r.csv --first-station 254 --count 100000"));
    QVERIFY2(r.invocation, qPrintable(r.error));
    QCOMPARE(r.invocation->firstStation, 254);
    QCOMPARE(r.invocation->lineCount, 100000);

    // --settle 0 and --meter-timeout 600000 are the bounds; --csv and --report give the two output
    // paths of loopcheck.
    r = CommandLine::parse(words("--port 1 loopcheck --unit V --settle 0 --meter-timeout 600000 --csv c.csv --report r.html"));
    QVERIFY2(r.invocation, qPrintable(r.error));
    QCOMPARE(r.invocation->loop.settleMs, 0);
    QCOMPARE(r.invocation->loop.meterTimeoutMs, 600000);
    QCOMPARE(r.invocation->loop.csvPath, QStringLiteral("c.csv"));
    QCOMPARE(r.invocation->loop.htmlPath, QStringLiteral("r.html"));

    // stationTo and restartGuard are optionals. Here they must hold the values given, with 0xFFFF
    // as the top guard.
    r = CommandLine::parse(words("--port 1 apply a.json --station-to 254 --restart-guard 0xFFFF"));
    QVERIFY2(r.invocation, qPrintable(r.error));
    QCOMPARE(r.invocation->stationTo, std::optional<int>(254));
    QCOMPARE(r.invocation->restartGuard, std::optional<quint16>(0xFFFF));
}

void TestCommandLine::watchTargets_data()
{
    using W = Invocation::WatchTarget;
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<bool>("input");
    // Without a register or options, watch gives reg 0, count 1, an interval of 1000 ms and
    // holding registers.
    QTest::newRow("outputs") << "--port 1 watch outputs" << int(W::Outputs) << 0 << 1 << 1000 << false;
    QTest::newRow("power-on, V") << "--port 1 watch power-on --unit V --interval 250" << int(W::PowerOn) << 0 << 1 << 250 << false;
    // Watch targets match in any case. 10 ms is the smallest interval, and the "read input" row
    // uses the largest, 3600000 ms.
    QTest::newRow("line") << "--port 1 watch LINE --interval=10" << int(W::LineSettings) << 0 << 1 << 10 << false;
    QTest::newRow("read") << "--port 1 watch read 0x1A4 4" << int(W::Registers) << 0x1A4 << 4 << 1000 << false;
    QTest::newRow("read input") << "--port 1 watch read 7 --input --interval 3600000" << int(W::Registers) << 7 << 1 << 3600000 << true;
}

void TestCommandLine::watchTargets()
{
    QFETCH(QString, line);
    QFETCH(int, target);
    QFETCH(int, reg);
    QFETCH(int, count);
    QFETCH(int, intervalMs);
    QFETCH(bool, input);
    const auto r = CommandLine::parse(words(qPrintable(line)));
    QVERIFY2(r.invocation, qPrintable(r.error));
    QCOMPARE(int(r.invocation->watchTarget), target);
    QCOMPARE(int(r.invocation->reg), reg);
    QCOMPARE(r.invocation->count, count);
    QCOMPARE(r.invocation->intervalMs, intervalMs);
    QCOMPARE(r.invocation->inputRegisters, input);
}

void TestCommandLine::usageErrorsInJsonNameTheCommand_data()
{
    QTest::addColumn<QString>("line");
    // A null QString marks a line that names no command. The check below then expects JSON null.
    QTest::addColumn<QString>("command"); // null: the line names none
    QTest::newRow("bad channel") << "--json --port COM3 get output 5" << "get output";
    QTest::newRow("bad option value before the command") << "--json --baud fast --port COM3 info" << "info";
    QTest::newRow("no port") << "--json watch outputs" << "watch outputs";
    // The target is unknown, so only "set" is named; an unknown command on the next row is named
    // as typed.
    QTest::newRow("unknown target") << "--json --port COM3 set colour 1" << "set";
    QTest::newRow("unknown command") << "--json frobnicate" << "frobnicate";
    QTest::newRow("no command") << "--json --port COM3" << QString();
}

void TestCommandLine::usageErrorsInJsonNameTheCommand()
{
    QFETCH(QString, line);
    QFETCH(QString, command);
    // CtlRunner writes to these strings through the two QTextStreams, so the test sees exactly
    // what would be printed.
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    CtlRunner runner(outStream, errStream);
    // A usage error ends with exit code 1 and, under --json, exactly one JSON line on standard
    // output.
    QCOMPARE(runner.run(words(qPrintable(line))), 1);
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    const QJsonObject json = QJsonDocument::fromJson(lines.first().toUtf8()).object();
    QCOMPARE(json.value(QStringLiteral("ok")), QJsonValue(false));
    QCOMPARE(json.value(QStringLiteral("exitCode")), QJsonValue(1));
    // The key must be present even when no command is named, so that it carries null instead of
    // being left out.
    QVERIFY(json.contains(QStringLiteral("command")));
    // A default QJsonValue is Null, which is what the command key must hold for the row without a
    // command.
    QCOMPARE(json.value(QStringLiteral("command")), command.isNull() ? QJsonValue() : QJsonValue(command));
}

void TestCommandLine::profileOptions_data()
{
    QTest::addColumn<QString>("line");
    // The names in the set column follow the order of the checks below, not the order on the
    // command line.
    QTest::addColumn<QString>("set"); // the options that are on, in the order of the struct; "station-to N"
    QTest::newRow("none") << "--port 1 apply p.json" << "";
    QTest::newRow("every one") << "--port 1 apply p.json --all --dry-run --with-calibration --with-station --with-outputs --restart"
                               << "outputs calibration station all dry-run restart";
    // --station-to=12 stands before the profile file, and the file is still taken as profilePath.
    QTest::newRow("station-to") << "--port 1 apply --station-to=12 p.json" << "station-to 12";
    QTest::newRow("save with outputs") << "--port 1 save p.json --with-outputs" << "outputs";
}

void TestCommandLine::profileOptions()
{
    QFETCH(QString, line);
    QFETCH(QString, set);
    const auto r = CommandLine::parse(words(qPrintable(line)));
    QVERIFY2(r.invocation, qPrintable(r.error));
    const Invocation &inv = *r.invocation;
    QCOMPARE(inv.profilePath, QStringLiteral("p.json"));
    // Each flag that is set adds its name in a fixed order. The joined string then equals the set
    // column only if exactly those flags are on.
    QStringList on;
    if (inv.withOutputs)
        on.append(QStringLiteral("outputs"));
    if (inv.withCalibration)
        on.append(QStringLiteral("calibration"));
    if (inv.withStation)
        on.append(QStringLiteral("station"));
    if (inv.stationTo)
        on.append(QStringLiteral("station-to %1").arg(*inv.stationTo));
    if (inv.allFields)
        on.append(QStringLiteral("all"));
    if (inv.dryRun)
        on.append(QStringLiteral("dry-run"));
    if (inv.restartAfter)
        on.append(QStringLiteral("restart"));
    QCOMPARE(on.join(QLatin1Char(' ')), set);
}

void TestCommandLine::help_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("topic");
    // All three forms ask for the program's help with an empty topic. A command before --help or
    // -h makes that command the topic.
    QTest::newRow("--help") << "--help" << "";
    QTest::newRow("-h") << "-h" << "";
    QTest::newRow("help") << "help" << "";
    QTest::newRow("help get") << "help get" << "get";
    QTest::newRow("command --help") << "set output --help" << "set output";
    // A help flag wins over a value that would otherwise be refused.
    QTest::newRow("help beats a bad value") << "set output 1 nonsense -h" << "set output";
}

void TestCommandLine::help()
{
    QFETCH(QString, line);
    QFETCH(QString, topic);
    const auto r = CommandLine::parse(words(qPrintable(line)));
    QVERIFY2(r.invocation, qPrintable(r.error));
    QCOMPARE(r.invocation->action, A::Help);
    QCOMPARE(r.invocation->helpTopic, topic);
}

void TestCommandLine::helpNamesEveryOption()
{
    const QString help = HelpText::program();
    const QStringList names = CommandLine::optionNames();
    // Checks that these names are in the list, so the loop below cannot pass on a short list.
    for (const char *expected : {"unit", "rates", "restart-guard", "reset-guard", "allow-over-range", "version", "input"})
        QVERIFY2(names.contains(QLatin1String(expected)), expected);
    // Each option must appear in the program help as "--name " followed by a space, so a name that
    // is only the prefix of a longer option does not count.
    for (const QString &name : names)
        QVERIFY2(help.contains(QStringLiteral("--") + name + QLatin1Char(' ')), qPrintable(name));
}

void TestCommandLine::version_data()
{
    QTest::addColumn<QString>("line");
    // --version wins wherever it stands, even beside a full command or a value that would be
    // refused.
    QTest::newRow("alone") << "--version";
    QTest::newRow("beside a command") << "--port 1 get id --version";
    QTest::newRow("beside a bad value") << "set output 1 nonsense --version";
}

void TestCommandLine::version()
{
    QFETCH(QString, line);
    const auto r = CommandLine::parse(words(qPrintable(line)));
    QVERIFY2(r.invocation, qPrintable(r.error));
    QCOMPARE(r.invocation->action, Invocation::Action::Version);
}

// The line settings of the command line in the serial layer's line-mode word, and back.
void TestCommandLine::lineModeOfTheLine_data()
{
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("mode");
    // The first row builds the expected word from LineMode flags; the others give it as a plain
    // integer. The checks below hold every row to the LineMode helpers as well.
    QTest::newRow("8N1") << int(SerialPortLink::Parity::None) << 1 << (LineMode::DataBits8 | LineMode::ParityNone | LineMode::StopBits1);
    QTest::newRow("8O1") << int(SerialPortLink::Parity::Odd) << 1 << 11;
    QTest::newRow("8E2") << int(SerialPortLink::Parity::Even) << 2 << 31;
    QTest::newRow("8N2") << int(SerialPortLink::Parity::None) << 2 << 7;
}

void TestCommandLine::lineModeOfTheLine()
{
    QFETCH(int, parity);
    QFETCH(int, stopBits);
    QFETCH(int, mode);
    // Only parity and stop bits are set; every row keeps the default data bits and rate.
    SerialPortLink::Line line;
    line.parity = SerialPortLink::Parity(parity);
    line.stopBits = stopBits;
    const int word = SerialPortLink::lineMode(line);
    QCOMPARE(word, mode);
    // Every row gives 8 data bits, and the two-stop-bit flag must follow stopBits.
    QCOMPARE(LineMode::dataBits(word), 8);
    QCOMPARE(LineMode::twoStopBits(word), stopBits == 2);
    // The word may carry no bit outside LineMode::AllBits.
    QCOMPARE(word & ~LineMode::AllBits, 0);
}

void TestCommandLine::controlCharactersEscaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << "COM3 /dev/ttyUSB0 5V" << "COM3 /dev/ttyUSB0 5V";
    QTest::newRow("newline") << "a\nb" << "a\\nb";
    QTest::newRow("carriage return and tab") << "a\r\tb" << "a\\r\\tb";
    QTest::newRow("escape sequence") << "\x1b[2J" << "\\e[2J";
    // fromLatin1 with an explicit length of 5 keeps the NUL, which would otherwise end the string.
    // The literal is split after \x07 because a hex escape would take the following 'b' as one
    // more hex digit.
    QTest::newRow("bell and NUL") << QString::fromLatin1("a\x07" "b\0c", 5) << "a\\x07b\\x00c";
    // DEL and the C1 control 0x9B are shown as \x with two upper-case hex digits.
    QTest::newRow("delete and C1") << QString(QChar(0x7F)) + QChar(0x9B) << "\\x7F\\x9B";
    QTest::newRow("line separators") << QString(QChar(0x2028)) + QChar(0x85) << "\\u2028\\x85";
    // A backslash is doubled so that text containing one cannot be mistaken for an escape made by
    // the printer.
    QTest::newRow("backslash stays readable") << "C:\\x" << "C:\\\\x";
    // Printable non-ASCII text passes unchanged.
    QTest::newRow("Chinese stays") << "发送: 01" << "发送: 01";
}

void TestCommandLine::controlCharactersEscaped()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(CtlText::escapeControls(text), shown);
}

void TestCommandLine::scanRates()
{
    // With no options, scan gets the default rate list checked below and needs no port.
    auto r = CommandLine::parse(words("scan"));
    QVERIFY(r.invocation);
    // Every rate both sides know; 43000 and 56000 are not on the PC side, 300 and 600 not in the module.
    QCOMPARE(r.invocation->scanRates, (QList<int>{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}));
    // A given --rates list is kept in the order written, not sorted.
    r = CommandLine::parse(words("scan --rates 19200,9600"));
    QVERIFY(r.invocation);
    QCOMPARE(r.invocation->scanRates, (QList<int>{19200, 9600}));
}

KT22_TEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
