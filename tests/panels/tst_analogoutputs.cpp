// The analog-output panel on the request cycle over a fake line: the requests each button sends,
// its refusals, and what the decoders show for a reply under the check-box states of that moment.

#include "panelrig.h"
#include "codec/crc16.h"
#include "codec/hextext.h"
#include "panels/analogoutputs.h"
#include "testenv.h"
#include "testmain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>

namespace {
// The unit a value case runs under. setUnit turns it into the two check-box states, and the
// decoder rows pick their expected text by it.
enum class Unit { Raw, Volts, Milliamperes };
}
// Registers Unit with Qt's meta-type system so QTest data columns can hold it and QFETCH can read
// it back.
Q_DECLARE_METATYPE(Unit)

class TestAnalogOutputs : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function, and before each row of a data-driven one, so every case
    // starts on a rig of its own.
    void init();
    // Runs after each case, including one whose check failed and returned early.
    void cleanup();

    void startState();
    void captions();
    void writeSendsValueBytes_data();
    void writeSendsValueBytes();
    void writeRefusals_data();
    void writeRefusals();
    void readRequests_data();
    void readRequests();
    void readWithoutChannel_data();
    void readWithoutChannel();
    void calibrationWrite_data();
    void calibrationWrite();
    void calibrationRefusals_data();
    void calibrationRefusals();
    void valueDecoders_data();
    void valueDecoders();
    void unitIsTakenAtDecoding();
    void calibrationDecoder_data();
    void calibrationDecoder();
    void shortReplyLeavesBox_data();
    void shortReplyLeavesBox();
    void exceptionReplyLeavesBox();
    void closedPortAfterClearing();
    void localeChangesNothing();

private:
    // Raw leaves both boxes unchecked, Volts checks AD_OR_MA only, and Milliamperes checks both.
    void setUnit(Unit unit);
    QPushButton *button(const char *name) const;
    QLineEdit *box(const QString &name) const;

    // Built by init and destroyed by cleanup. f, form and the three control pointers below all
    // point into it and are stale once it is reset.
    std::unique_ptr<PanelRig<AnalogOutputPanel>> rig;
    CycleFixture *f = nullptr;
    QWidget *form = nullptr;
    // Looked up with findChild rather than formChild, so a control the form lacks leaves null here
    // instead of stopping the run.
    QComboBox *DACch = nullptr;
    // Unchecked means raw register counts. Checked means a physical unit, which V_OR_I then
    // chooses (unchecked volts, checked milliamperes).
    QCheckBox *AD_OR_MA = nullptr;
    QCheckBox *V_OR_I = nullptr;
};

void TestAnalogOutputs::init()
{
    // A new rig brings a new settings folder, fake line and form. No channel choice, pending code,
    // message or log carries over from the previous case.
    rig = std::make_unique<PanelRig<AnalogOutputPanel>>();
    f = &rig->fixture;
    form = rig->form;
    DACch = form->findChild<QComboBox *>(QStringLiteral("DACch"));
    AD_OR_MA = form->findChild<QCheckBox *>(QStringLiteral("AD_OR_MA"));
    V_OR_I = form->findChild<QCheckBox *>(QStringLiteral("V_OR_I"));
}

void TestAnalogOutputs::cleanup()
{
    // The rig is destroyed first. Then the default locale goes back to C, because
    // localeChangesNothing sets it for the whole process and could leave it set if a check there
    // failed.
    rig.reset();
    QLocale::setDefault(QLocale::c());
}

void TestAnalogOutputs::setUnit(Unit unit)
{
    // setChecked changes the state without a click. Click handling is exercised only in captions
    // and unitIsTakenAtDecoding.
    AD_OR_MA->setChecked(unit != Unit::Raw);
    V_OR_I->setChecked(unit == Unit::Milliamperes);
}

QPushButton *TestAnalogOutputs::button(const char *name) const
{
    // formChild stops the run on an unknown name, so a misspelled button in a data row fails at
    // once rather than dereferencing null.
    return formChild<QPushButton>(form, QLatin1String(name));
}

QLineEdit *TestAnalogOutputs::box(const QString &name) const
{
    return formChild<QLineEdit>(form, name);
}

