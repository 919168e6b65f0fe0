#pragma once
// Input configuration of the analog-input variants of the module. Per input channel (chosen in `CHx`):
// the analog input type, the display mode, the conversion rate and enable, the sensor input enable
// and the physical-value range. For the module: the sensor input type. Per analog output (chosen in
// `DACch`): the output's input source and its DAC upper and lower limit. The type, display-mode and
// rate panels also write one value to all eight channels in a single multiple-register write.
//
// Registers (module/registermap.h; 03 reads one register, 06 writes one, 10 writes eight to the
// analog input type, display mode and conversion rate groups).
//
// The panels are part of the main window's form but stay hidden; their buttons work all the same.

#include "module/entrybytes.h"
#include "module/registermap.h"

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
    UpperLimit = RegisterMap::UpperLimit, LowerLimit = RegisterMap::LowerLimit,
    AnalogType = RegisterMap::AnalogType, SensorType = RegisterMap::SensorType,
    DisplayMode = RegisterMap::DisplayMode, InputSource = RegisterMap::InputSource,
    DacUpperLimit = RegisterMap::DacUpperLimit, DacLowerLimit = RegisterMap::DacLowerLimit,
    ConversionRate = RegisterMap::ConversionRate,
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
    void setAnalogInputType(); // 设置 analog input type
    void readAnalogInputType(); // 读取 analog input type
    void setAnalogInputTypeAll(); // set all CH, analog input type
    void setSensorInputType(); // 设置 sensor input type
    void readSensorInputType(); // 读取 sensor input type
    void setDisplayMode(); // 设置 display mode
    void readDisplayMode(); // 读取 display mode
    void setDisplayModeAll(); // set all CH, display mode
    void setConversionRate(); // 设置 conversion rate
    void readConversionRate(); // 读取 conversion rate
    void setConversionRateAll(); // set all CH, conversion rate
    void setSensorInputEnable(); // 设置 sensor input enable
    void readSensorInputEnable(); // 读取 sensor input enable
    void setUpperLimit(); // 上限设置
    void readUpperLimit(); // 上限读取
    void setLowerLimit(); // 下限设置
    void readLowerLimit(); // 下限读取
    void setInputSource(); // 设置输入源
    void readInputSource(); // 读取 input source
    void setDacUpperLimit(); // DAC上限设置
    void readDacUpperLimit(); // 读取 DAC upper limit
    void setDacLowerLimit(); // DAC下限设置
    void readDacLowerLimit(); // 读取 DAC lower limit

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
