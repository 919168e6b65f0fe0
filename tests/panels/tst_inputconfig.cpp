// The input-configuration panel on the request cycle over a fake line: the request of every button,
// its guards and refusals (and whether the pending code was set before them), what a read clears
// before it sends, and the decoding of every reply, short replies included.

#include "hexbytes.h"
#include "panels/inputconfig.h"
#include "testenv.h"
#include "panelrig.h"
#include "testmain.h"

#include <QTest>

namespace {
// A code no button of the panel sets: it shows whether a refused button changed the pending code.
constexpr int Earlier = 99;

// Joins times copies of pair with single spaces and no leading or trailing space; times 1 returns
// pair unchanged, which the set-all-types row uses for its first value.
QString repeated(const QString &pair, int times)
{
    QStringList parts;
    for (int i = 0; i < times; ++i)
        parts << pair;
    return parts.join(QLatin1Char(' '));
}
} // namespace

class TestInputConfig : public QObject
{
    Q_OBJECT

private:
    // Both return null when the form has no child of that type and name, which state() uses to
    // tell lists from boxes.
    QComboBox *list(const QString &name) const { return form->findChild<QComboBox *>(name); }
    QLineEdit *box(const QString &name) const { return form->findChild<QLineEdit *>(name); }
    void click(const QString &button) const
    {
        QTest::mouseClick(form->findChild<QPushButton *>(button), Qt::LeftButton);
    }
    // A list's selected item text, "" for none; a box's text.
    QString state(const QString &name) const
    {
        // A current index of -1 gives an empty string instead of an item lookup.
        if (auto *l = list(name))
            return l->currentIndex() < 0 ? QString() : l->itemText(l->currentIndex());
        return box(name)->text();
    }

    // The rig owns the panel, form and fixture; fx, form and panel point into it and are valid
    // only between init and cleanup.
    std::unique_ptr<PanelRig<InputConfigPanel>> rig;
    CycleFixture *fx = nullptr;
    QWidget *form = nullptr;
    InputConfigPanel *panel = nullptr;

private slots:
    void init()
    {
        rig = std::make_unique<PanelRig<InputConfigPanel>>();
        fx = &rig->fixture;
        form = rig->form;
        panel = &rig->panel;
        // Each test starts with the cycle holding Earlier, so refusals show whether they changed
        // the code.
        fx->cycle->setPendingCommand(Earlier);
    }
    void cleanup()
    {
        rig.reset();
    }

    void fragments_data()
    {
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QString>("expected");
        using namespace InputConfig;
        // The fragment helpers build the request body after the station byte, without CRC and
        // starting with a space. Set-all writes eight registers from the base with byte count 10
        // hex and eight copies of 00 and the value. This row pins the set-all fragment spelling
        // the type base as c8 in lower case.
        QTest::newRow("set all types, lower-case c8") << setAllFragment(AnalogType, 0x42)
                                                      << " 10 00 c8 00 08 10 00 " + repeated("42", 1) + " "
                                                             + repeated("00 42", 7);
        QTest::newRow("set all modes") << setAllFragment(DisplayMode, 1)
                                       << " 10 01 18 00 08 10 00 01 " + repeated("00 01", 7);
        QTest::newRow("set all rates") << setAllFragment(ConversionRate, 8)
                                       << " 10 02 58 00 08 10 00 08 " + repeated("00 08", 7);
        // The constants are register bases: ConversionRate + 1 reads 02 59 and AnalogType + 2
        // writes 00 CA.
        QTest::newRow("read") << readFragment(ConversionRate + 1) << " 03 02 59 00 01";
        QTest::newRow("value write") << valueWriteFragment(AnalogType + 2, 0x2D) << " 06 00 CA 00 2D";
    }
    void fragments()
    {
        QFETCH(QString, fragment);
        QFETCH(QString, expected);
        QCOMPARE(fragment, expected);
    }