// The form before any input has no channel selected among CH1 to CH4, both boxes unchecked with
// their first captions, the value boxes empty and the calibration box at "0". The panel has
// registered a decoder for each of the three read codes while being built.
void TestAnalogOutputs::startState()
{
    QCOMPARE(DACch->currentIndex(), -1);
    QCOMPARE(DACch->count(), 4);
    QCOMPARE(DACch->itemText(0), QStringLiteral("CH1"));
    QCOMPARE(DACch->itemText(3), QStringLiteral("CH4"));
    QVERIFY(!AD_OR_MA->isChecked());
    QVERIFY(!V_OR_I->isChecked());
    QCOMPARE(AD_OR_MA->text(), QStringLiteral("DA值"));
    QCOMPARE(V_OR_I->text(), QStringLiteral("电压"));
    QCOMPARE(box("DAC1")->text(), QString());
    QCOMPARE(box("init_data")->text(), QString());
    QCOMPARE(box("just1")->text(), QStringLiteral("0"));
    for (int code : {AnalogOutputs::OutputRead, AnalogOutputs::PowerOnRead, AnalogOutputs::CalibrationRead})
        QVERIFY(f->cycle->hasDecoder(code));
}

// A click sets the caption from the new state and converts nothing.
void TestAnalogOutputs::captions()
{
    box("DAC1")->setText(QStringLiteral("2000"));
    box("init_data")->setText(QStringLiteral("1000"));
    AD_OR_MA->click();
    QCOMPARE(AD_OR_MA->text(), QStringLiteral("电压电流值"));
    AD_OR_MA->click();
    QCOMPARE(AD_OR_MA->text(), QStringLiteral("AD值")); // not the first caption "DA值"
    V_OR_I->click();
    QCOMPARE(V_OR_I->text(), QStringLiteral("电流"));
    V_OR_I->click();
    QCOMPARE(V_OR_I->text(), QStringLiteral("电压"));
    QCOMPARE(box("DAC1")->text(), QStringLiteral("2000"));
    QCOMPARE(box("init_data")->text(), QStringLiteral("1000"));
    QVERIFY(f->layer->written.isEmpty());
}

// Scale, traced from the rows: 4000 counts are 10 V or 20 mA, so a count is 0.0025 V or 0.005 mA.
// 5 V is 2000 = 07 D0 and 12 mA is 2400 = 09 60. The register is a base plus the channel index: 01
// A4 for output, 01 F4 for power-on.
void TestAnalogOutputs::writeSendsValueBytes_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<int>("channel");
    QTest::addColumn<Unit>("unit");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("sent");

    const QString out = QStringLiteral("Command13"), dac = QStringLiteral("DAC1");
    const QString pow = QStringLiteral("Command37"), init = QStringLiteral("init_data");
    QTest::newRow("CH2 5 V") << out << dac << 1 << Unit::Volts << "5" << "01 06 01 A5 07 D0";
    QTest::newRow("CH1 12 mA") << out << dac << 0 << Unit::Milliamperes << "12" << "01 06 01 A4 09 60";
    QTest::newRow("CH1 20 mA full scale") << out << dac << 0 << Unit::Milliamperes << "20" << "01 06 01 A4 0F A0";
    QTest::newRow("CH4 raw 4000") << out << dac << 3 << Unit::Raw << "4000" << "01 06 01 A7 0F A0";
    QTest::newRow("0 V") << out << dac << 0 << Unit::Volts << "0" << "01 06 01 A4 00 00";
    // 0.00125 V is half a count, which rounds half to even down to 0. 0.00375 V is 1.5 counts and
    // goes to 2, as raw 4000.5 goes to 4000 and 4001.5 to 4002.
    QTest::newRow("half step V to even 0") << out << dac << 0 << Unit::Volts << "0.00125" << "01 06 01 A4 00 00";
    QTest::newRow("1.5 steps V to even 2") << out << dac << 0 << Unit::Volts << "0.00375" << "01 06 01 A4 00 02";
    QTest::newRow("raw 4000.5 to even") << out << dac << 0 << Unit::Raw << "4000.5" << "01 06 01 A4 0F A0";
    QTest::newRow("raw 4001.5 to even") << out << dac << 0 << Unit::Raw << "4001.5" << "01 06 01 A4 0F A2";
    // Full scale is no limit: 10.5 V gives 4200 = 10 68. Negative counts go out as 16-bit two's
    // complement: -1 V is -400, and 65536 - 400 = 65136 = FE 70.
    QTest::newRow("10.5 V over full scale") << out << dac << 0 << Unit::Volts << "10.5" << "01 06 01 A4 10 68";
    QTest::newRow("-1 V two's complement") << out << dac << 0 << Unit::Volts << "-1" << "01 06 01 A4 FE 70";
    QTest::newRow("raw -400 two's complement") << out << dac << 0 << Unit::Raw << "-400" << "01 06 01 A4 FE 70";
    // Surrounding spaces are dropped; 2.5 V is 1000 = 03 E8, written to 01 A6 for index 2.
    QTest::newRow("spaces around") << out << dac << 2 << Unit::Volts << "  2.5 " << "01 06 01 A6 03 E8";
    QTest::newRow("power-on CH3 10 mA") << pow << init << 2 << Unit::Milliamperes << "10" << "01 06 01 F6 07 D0";
    QTest::newRow("power-on CH1 raw 0") << pow << init << 0 << Unit::Raw << "0" << "01 06 01 F4 00 00";
    QTest::newRow("power-on CH4 10 V") << pow << init << 3 << Unit::Volts << "10" << "01 06 01 F7 0F A0";
}

