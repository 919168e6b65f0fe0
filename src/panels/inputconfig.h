#pragma once
// Input configuration of the analog-input variants of the module. Per input channel (chosen in `CHx`):
// the analog input type, the display mode, the conversion rate and enable, the sensor input enable
// and the physical-value range. For the module: the sensor input type. Per analog output (chosen in
// `DACch`): the output's input source and its DAC upper and lower limit. The type, display-mode and
// rate panels also write one value to all eight channels in a single multiple-register write.
//
// Registers (03 reads one register, 06 writes one, 10 writes eight):
//   003C + p physical upper limit, tenths     0050 + p physical lower limit, tenths
//   00C8 + p analog input type code (03/06/10) 00DC     sensor input type code
//   0118 + p display mode (03/06/10)           0258 + p conversion rate and enable (03/06/10)
//   0208 + d input source of output d + 1      021C + d / 0230 + d DAC upper / lower limit, tenths
//
// The panels are part of the main window's form but stay hidden; their buttons work all the same.

#include "panels/entrybytes.h"

#include <QObject>
#include <QString>

class QComboBox;
class QLineEdit;
class QWidget;
class RequestCycle;

namespace InputConfig {
// Pending codes of the reads.
enum Code {
    SensorTypeRead = 20, AnalogTypeRead = 21, DisplayModeRead = 22, InputSourceRead = 28,
    DacUpperRead = 32, DacLowerRead = 33, UpperLimitRead = 54, LowerLimitRead = 55,
    RateRead = 56, SensorEnableRead = 57,
};

// Number of items of each list whose positions the module knows.
constexpr int DisplayModeCount = 2;   // "AD值", "物理量"
constexpr int RateCount = 9;          // "关闭", "8SPS" … "860SPS"
constexpr int SensorEnableCount = 2;  // "关闭", "开启"
constexpr int InputSourceCount = 9;   // "设定值", "CH1" … "CH8"
constexpr int SensorTypeCount = 10;   // "PT100" … "N"
constexpr int OutputChannelCount = 4; // `DACch`: "CH1" … "CH4"

// The register groups of the panels. Per-channel groups add the channel position p (0 … 7),
// per-output groups the output position d (0 … 3).
enum Register {
    UpperLimit = 0x003C, LowerLimit = 0x0050, AnalogType = 0x00C8, SensorType = 0x00DC,
    DisplayMode = 0x0118, InputSource = 0x0208, DacUpperLimit = 0x021C, DacLowerLimit = 0x0230,
    ConversionRate = 0x0258,
};

// Request fragments (the text after the station text).
QString readFragment(int reg);                               // " 03 02 59 00 01"
QString valueWriteFragment(int reg, int value);               // " 06 00 CA 00 2D"
QString limitWriteFragment(int reg, const EntryBytes &bytes); // " 06 00 3C 04 CE"
// A write of `value` to the eight registers from `firstReg` (AnalogType, DisplayMode or
// ConversionRate): " 10 01 18 00 08 10 00 01 00 01 …". The analog input type's register is written
// in lower case (" 10 00 c8 …"), which the conversion to bytes accepts like upper case.
QString setAllFragment(int firstReg, int value);
} // namespace InputConfig

class InputConfigPanel : public QObject
{
    Q_OBJECT
public:
    static const QString ChooseChannelText;       // "请先选择通道"
    static const QString ChooseOutputText;        // "请先选择通道" + CR LF, for the output channel
    static const QString ChooseFirstText;         // "请先选择" + CR LF
    static const QString ChooseTypeText;          // "请先选择类型" + CR LF
    static const QString ChooseModeText;          // "请先选择模式" + CR LF
    static const QString EnterNumberText;         // "请先输入数值" + CR LF
    static const QString LimitOutOfRangeText;     // "数据超范围（-3276.8~3276.7）"

    // Binds the controls of `form` and registers the decoders of its codes with `cycle`.
    InputConfigPanel(QWidget *form, RequestCycle &cycle, QObject *parent = nullptr);

public slots:
    void Command41_Click(); // 设置 analog input type
    void Command40_Click(); // 读取 analog input type
    void Command24_Click(); // set all CH, analog input type
    void Command26_Click(); // 设置 sensor input type
    void Command27_Click(); // 读取 sensor input type
    void Command35_Click(); // 设置 display mode
    void Command34_Click(); // 读取 display mode
    void Command33_Click(); // set all CH, display mode
    void Command42_Click(); // 设置 conversion rate
    void Command43_Click(); // 读取 conversion rate
    void Command32_Click(); // set all CH, conversion rate
    void Command45_Click(); // 设置 sensor input enable
    void Command44_Click(); // 读取 sensor input enable
    void Command50_Click(); // 上限设置
    void Command51_Click(); // 上限读取
    void Command48_Click(); // 下限设置
    void Command49_Click(); // 下限读取
    void Command18_Click(); // 设置输入源
    void Command19_Click(); // 读取 input source
    void Command16_Click(); // DAC上限设置
    void Command17_Click(); // 读取 DAC upper limit
    void Command53_Click(); // DAC下限设置
    void Command15_Click(); // 读取 DAC lower limit

private:
    int channel() const;
    int output() const;
    static QString entryRefusal(const EntryBytes &bytes);
    void writeChannelList(QComboBox *list, int known, const QString &noChoice, int reg);
    // `list` may be null: nothing to empty.
    void readChannelList(QComboBox *list, int code, int reg);
    void writeChannelLimit(QLineEdit *box, int reg);
    void readChannelLimit(QLineEdit *box, int code, int reg);
    void writeOutputLimit(QLineEdit *box, int reg);
    void readOutputLimit(QLineEdit *box, int code, int reg);
    void setAll(QComboBox *list, int known, int reg);
    void registerDecoders();

    RequestCycle &m_cycle;
    QComboBox *CHx;
    QComboBox *DACch;
    QComboBox *Analog_type1;
    QComboBox *Array_type;
    QComboBox *disp_m;
    QComboBox *CV_EN;
    QComboBox *Sensor_EN;
    QComboBox *DACOUT_Type1;
    QLineEdit *Conversion_H;
    QLineEdit *Conversion_L;
    QLineEdit *ADCOUT1_H;
    QLineEdit *ADCOUT1_L;
};