    void requests_data()
    {
        QTest::addColumn<QString>("button");
        // Each settings entry is name=value for a control, applied in order; code is the pending
        // code after the click, 0 for writes and a read-specific code for reads.
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("code");

        // Analog input type.
        QTest::newRow("type set CH3 0~10V") << "Command41" << QStringList{"CHx=CH3", "Analog_type1=0~10V"}
                                            << "01 06 00 CA 00 2D" << 0;
        // A single-channel type write adds the channel position to base 00 C8 (CH1 C8, CH3 CA, CH8
        // CF) and sends the type's code: 0x2D for 0~10V, 0x42 for 4~20mA, 0x2A for 0~5V.
        QTest::newRow("type set CH1 4~20mA") << "Command41" << QStringList{"CHx=CH1", "Analog_type1=4~20mA"}
                                             << "01 06 00 C8 00 42" << 0;
        QTest::newRow("type set CH8 0~5V") << "Command41" << QStringList{"CHx=CH8", "Analog_type1=0~5V"}
                                           << "01 06 00 CF 00 2A" << 0;
        QTest::newRow("type read CH8") << "Command40" << QStringList{"CHx=CH8"} << "01 03 00 CF 00 01" << 21;
        // Set all writes eight registers from 00 C8 with byte count 10 hex (16 bytes) and the same
        // value eight times, whatever CHx holds.
        QTest::newRow("type set all 4~20mA") << "Command24" << QStringList{"Analog_type1=4~20mA"}
                                             << "01 10 00 C8 00 08 10 " + repeated("00 42", 8) << 0;
        QTest::newRow("type set all 0~20mA, no channel needed")
            << "Command24" << QStringList{"Analog_type1=0~20mA"} << "01 10 00 C8 00 08 10 " + repeated("00 40", 8)
            << 0;
        // Sensor input type (no channel).
        QTest::newRow("sensor set K") << "Command26" << QStringList{"Array_type=K"} << "01 06 00 DC 00 10" << 0;
        // Sensor codes are not list positions: K is 0x10, PT100 0x00 and N 0x17, all at 00 DC with
        // no channel offset.
        QTest::newRow("sensor set PT100") << "Command26" << QStringList{"Array_type=PT100"} << "01 06 00 DC 00 00"
                                          << 0;
        QTest::newRow("sensor set N") << "Command26" << QStringList{"Array_type=N"} << "01 06 00 DC 00 17" << 0;
        QTest::newRow("sensor read") << "Command27" << QStringList{} << "01 03 00 DC 00 01" << 20;
        // Display mode.
        QTest::newRow("mode set CH8 physical") << "Command35" << QStringList{"CHx=CH8", "disp_m=物理量"}
                                               << "01 06 01 1F 00 01" << 0;
        // Display mode sits at 01 18 plus the channel: CH2 reads 01 19 and CH8 writes 01 1F.
        QTest::newRow("mode read CH2") << "Command34" << QStringList{"CHx=CH2"} << "01 03 01 19 00 01" << 22;
        QTest::newRow("mode set all AD") << "Command33" << QStringList{"disp_m=AD值"}
                                         << "01 10 01 18 00 08 10 " + repeated("00 00", 8) << 0;
        // Conversion rate and enable, and the sensor enable in the same register.
        QTest::newRow("rate set CH1 860SPS") << "Command42" << QStringList{"CHx=CH1", "CV_EN=860SPS"}
                                             << "01 06 02 58 00 08" << 0;
        // Rate writes go to 02 58 plus the channel, with the rate's list position as value: 860SPS
        // is 8, off is 0, 16SPS is 2.
        QTest::newRow("rate set CH4 off") << "Command42" << QStringList{"CHx=CH4", "CV_EN=关闭"}
                                          << "01 06 02 5B 00 00" << 0;
        QTest::newRow("rate read CH2") << "Command43" << QStringList{"CHx=CH2"} << "01 03 02 59 00 01" << 56;
        QTest::newRow("rate set all 16SPS") << "Command32" << QStringList{"CV_EN=16SPS"}
                                            << "01 10 02 58 00 08 10 " + repeated("00 02", 8) << 0;
        // The sensor enable writes the same register as the rate, 02 58 for CH1, and its read of
        // CH8 goes to 02 5F.
        QTest::newRow("enable set CH1 on") << "Command45" << QStringList{"CHx=CH1", "Sensor_EN=开启"}
                                           << "01 06 02 58 00 01" << 0;
        QTest::newRow("enable read CH8") << "Command44" << QStringList{"CHx=CH8"} << "01 03 02 5F 00 01" << 57;
        // Physical-value limits: tenths of the entry.
        QTest::newRow("upper 123 CH1") << "Command50" << QStringList{"CHx=CH1", "Conversion_H=123"}
                                       << "01 06 00 3C 04 CE" << 0;
        // Limits are sent as tenths in 16-bit two's complement at 00 3C plus the channel: 123 is
        // 1230 (04 CE), -20 is -200 (FF 38), 12.3 is 123 (00 7B).
        QTest::newRow("upper -20 CH2") << "Command50" << QStringList{"CHx=CH2", "Conversion_H=-20"}
                                       << "01 06 00 3D FF 38" << 0;
        QTest::newRow("upper tenth kept") << "Command50" << QStringList{"CHx=CH1", "Conversion_H=12.3"}
                                          << "01 06 00 3C 00 7B" << 0;
        // The ends of the range, 3276.7 and -3276.8, map to 7F FF and 80 00.
        QTest::newRow("upper top") << "Command50" << QStringList{"CHx=CH1", "Conversion_H=3276.7"}
                                   << "01 06 00 3C 7F FF" << 0;
        QTest::newRow("upper bottom") << "Command50" << QStringList{"CHx=CH1", "Conversion_H=-3276.8"}
                                      << "01 06 00 3C 80 00" << 0;
        // Spaces around the entry are ignored: " 5 " sends 50, which is 00 32.
        QTest::newRow("upper spaces") << "Command50" << QStringList{"CHx=CH1", "Conversion_H= 5 "}
                                      << "01 06 00 3C 00 32" << 0;
        QTest::newRow("upper read CH1") << "Command51" << QStringList{"CHx=CH1"} << "01 03 00 3C 00 01" << 54;
        // The lower-limit base is 00 50: CH8 writes 00 57 and CH3 reads 00 52.
        QTest::newRow("lower -20 CH8") << "Command48" << QStringList{"CHx=CH8", "Conversion_L=-20"}
                                       << "01 06 00 57 FF 38" << 0;
        QTest::newRow("lower read CH3") << "Command49" << QStringList{"CHx=CH3"} << "01 03 00 52 00 01" << 55;
        // Input source and DAC limits of the output chosen in DACch.
        QTest::newRow("source CH3 for output 2") << "Command18" << QStringList{"DACch=CH2", "DACOUT_Type1=CH3"}
                                                 << "01 06 02 09 00 03" << 0;
        // Source and DAC rows use DACch rather than CHx; the source register is 02 08 plus the
        // output, where 设定值 sends 0 and CH3 sends 3.
        QTest::newRow("source set value for output 1")
            << "Command18" << QStringList{"DACch=CH1", "DACOUT_Type1=设定值"} << "01 06 02 08 00 00" << 0;
        QTest::newRow("source read output 4") << "Command19" << QStringList{"DACch=CH4"} << "01 03 02 0B 00 01"
                                              << 28;
        // DAC limits use the same tenths encoding: 10 is 00 64 at 02 1C, and -0.5 is -5 (FF FB) at
        // 02 33 for output 4, so the lower base is 02 30.
        QTest::newRow("DAC upper 10 output 1") << "Command16" << QStringList{"DACch=CH1", "ADCOUT1_H=10"}
                                               << "01 06 02 1C 00 64" << 0;
        QTest::newRow("DAC upper read output 1") << "Command17" << QStringList{"DACch=CH1"} << "01 03 02 1C 00 01"
                                                 << 32;
        QTest::newRow("DAC lower -0.5 output 4") << "Command53" << QStringList{"DACch=CH4", "ADCOUT1_L=-0.5"}
                                                 << "01 06 02 33 FF FB" << 0;
        QTest::newRow("DAC lower read output 2") << "Command15" << QStringList{"DACch=CH2"} << "01 03 02 31 00 01"
                                                 << 33;
    }
    void requests()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, settings);
        QFETCH(QString, sent);
        QFETCH(int, code);
        applySettings(form, settings);
        click(button);
        // An accepted button sends exactly one request and shows no message.
        QCOMPARE(fx->messages.texts(), QStringList());
        QCOMPARE(fx->sentTexts(), QStringList{sent});
        QCOMPARE(fx->cycle->PendingCommand(), code);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("code"); // Earlier: the code was left alone

        // The channel refusal has no line break, while the output refusal has the same words
        // followed by \r\n.
        const QString channel = QStringLiteral("请先选择通道");
        const QString output = QStringLiteral("请先选择通道\r\n");
        const QString choose = QStringLiteral("请先选择\r\n");
        const QString type = QStringLiteral("请先选择类型\r\n");
        const QString mode = QStringLiteral("请先选择模式\r\n");
        const QString number = QStringLiteral("请先输入数值\r\n");
        const QString range = QStringLiteral("数据超范围（-3276.8~3276.7）");

        // The code column records the order inside each button. Earlier means the guard came
        // before any change to the pending code, and 0 means the write reset it first. A read's
        // own code means the read set it before checking the channel: the type read leaves 21, but
        // the mode read leaves Earlier.
        QTest::newRow("type set, no channel") << "Command41" << QStringList{"Analog_type1=0~5V"} << channel
                                              << Earlier;
        QTest::newRow("type set, no type") << "Command41" << QStringList{"CHx=CH1"} << choose << Earlier;
        // Text typed into the editable list after choosing an item counts as no choice.
        QTest::newRow("type set, typed over choice")
            << "Command41" << QStringList{"CHx=CH1", "Analog_type1=0~5V", "Analog_type1=~4~20"} << choose << Earlier;
        QTest::newRow("type read, no channel") << "Command40" << QStringList{} << channel << 21;
        // Set-all buttons refuse with the type message even for modes and rates, after setting the
        // pending code to 0.
        QTest::newRow("type set all, no type") << "Command24" << QStringList{"CHx=CH1"} << type << 0;
        QTest::newRow("sensor set, no type") << "Command26" << QStringList{} << choose << Earlier;
        QTest::newRow("mode set, no channel") << "Command35" << QStringList{"disp_m=物理量"} << channel << 0;
        QTest::newRow("mode set, no mode") << "Command35" << QStringList{"CHx=CH1"} << mode << 0;
        QTest::newRow("mode read, no channel") << "Command34" << QStringList{} << channel << Earlier;
        QTest::newRow("mode set all, no mode") << "Command33" << QStringList{} << type << 0;
        QTest::newRow("rate set, no channel") << "Command42" << QStringList{"CV_EN=8SPS"} << channel << 0;
        QTest::newRow("rate set, no rate") << "Command42" << QStringList{"CHx=CH1"} << type << 0;
        QTest::newRow("rate read, no channel") << "Command43" << QStringList{} << channel << 56;
        QTest::newRow("rate set all, no rate") << "Command32" << QStringList{} << type << 0;
        QTest::newRow("enable set, no channel") << "Command45" << QStringList{"Sensor_EN=开启"} << channel << 0;
        QTest::newRow("enable set, no value") << "Command45" << QStringList{"CHx=CH1"} << choose << 0;
        QTest::newRow("enable read, no channel") << "Command44" << QStringList{} << channel << 57;
        QTest::newRow("upper, empty") << "Command50" << QStringList{"CHx=CH1"} << number << 0;
        QTest::newRow("upper, text") << "Command50" << QStringList{"CHx=CH1", "Conversion_H=abc"} << number << 0;
        // Exponent notation is refused as not a number, as letters are.
        QTest::newRow("upper, exponent") << "Command50" << QStringList{"CHx=CH1", "Conversion_H=1e3"} << number
                                         << 0;
        QTest::newRow("upper, above") << "Command50" << QStringList{"CHx=CH1", "Conversion_H=3276.8"} << range << 0;
        // 32767 is taken as 3276.7 tenths times ten, beyond the top of the range, so it is refused
        // as out of range.
        QTest::newRow("upper, tooltip's 32767")
            << "Command50" << QStringList{"CHx=CH1", "Conversion_H=32767"} << range << 0;
        // With no channel and a bad entry the number message wins, so the entry is checked before
        // the channel; with a valid entry the missing channel is reported.
        QTest::newRow("upper, entry before channel") << "Command50" << QStringList{"Conversion_H=x"} << number << 0;
        QTest::newRow("upper, no channel") << "Command50" << QStringList{"Conversion_H=12"} << channel << 0;
        QTest::newRow("upper read, no channel") << "Command51" << QStringList{} << channel << 54;
        QTest::newRow("lower, below") << "Command48" << QStringList{"CHx=CH1", "Conversion_L=-3276.9"} << range << 0;
        QTest::newRow("lower, no channel") << "Command48" << QStringList{"Conversion_L=1"} << channel << 0;
        QTest::newRow("lower read, no channel") << "Command49" << QStringList{} << channel << 55;
        // The buttons keyed to DACch leave the pending code alone when they refuse.
        QTest::newRow("source, no output") << "Command18" << QStringList{"DACOUT_Type1=CH1"} << output << Earlier;
        QTest::newRow("source, no source") << "Command18" << QStringList{"DACch=CH1"} << choose << Earlier;
        QTest::newRow("source read, no output") << "Command19" << QStringList{} << output << Earlier;
        QTest::newRow("DAC upper, no output") << "Command16" << QStringList{"ADCOUT1_H=10"} << output << Earlier;
        // A comma as decimal separator is not taken as a number.
        QTest::newRow("DAC upper, not a number") << "Command16" << QStringList{"DACch=CH1", "ADCOUT1_H=1,5"}
                                                 << number << Earlier;
        QTest::newRow("DAC upper read, no output") << "Command17" << QStringList{} << output << Earlier;
        QTest::newRow("DAC lower, out of range") << "Command53" << QStringList{"DACch=CH1", "ADCOUT1_L=5000"}
                                                 << range << Earlier;
        QTest::newRow("DAC lower read, no output") << "Command15" << QStringList{} << output << Earlier;
    }
    void refusals()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, settings);
        QFETCH(QString, message);
        QFETCH(int, code);
        applySettings(form, settings);
        // Every control keeps what it held: a refused entry stays for correcting.
        QStringList before;
        for (const char *name : {"Analog_type1", "disp_m", "CV_EN", "DACOUT_Type1", "Conversion_H", "Conversion_L",
                                 "ADCOUT1_H", "ADCOUT1_L"})
            before << state(QLatin1String(name));
        click(button);
        // Nothing is sent, exactly one plain message is shown, and every listed control keeps its
        // state.
        QVERIFY(fx->sentTexts().isEmpty());
        QCOMPARE(fx->messages.texts(), QStringList{message});
        QCOMPARE(fx->messages.messages.first().icon, MessageSink::Icon::None);
        QCOMPARE(fx->cycle->PendingCommand(), code);
        QStringList after;
        for (const char *name : {"Analog_type1", "disp_m", "CV_EN", "DACOUT_Type1", "Conversion_H", "Conversion_L",
                                 "ADCOUT1_H", "ADCOUT1_L"})
            after << state(QLatin1String(name));
        QCOMPARE(after, before);
    }

    // What a read clears before it sends, and what it leaves.
    void readClears_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("after");
        QTest::newRow("type") << "Command40" << QStringList{"CHx=CH1", "Analog_type1=0~5V"} << "Analog_type1" << "";
        QTest::newRow("mode") << "Command34" << QStringList{"CHx=CH1", "disp_m=物理量"} << "disp_m" << "";
        QTest::newRow("rate") << "Command43" << QStringList{"CHx=CH1", "CV_EN=8SPS"} << "CV_EN" << "";
        QTest::newRow("source") << "Command19" << QStringList{"DACch=CH1", "DACOUT_Type1=CH2"} << "DACOUT_Type1"
                                << "";
        // Boxes are set to BlankBoxText rather than emptied.
        QTest::newRow("upper") << "Command51" << QStringList{"CHx=CH1", "Conversion_H=5"} << "Conversion_H" << BlankBoxText;
        QTest::newRow("lower") << "Command49" << QStringList{"CHx=CH1", "Conversion_L=5"} << "Conversion_L" << BlankBoxText;
        QTest::newRow("DAC upper") << "Command17" << QStringList{"DACch=CH1", "ADCOUT1_H=5"} << "ADCOUT1_H" << BlankBoxText;
        QTest::newRow("DAC lower") << "Command15" << QStringList{"DACch=CH1", "ADCOUT1_L=5"} << "ADCOUT1_L" << BlankBoxText;
        // The sensor type read and the enable read leave their lists as chosen.
        QTest::newRow("sensor type kept") << "Command27" << QStringList{"Array_type=K"} << "Array_type" << "K";
        QTest::newRow("enable kept") << "Command44" << QStringList{"CHx=CH1", "Sensor_EN=开启"} << "Sensor_EN"
                                     << "开启";
    }
    void readClears()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, settings);
        QFETCH(QString, control);
        QFETCH(QString, after);
        applySettings(form, settings);
        click(button);
        // The check runs right after the click, before any reply, so it shows the clearing done on
        // send.
        QCOMPARE(fx->sentTexts().size(), 1);
        QCOMPARE(state(control), after);
    }

    void decoders_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("shown"); // a list's item, "" for no selection; a box's text

        const QStringList ch1{"CHx=CH1"};
        const QStringList out1{"DACch=CH1"};
        // Replies are 01 03 02 followed by the two value bytes; 0x40 selects 0~20mA, and a code
        // with no item leaves no selection.
        QTest::newRow("type 0x40") << "Command40" << ch1 << hex("0040") << "Analog_type1" << "0~20mA";
        QTest::newRow("type 0x41 unknown") << "Command40" << ch1 << hex("0041") << "Analog_type1" << "";
        // Only the low byte picks the type: 01 2A selects 0~5V.
        QTest::newRow("type high byte ignored") << "Command40" << ch1 << hex("012A") << "Analog_type1" << "0~5V";
        QTest::newRow("sensor 0x17") << "Command27" << QStringList{} << hex("0017") << "Array_type" << "N";
        // An unknown sensor code selects PT100 and replaces K instead of clearing the list.
        QTest::newRow("sensor unknown is PT100") << "Command27" << QStringList{"Array_type=K"} << hex("0099")
                                                 << "Array_type" << "PT100";
        QTest::newRow("mode 1") << "Command34" << ch1 << hex("0001") << "disp_m" << "物理量";
        QTest::newRow("mode 5 unknown") << "Command34" << ch1 << hex("0005") << "disp_m" << "";
        QTest::newRow("rate 8") << "Command43" << ch1 << hex("0008") << "CV_EN" << "860SPS";
        QTest::newRow("rate 9 unknown") << "Command43" << ch1 << hex("0009") << "CV_EN" << "";
        QTest::newRow("enable 1") << "Command44" << ch1 << hex("0001") << "Sensor_EN" << "开启";
        // An unknown enable value selects nothing, and since the read did not clear the list, 关闭
        // remains.
        QTest::newRow("enable 8 keeps choice") << "Command44" << QStringList{"CHx=CH1", "Sensor_EN=关闭"}
                                               << hex("0008") << "Sensor_EN" << "关闭";
        QTest::newRow("source 8") << "Command19" << out1 << hex("0008") << "DACOUT_Type1" << "CH8";
        QTest::newRow("source 9 unknown") << "Command19" << out1 << hex("0009") << "DACOUT_Type1" << "";
        // Limits decode as signed tenths shown without a trailing zero: 04 CE is 1230, shown as
        // 123; FF 38 is -200, shown as -20.
        QTest::newRow("upper 123") << "Command51" << ch1 << hex("04CE") << "Conversion_H" << "123";
        QTest::newRow("upper -20") << "Command51" << ch1 << hex("FF38") << "Conversion_H" << "-20";
        QTest::newRow("upper min") << "Command51" << ch1 << hex("8000") << "Conversion_H" << "-3276.8";
        // F8 00 is -2048 tenths, which is -204.8.
        QTest::newRow("upper no marker") << "Command51" << ch1 << hex("F800") << "Conversion_H" << "-204.8";
        QTest::newRow("lower 12.3") << "Command49" << ch1 << hex("007B") << "Conversion_L" << "12.3";
        QTest::newRow("DAC upper 10") << "Command17" << out1 << hex("0064") << "ADCOUT1_H" << "10";
        QTest::newRow("DAC lower -0.5") << "Command15" << out1 << hex("FFFB") << "ADCOUT1_L" << "-0.5";
    }
    void decoders()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, settings);
        QFETCH(QByteArray, value);
        QFETCH(QString, control);
        QFETCH(QString, shown);
        applySettings(form, settings);
        click(button);
        // The fixture adds the CRC to this body.
        fx->reply(hex("010302") + value);
        QCOMPARE(state(control), shown);
    }

    // A reply without the bytes a decoder reads before its CRC leaves the control as the button
    // left it (an exception reply's CRC is no value).
    void shortReplies_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("control");
        const QStringList ch1{"CHx=CH1"};
        QTest::newRow("sensor, exception") << "Command27" << QStringList{"Array_type=K"} << hex("018302")
                                           << "Array_type";
        // A byte count with no value bytes after it is too short.
        QTest::newRow("sensor, no data") << "Command27" << QStringList{"Array_type=K"} << hex("010302")
                                         << "Array_type";
        // A single value byte is not enough for the decoder.
        QTest::newRow("enable, one byte") << "Command44" << QStringList{"CHx=CH1", "Sensor_EN=开启"}
                                          << hex("01030200") << "Sensor_EN";
        QTest::newRow("type, exception") << "Command40" << ch1 << hex("018302") << "Analog_type1";
        QTest::newRow("upper, exception") << "Command51" << ch1 << hex("018302") << "Conversion_H";
        QTest::newRow("DAC lower, one byte") << "Command15" << QStringList{"DACch=CH3"} << hex("01030280")
                                             << "ADCOUT1_L";
    }
    void shortReplies()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, settings);
        QFETCH(QByteArray, body);
        QFETCH(QString, control);
        applySettings(form, settings);
        click(button);
        // The state is taken after the click, so the expected value is whatever the read left.
        const QString before = state(control);
        fx->reply(body);
        QCOMPARE(state(control), before);
        // The reply is still logged as received although nothing was decoded.
        QVERIFY(fx->monitorLog.text().contains(QStringLiteral("接收: ")));
    }

    // The raw-value conversion of the measurement panel follows the type that a read selected.
    void typeReadSelectsForLaterUse()
    {
        applySettings(form, {"CHx=CH1", "Analog_type1=0~5V"});
        click(QStringLiteral("Command40"));
        // The read clears the selection before the reply arrives.
        QCOMPARE(list("Analog_type1")->currentIndex(), -1);
        // 0x42 selects 4~20mA.
        fx->reply(hex("0103020042"));
        QCOMPARE(state("Analog_type1"), QStringLiteral("4~20mA"));
        // and "set all CH" now writes that type
        fx->clearRecords();
        click(QStringLiteral("Command24"));
        QCOMPARE(fx->lastSent(), "01 10 00 C8 00 08 10 " + repeated("00 42", 8));
    }

    // A typed entry that Qt turned into an extra list item is not a position the module knows.
    void typedItemIsRefused()
    {
        applySettings(form, {"CHx=CH1", "CV_EN=~9"});
        // Return in the editable list adds the typed text as a new item at index 9, one past
        // 860SPS at 8, and selects it.
        QTest::keyClick(list("CV_EN")->lineEdit(), Qt::Key_Return);
        QCOMPARE(list("CV_EN")->currentIndex(), 9);
        // Both the single-channel and the set-all rate write refuse an index the module has no
        // code for.
        click(QStringLiteral("Command42"));
        click(QStringLiteral("Command32"));
        QVERIFY(fx->sentTexts().isEmpty());
        QCOMPARE(fx->messages.texts(), (QStringList{"请先选择类型\r\n", "请先选择类型\r\n"}));
        // A reply naming position 9 does not select the typed item either.
        fx->clearRecords();
        click(QStringLiteral("Command43"));
        // The read cleared the list; a reply of 9 does not select the added item, so the list
        // stays at -1.
        fx->reply(hex("0103020009"));
        QCOMPARE(list("CV_EN")->currentIndex(), -1);
    }
};

KT22_TEST_MAIN(TestInputConfig)
#include "tst_inputconfig.moc"