void TestAnalogOutputs::writeSendsValueBytes()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, boxName);
    QFETCH(int, channel);
    QFETCH(Unit, unit);
    QFETCH(QString, entry);
    QFETCH(QString, sent);

    DACch->setCurrentIndex(channel);
    setUnit(unit);
    box(boxName)->setText(entry);
    // A read code is made pending first, so the check that it is 0 afterwards shows a write drops
    // whatever read was awaited.
    f->cycle->setPendingCommand(AnalogOutputs::OutputRead);
    button(buttonName.toLatin1())->click();

    QCOMPARE(f->sentTexts(), QStringList{sent});
    QCOMPARE(f->cycle->PendingCommand(), 0);
    QCOMPARE(box(boxName)->text(), entry);
    QVERIFY(f->messages.messages.isEmpty());
}

// Each refusal is run for both value-write buttons, with the single message expected and what the
// box must hold afterwards.
void TestAnalogOutputs::writeRefusals_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<int>("channel");
    QTest::addColumn<Unit>("unit");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("boxAfter");

    const QString choose = QStringLiteral("请先选择通道\r\n");
    const QString number = QStringLiteral("请先输入数值\r\n");
    const QString range = AnalogOutputPanel::OutputOutOfRangeText;
    // The lambda starts a row named after the button and fills the two name columns, leaving the
    // remaining columns to the caller.
    for (const auto &[buttonName, boxName] : {std::pair{"Command13", "DAC1"}, std::pair{"Command37", "init_data"}}) {
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::addRow("%s %s", buttonName, what) << QString::fromLatin1(buttonName)
                                                             << QString::fromLatin1(boxName);
        };
        // The channel check comes first, so without a channel even an unparsable entry stays in
        // the box.
        row("no channel") << -1 << Unit::Volts << "5" << choose << "5";
        row("no channel, bad entry kept") << -1 << Unit::Raw << "abc" << choose << "abc";
        // Any entry that is not a plain decimal number is refused and the box emptied. That
        // includes the single space a read leaves, a unit suffix, a decimal comma and exponent
        // form.
        row("empty") << 0 << Unit::Raw << "" << number << "";
        row("space left by a read") << 0 << Unit::Raw << " " << number << "";
        row("letters") << 1 << Unit::Volts << "abc" << number << "";
        row("unit typed") << 1 << Unit::Volts << "5V" << number << "";
        row("comma decimal") << 1 << Unit::Milliamperes << "1,5" << number << "";
        row("exponent") << 1 << Unit::Raw << "1e3" << number << "";
        // Out-of-range entries stay for correction. 65536 does not fit 16 bits, and 4294967296 is
        // 2^32, past a 32-bit integer.
        row("raw 65536") << 2 << Unit::Raw << "65536" << range << "65536";
        row("raw beyond 32 bits") << 2 << Unit::Raw << "4294967296" << range << "4294967296";
        // 200 V is 80000 counts, which cut to 16 bits would become 14464, a plausible count. -200
        // mA is -40000 counts.
        row("200 V would alias") << 3 << Unit::Volts << "200" << range << "200";
        row("-200 mA") << 3 << Unit::Milliamperes << "-200" << range << "-200";
    }
}

