#pragma once
// The four analog output channels: for the channel chosen in `DACch`, the present output value
// (panel 模拟量输出设置), the value the channel takes at power-on (上电值设置) and the signed
// full-scale calibration trim (满量程校准).
//
// Registers (function 03 reads one register, 06 writes one), c = 0 … 3 for CH1 … CH4:
//   01A4 + c output value     01B8 + c calibration trim     01F4 + c power-on value
//
// The check boxes choose the unit of `DAC1` and `init_data`: `AD_OR_MA` unchecked means raw
// converter values (0 … 4000); checked, `V_OR_I` chooses volts (unchecked) or milliamperes
// (checked). They are read when a 设置 button is pressed and when a reply is decoded; a click does
// not convert what the boxes already hold. `just1` always holds the plain signed register value.

#include "module/modulesettings.h"

#include <QObject>
#include <QString>

class EntryBytes;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;
class RequestCycle;

namespace AnalogOutputs {
// Pending codes of the three reads.
enum Code { OutputRead = 16, PowerOnRead = 17, CalibrationRead = 31 };

// First register of each block of four.
constexpr int OutputRegister = ModuleSettings::OutputRegister;
constexpr int CalibrationRegister = ModuleSettings::CalibrationRegister;
constexpr int PowerOnRegister = ModuleSettings::PowerOnRegister;

constexpr int ChannelCount = ModuleSettings::ChannelCount;

// Request fragments (the text after the station text) for channel position `channel` (0 … 3).
QString readFragment(int firstRegister, int channel);                            // " 03 01 A5 00 01"
QString writeFragment(int firstRegister, int channel, const EntryBytes &value); // " 06 01 A5 07 D0"
} // namespace AnalogOutputs

class AnalogOutputPanel : public QObject
{
    Q_OBJECT
public:
    static const QString ChooseChannelText;        // "请先选择通道" + CR LF (output and power-on panels)
    static const QString ChooseChannelShortText;   // "请先选择通道" (calibration panel)
    static const QString EnterNumberText;          // "请先输入数值" + CR LF
    static const QString OutputOutOfRangeText;     // an output or power-on value no register can hold
    static const QString CalibrationRangeText;     // "数据超范围（-128~127）"
    static const QString CalibrationNotNumberText; // "请先输入数值" (calibration panel)

    // Captions of the check boxes after a change of state.
    static const QString PhysicalCaption; // `AD_OR_MA` checked: "电压电流值"
    static const QString RawCaption;      // `AD_OR_MA` unchecked: "AD值"
    static const QString CurrentCaption;  // `V_OR_I` checked: "电流"
    static const QString VoltageCaption;  // `V_OR_I` unchecked: "电压"

    // Binds the controls of `form` and registers the decoders of codes 16, 17 and 31 with `cycle`.
    AnalogOutputPanel(QWidget *form, RequestCycle &cycle, QObject *parent = nullptr);

public slots:
    void setOutputValue(); // 设置 output value
    void readOutputValue(); // 读取 output value
    void setPowerOnValue(); // 设置 power-on value
    void readPowerOnValue(); // 读取 power-on value
    void setCalibration();  // 设置 calibration
    void readCalibration();  // 读取 calibration

private:
    int channel() const;
    void writeValue(QLineEdit *box, int firstRegister);
    void readValue(QLineEdit *box, int code, int firstRegister);
    void registerDecoders();

    RequestCycle &m_cycle;
    QComboBox *DACch;
    QCheckBox *AD_OR_MA;
    QCheckBox *V_OR_I;
    QLineEdit *DAC1;
    QLineEdit *init_data;
    QLineEdit *just1;
};