// The code is 0 before any check; nothing is sent.
void TestAnalogOutputs::writeRefusals()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, boxName);
    QFETCH(int, channel);
    QFETCH(Unit, unit);
    QFETCH(QString, entry);
    QFETCH(QString, message);
    QFETCH(QString, boxAfter);

    DACch->setCurrentIndex(channel);
    setUnit(unit);
    box(boxName)->setText(entry);
    f->cycle->setPendingCommand(AnalogOutputs::OutputRead);
    button(buttonName.toLatin1())->click();

    // Exactly one message, with no icon, and no byte reaches the fake line.
    QVERIFY(f->layer->written.isEmpty());
    QCOMPARE(f->messages.texts(), QStringList{message});
    QCOMPARE(f->messages.messages.first().icon, MessageSink::Icon::None);
    QCOMPARE(f->cycle->PendingCommand(), 0);
    QCOMPARE(box(boxName)->text(), boxAfter);
}

// Each read sends function 03 for one register. Click leaves code 16, 17 or 31 pending, which
// picks the decoder for the reply. Value boxes are blanked to one space, calibration box is
// emptied. Calibration registers start at 01 B8.
void TestAnalogOutputs::readRequests_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("boxAfter");

    QTest::newRow("output CH1") << "Command14" << "DAC1" << 0 << "01 03 01 A4 00 01" << 16 << " ";
    QTest::newRow("output CH2") << "Command14" << "DAC1" << 1 << "01 03 01 A5 00 01" << 16 << " ";
    QTest::newRow("power-on CH3") << "Command36" << "init_data" << 2 << "01 03 01 F6 00 01" << 17 << " ";
    QTest::newRow("power-on CH4") << "Command36" << "init_data" << 3 << "01 03 01 F7 00 01" << 17 << " ";
    QTest::newRow("calibration CH1") << "Command2" << "just1" << 0 << "01 03 01 B8 00 01" << 31 << "";
    QTest::newRow("calibration CH4") << "Command2" << "just1" << 3 << "01 03 01 BB 00 01" << 31 << "";
}

void TestAnalogOutputs::readRequests()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, boxName);
    QFETCH(int, channel);
    QFETCH(QString, sent);
    QFETCH(int, code);
    QFETCH(QString, boxAfter);

    DACch->setCurrentIndex(channel);
    // Putting "123" in first shows the click replaces the box contents before any reply arrives.
    box(boxName)->setText(QStringLiteral("123"));
    button(buttonName.toLatin1())->click();

    QCOMPARE(f->sentTexts(), QStringList{sent});
    QCOMPARE(f->cycle->PendingCommand(), code);
    QCOMPARE(box(boxName)->text(), boxAfter);
    QVERIFY(f->messages.messages.isEmpty());
}

// Rows differ in more than buttons: calibration refusal has no line break in its message, and
// leaves code 31 and a blanked box.
void TestAnalogOutputs::readWithoutChannel_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("codeAfter");
    QTest::addColumn<QString>("boxAfter");

    // 读取 of 模拟量输出设置 checks before it touches anything.
    QTest::newRow("output") << "Command14" << "DAC1" << "请先选择通道\r\n" << 9 << "123";
    // 读取 of 上电值设置 refuses in the same way instead of reading the register before the block.
    QTest::newRow("power-on") << "Command36" << "init_data" << "请先选择通道\r\n" << 9 << "123";
    // 读取 of 满量程校准 has set its code and cleared its box before the check.
    QTest::newRow("calibration") << "Command2" << "just1" << "请先选择通道" << 31 << " ";
}

void TestAnalogOutputs::readWithoutChannel()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, boxName);
    QFETCH(QString, message);
    QFETCH(int, codeAfter);
    QFETCH(QString, boxAfter);

    box(boxName)->setText(QStringLiteral("123"));
    // 9 is none of the read codes, so codeAfter shows whether a button changed the pending code
    // before refusing.
    f->cycle->setPendingCommand(9);
    button(buttonName.toLatin1())->click();

    QVERIFY(f->layer->written.isEmpty());
    QCOMPARE(f->messages.texts(), QStringList{message});
    QCOMPARE(f->cycle->PendingCommand(), codeAfter);
    QCOMPARE(box(boxName)->text(), boxAfter);
}

// Trims are signed and written as 16-bit two's complement: -5 is FF FB and -128 is 65536 - 128 =
// 65408 = FF 80. Halves round to even: 126.5 to 126, -0.5 to 0. A leading plus and spaces are
// accepted.
void TestAnalogOutputs::calibrationWrite_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("sent");

    QTest::newRow("-5 CH1") << 0 << "-5" << "01 06 01 B8 FF FB";
    QTest::newRow("-128") << 0 << "-128" << "01 06 01 B8 FF 80";
    QTest::newRow("127") << 0 << "127" << "01 06 01 B8 00 7F";
    QTest::newRow("126.5 to even") << 0 << "126.5" << "01 06 01 B8 00 7E";
    QTest::newRow("-0.5 to even") << 0 << "-0.5" << "01 06 01 B8 00 00";
    QTest::newRow("0 CH4") << 3 << "0" << "01 06 01 BB 00 00";
    QTest::newRow("spaces and sign CH2") << 1 << " +12 " << "01 06 01 B9 00 0C";
}

void TestAnalogOutputs::calibrationWrite()
{
    QFETCH(int, channel);
    QFETCH(QString, entry);
    QFETCH(QString, sent);

    DACch->setCurrentIndex(channel);
    box("just1")->setText(entry);
    // Pending calibration read is set first, so the later check shows the write clears it.
    f->cycle->setPendingCommand(AnalogOutputs::CalibrationRead);
    button("Command3")->click();

    QCOMPARE(f->sentTexts(), QStringList{sent});
    QCOMPARE(f->cycle->PendingCommand(), 0);
    QCOMPARE(box("just1")->text(), entry);
    QVERIFY(f->messages.messages.isEmpty());
}

// Range is checked on the typed value, not the rounded one: 127.4 would round to 127 and -128.5 to
// -128, yet both are refused. 40000 as a signed 16-bit word would wrap to -25536. These messages
// carry no line break, unlike the value-write ones.
void TestAnalogOutputs::calibrationRefusals_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("message");

    const QString range = QStringLiteral("数据超范围（-128~127）");
    QTest::newRow("no channel") << -1 << "5" << "请先选择通道";
    QTest::newRow("127.4 as typed") << 0 << "127.4" << range;
    QTest::newRow("-128.5 as typed") << 0 << "-128.5" << range;
    QTest::newRow("128") << 1 << "128" << range;
    QTest::newRow("40000 would wrap") << 1 << "40000" << range;
    QTest::newRow("empty") << 2 << "" << "请先输入数值";
    QTest::newRow("letters") << 2 << "abc" << "请先输入数值";
    QTest::newRow("comma decimal") << 3 << "-1,5" << "请先输入数值";
}

// Nothing is sent, the code is 0 and the entry stays for correction.
void TestAnalogOutputs::calibrationRefusals()
{
    QFETCH(int, channel);
    QFETCH(QString, entry);
    QFETCH(QString, message);

    DACch->setCurrentIndex(channel);
    box("just1")->setText(entry);
    f->cycle->setPendingCommand(AnalogOutputs::CalibrationRead);
    button("Command3")->click();

    QVERIFY(f->layer->written.isEmpty());
    QCOMPARE(f->messages.texts(), QStringList{message});
    QCOMPARE(f->cycle->PendingCommand(), 0);
    QCOMPARE(box("just1")->text(), entry);
}

// Two read buttons, seven register values and three units make 42 rows, named box, hex and unit.
// Values show four decimals: 3 counts are 3 × 0.0025 = 0.0075 V and 3 × 0.005 = 0.0150 mA. FFFF is
// taken unsigned, so 65535 / 400 = 163.8375 V and 65535 / 200 = 327.6750 mA.
void TestAnalogOutputs::valueDecoders_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Unit>("unit");
    QTest::addColumn<QString>("shown");

    struct Case { const char *data; const char *raw; const char *volts; const char *mA; };
    const Case cases[] = {
        {"0FA0", "4000", "10.0000", "20.0000"},
        {"0001", "1", "0.0025", "0.0050"},
        {"07D0", "2000", "5.0000", "10.0000"},
        {"0000", "0", "0.0000", "0.0000"},
        {"0003", "3", "0.0075", "0.0150"},
        {"1068", "4200", "10.5000", "21.0000"},
        {"FFFF", "65535", "163.8375", "327.6750"}, // read unsigned
    };
    for (const auto &[buttonName, boxName] : {std::pair{"Command14", "DAC1"}, std::pair{"Command36", "init_data"}}) {
        for (const Case &c : cases) {
            for (const auto &[unit, shown, name] : {std::tuple{Unit::Raw, c.raw, "raw"},
                                                    std::tuple{Unit::Volts, c.volts, "V"},
                                                    std::tuple{Unit::Milliamperes, c.mA, "mA"}}) {
                QTest::addRow("%s %s %s", boxName, c.data, name)
                    << QString::fromLatin1(buttonName) << QString::fromLatin1(boxName)
                    << QByteArray::fromHex(c.data) << unit << QString::fromLatin1(shown);
            }
        }
    }
}

void TestAnalogOutputs::valueDecoders()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, boxName);
    QFETCH(QByteArray, data);
    QFETCH(Unit, unit);
    QFETCH(QString, shown);

    // Channel index 1 is only there so the read is sent; expected texts do not vary with the
    // channel.
    DACch->setCurrentIndex(1);
    setUnit(unit);
    button(buttonName.toLatin1())->click();
    // The single space right after the click shows the read has started and nothing is decoded
    // yet.
    QCOMPARE(box(boxName)->text(), QStringLiteral(" "));
    // Frame is address 01, function 03, byte count 02 and the two data bytes. reply adds the CRC,
    // as the log check in shortReplyLeavesBox shows.
    f->reply(QByteArray::fromHex("010302") + data);
    QCOMPARE(box(boxName)->text(), shown);
    QVERIFY(f->messages.messages.isEmpty());
}

// A check box clicked between a read and its reply changes how the reply is shown.
void TestAnalogOutputs::unitIsTakenAtDecoding()
{
    // Trace: after init both boxes are unchecked, so the read starts in raw. Clicking AD_OR_MA
    // before the reply switches to volts, and 07D0 = 2000 counts shows as 5.0000 rather than 2000.
    DACch->setCurrentIndex(0);
    button("Command14")->click();
    AD_OR_MA->click();
    f->reply(QByteArray::fromHex("010302 07D0"));
    QCOMPARE(box("DAC1")->text(), QStringLiteral("5.0000"));

    button("Command36")->click();
    // V_OR_I now selects milliamperes, so the same 2000 counts show as 2000 × 0.005 = 10.0000 mA.
    V_OR_I->click();
    f->reply(QByteArray::fromHex("010302 07D0"));
    QCOMPARE(box("init_data")->text(), QStringLiteral("10.0000"));
    QCOMPARE(box("DAC1")->text(), QStringLiteral("5.0000")); // only the awaited box changes
}

// Calibration replies are read as signed 16-bit words shown without decimals: FFFB is -5, 8000 is
// -32768 and FFFF is -1, where the value decoders show FFFF as 65535.
void TestAnalogOutputs::calibrationDecoder_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("shown");
    QTest::newRow("-5") << QByteArray::fromHex("FFFB") << "-5";
    QTest::newRow("127") << QByteArray::fromHex("007F") << "127";
    QTest::newRow("-32768") << QByteArray::fromHex("8000") << "-32768";
    QTest::newRow("32767") << QByteArray::fromHex("7FFF") << "32767";
    QTest::newRow("0") << QByteArray::fromHex("0000") << "0";
    QTest::newRow("-1") << QByteArray::fromHex("FFFF") << "-1";
}

void TestAnalogOutputs::calibrationDecoder()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, shown);

    DACch->setCurrentIndex(2);
    setUnit(Unit::Volts); // the trim is always the plain register value
    button("Command2")->click();
    f->reply(QByteArray::fromHex("010302") + data);
    QCOMPARE(box("just1")->text(), shown);
}

// The calibration read empties its box rather than blanking it to a space, so that row expects an
// empty string.
void TestAnalogOutputs::shortReplyLeavesBox_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("boxName");
    QTest::addColumn<QString>("boxAfter");
    QTest::newRow("output") << "Command14" << "DAC1" << " ";
    QTest::newRow("power-on") << "Command36" << "init_data" << " ";
    QTest::newRow("calibration") << "Command2" << "just1" << "";
}

// A four-byte frame with a good CRC has no byte 4: the box keeps what the button left, and the
// reply is still logged, said to be of the wrong length.
void TestAnalogOutputs::shortReplyLeavesBox()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, boxName);
    QFETCH(QString, boxAfter);

    DACch->setCurrentIndex(0);
    button(buttonName.toLatin1())->click();
    // Address and function only; with the CRC the frame is four bytes.
    f->reply(QByteArray::fromHex("0103"));
    QCOMPARE(box(boxName)->text(), boxAfter);
    // Log must end with the hex of the whole frame, CRC included, followed by a line with the
    // refusal reason.
    QVERIFY(f->monitorLog.text().endsWith(GetHEXString(appendCrc(QByteArray::fromHex("0103"))) + "\r\n未采用: 长度不符\r\n"));
}

// An exception reply carries no register value: its CRC is never shown as one.
void TestAnalogOutputs::exceptionReplyLeavesBox()
{
    DACch->setCurrentIndex(0);
    button("Command14")->click();
    // 0x83 is function 03 with the high bit set, the Modbus exception answer, with 02 as its code.
    // With the CRC the frame is five bytes, so bytes 3 and 4 are CRC. replyRaw sends it as given,
    // since the CRC is already there.
    const QByteArray frame = appendCrc(QByteArray::fromHex("018302"));
    f->replyRaw(frame);
    QCOMPARE(box("DAC1")->text(), QStringLiteral(" "));
}

// With the port closed the read buttons have cleared their boxes and set their codes all the same.
void TestAnalogOutputs::closedPortAfterClearing()
{
    // Port is closed before any click, so each read's checks run against a closed line.
    f->comm->CloseComm();
    DACch->setCurrentIndex(0);
    box("DAC1")->setText(QStringLiteral("1"));
    box("just1")->setText(QStringLiteral("1"));
    button("Command14")->click();
    QCOMPARE(box("DAC1")->text(), QStringLiteral(" "));
    // Output read's code 16 is checked before the calibration read replaces it with 31; one
    // message per click is expected.
    QCOMPARE(f->cycle->PendingCommand(), 16);
    button("Command2")->click();
    QCOMPARE(box("just1")->text(), QString());
    QCOMPARE(f->cycle->PendingCommand(), 31);
    QCOMPARE(f->messages.texts(), (QStringList{QStringLiteral("串口未打开!"), QStringLiteral("串口未打开!")}));
    QVERIFY(f->layer->written.isEmpty());
}

// A locale with a decimal comma neither changes how entries are read nor how values are shown.
void TestAnalogOutputs::localeChangesNothing()
{
    // German formats use a decimal comma. The default is set for the whole process, and cleanup
    // puts it back.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    DACch->setCurrentIndex(0);
    setUnit(Unit::Volts);
    box("DAC1")->setText(QStringLiteral("2.5"));
    button("Command13")->click();
    // 2.5 V still reads as 1000 counts = 03 E8, as under the C locale.
    QCOMPARE(f->lastSent(), QStringLiteral("01 06 01 A4 03 E8"));
    button("Command14")->click();
    // 03E9 is 1001 counts, 1001 × 0.0025 = 2.5025 V, shown with a point.
    f->reply(QByteArray::fromHex("010302 03E9"));
    QCOMPARE(box("DAC1")->text(), QStringLiteral("2.5025"));
    box("DAC1")->setText(QStringLiteral("2,5"));
    button("Command13")->click();
    // Only the refusal of "2,5" appears, because the earlier write and read raised no message.
    QCOMPARE(f->messages.texts(), QStringList{QStringLiteral("请先输入数值\r\n")});
}

KT22_TEST_MAIN(TestAnalogOutputs)
#include "tst_analogoutputs.moc"
