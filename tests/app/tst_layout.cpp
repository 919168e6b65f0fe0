// The main window's form: every control with its kind, parent, place, caption, items, tooltip, font
// and visibility; the window itself.

#include "branding.h"
#include "fonts.h"
#include "frmmain.h"
#include "recordingmessagesink.h"
#include "testenv.h"
#include "testmain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Bits that combine with |. Hidden means isHidden() is true for the control itself. InHiddenPanel
// means the control is not hidden itself, but is invisible because its frame is. Blue requires
// WindowText to be exactly 0, 0, 255, and Bold requires a bold font.
enum Flag {
    NoFlag = 0,
    Hidden = 1,        // created hidden itself
    InHiddenPanel = 2, // visible in a panel that is created hidden
    Centred = 4,
    Highlight = 8,     // text or caption in the system highlight colour
    Blue = 16,
    Bold = 32,
};

// Left, top, width and height in twips, converted with px().
struct Twips { int x, y, w, h; };

// One control of the form. Its name is both the objectName and the data tag. kind must equal the
// class name exactly. parent is the parent widget's objectName. For a combo box, a non-empty text
// means the box is editable and shows that text.
struct Row {
    QString name;
    QString kind;
    QString parent;
    Twips place;
    QString text;  // caption, initial text, or edit text of a combo box with edit field
    QString items; // list items separated by |
    QString toolTip;
    double pointSize;
    int flags;
};

// name, kind, parent, place in twips (left, top, width, height), caption or initial text,
// list items, tooltip, font size in points, flags
const QList<Row> &formTable()
{
    // Built on first use and then shared. controls_data makes one row per entry, and
    // noOtherControls takes the set of known names from it.
    static const QList<Row> table{
    {u"Label5"_s, u"QLabel"_s, u"frmMain"_s, {225, 120, 6360, 615}, u"KT22 调试软件"_s, u""_s, u""_s, 27.75, Centred | Blue | Bold},
    {u"Frame_port"_s, u"QGroupBox"_s, u"frmMain"_s, {240, 840, 3810, 1095}, u"通迅口"_s, u""_s, u""_s, 9, NoFlag},
    {u"ComboPort"_s, u"QComboBox"_s, u"Frame_port"_s, {120, 240, 975, 300}, u""_s, u""_s, u""_s, 9, NoFlag},
    {u"Combt"_s, u"QComboBox"_s, u"Frame_port"_s, {1200, 240, 1215, 330}, u""_s, u"300|600|1200|2400|4800|9600|19200|38400|43000|56000|57600|115200"_s, u"不支持43000"_s, 10.5, NoFlag},
    {u"StopBit"_s, u"QComboBox"_s, u"Frame_port"_s, {2520, 240, 1215, 330}, u""_s, u"1|2"_s, u"PC端停止位不支持1.5位"_s, 10.5, NoFlag},
    {u"Parity"_s, u"QComboBox"_s, u"Frame_port"_s, {2520, 600, 1215, 330}, u""_s, u"None|Odd|Even"_s, u"校验"_s, 10.5, NoFlag},
    {u"cmdClosePort"_s, u"QPushButton"_s, u"Frame_port"_s, {480, 600, 555, 345}, u"关闭"_s, u""_s, u""_s, 9, NoFlag},
    {u"cmdOpenPort"_s, u"QPushButton"_s, u"Frame_port"_s, {1440, 585, 585, 345}, u"打开"_s, u""_s, u""_s, 9, NoFlag},
    {u"Command1"_s, u"QPushButton"_s, u"Frame_port"_s, {4200, 225, 1335, 735}, u"自动查找"_s, u""_s, u"请先关闭串口"_s, 9, Hidden},
    {u"Frame_addr"_s, u"QGroupBox"_s, u"frmMain"_s, {4200, 1080, 975, 810}, u"站地址"_s, u""_s, u""_s, 14.25, NoFlag},
    {u"Slaveaddr"_s, u"QLineEdit"_s, u"Frame_addr"_s, {105, 315, 735, 375}, u"0"_s, u""_s, u"需要配置的设备的站地址，广播请用0"_s, 14.25, Centred},
    {u"Command23"_s, u"QPushButton"_s, u"frmMain"_s, {5280, 6960, 825, 330}, u"CLR"_s, u""_s, u""_s, 14.25, NoFlag},
    {u"txtMonitor"_s, u"QPlainTextEdit"_s, u"frmMain"_s, {240, 7200, 6255, 1605}, u"本软件不支持43000波特率\n"_s, u""_s, u""_s, 9, NoFlag},
    {u"Command22"_s, u"QPushButton"_s, u"frmMain"_s, {5280, 840, 1335, 495}, u"复位通信参数"_s, u""_s, u"在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1"_s, 9, NoFlag},
    {u"Command59"_s, u"QPushButton"_s, u"frmMain"_s, {5280, 1440, 1335, 495}, u"重启模块"_s, u""_s, u""_s, 14.25, NoFlag},
    {u"Frame_bt"_s, u"QGroupBox"_s, u"frmMain"_s, {240, 2280, 3135, 855}, u"波特率"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"Command6"_s, u"QPushButton"_s, u"Frame_bt"_s, {120, 360, 735, 375}, u"设置"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"bt"_s, u"QComboBox"_s, u"Frame_bt"_s, {960, 360, 1215, 330}, u""_s, u"不支持|不支持|1200|2400|4800|9600|19200|38400|43000|56000|57600|115200"_s, u"PC不支持43000"_s, 10.5, NoFlag},
    {u"Command7"_s, u"QPushButton"_s, u"Frame_bt"_s, {2280, 360, 735, 375}, u"读取"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"Frame_ps"_s, u"QGroupBox"_s, u"frmMain"_s, {240, 3240, 3135, 795}, u"校验"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"Command60"_s, u"QPushButton"_s, u"Frame_ps"_s, {120, 240, 735, 375}, u"设置"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"usart_PS"_s, u"QComboBox"_s, u"Frame_ps"_s, {960, 240, 1095, 330}, u""_s, u"NONE|ODD|EVEN"_s, u""_s, 10.5, NoFlag},
    {u"Command57"_s, u"QPushButton"_s, u"Frame_ps"_s, {2280, 240, 735, 375}, u"读取"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"Frame_stop"_s, u"QGroupBox"_s, u"frmMain"_s, {240, 4200, 3135, 855}, u"停止位"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"Command64"_s, u"QPushButton"_s, u"Frame_stop"_s, {120, 360, 735, 375}, u"设置"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"usart_stop"_s, u"QComboBox"_s, u"Frame_stop"_s, {960, 360, 1215, 330}, u""_s, u"1.0|1.5|2.0"_s, u"PC端不支持1.5，可使用2.0停止位测试"_s, 10.5, NoFlag},
    {u"Command65"_s, u"QPushButton"_s, u"Frame_stop"_s, {2280, 360, 735, 375}, u"读取"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"Frame_fhaddr"_s, u"QGroupBox"_s, u"frmMain"_s, {240, 5160, 3135, 855}, u"站地址设置"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"Command21"_s, u"QPushButton"_s, u"Frame_fhaddr"_s, {75, 360, 855, 375}, u"设置"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"fhGPRSaddr"_s, u"QLineEdit"_s, u"Frame_fhaddr"_s, {1035, 360, 975, 375}, u""_s, u""_s, u"1-254"_s, 10.5, Centred},
    {u"Command20"_s, u"QPushButton"_s, u"Frame_fhaddr"_s, {2160, 360, 855, 375}, u"读取"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"Frame_id"_s, u"QGroupBox"_s, u"frmMain"_s, {3600, 5160, 2895, 810}, u"ID"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"random_ID"_s, u"QLineEdit"_s, u"Frame_id"_s, {105, 315, 1695, 375}, u""_s, u""_s, u"随机ID，会重复"_s, 10.5, Centred},
    {u"Command58"_s, u"QPushButton"_s, u"Frame_id"_s, {1920, 315, 855, 375}, u"读取"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"Label1"_s, u"QLabel"_s, u"frmMain"_s, {3600, 2400, 855, 255}, u"通道选择"_s, u""_s, u""_s, 10.5, Highlight},
    {u"DACch"_s, u"QComboBox"_s, u"frmMain"_s, {4560, 2400, 1215, 330}, u""_s, u"CH1|CH2|CH3|CH4"_s, u"先选择通道再操作"_s, 10.5, Highlight},
    {u"AD_OR_MA"_s, u"QCheckBox"_s, u"frmMain"_s, {3600, 2760, 1335, 285}, u"DA值"_s, u""_s, u"选中后输入电压电流值"_s, 9, NoFlag},
    {u"V_OR_I"_s, u"QCheckBox"_s, u"frmMain"_s, {5160, 2760, 855, 255}, u"电压"_s, u""_s, u"选中后为电流值"_s, 9.75, NoFlag},
    {u"Frame_dac"_s, u"QGroupBox"_s, u"frmMain"_s, {3600, 3120, 2895, 855}, u"模拟量输出设置"_s, u""_s, u""_s, 10.5, Highlight},
    {u"Command13"_s, u"QPushButton"_s, u"Frame_dac"_s, {120, 360, 735, 375}, u"设置"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"DAC1"_s, u"QLineEdit"_s, u"Frame_dac"_s, {960, 360, 975, 375}, u""_s, u""_s, u"AD值：0~4000/电压电流值可带小数点"_s, 10.5, Centred},
    {u"Command14"_s, u"QPushButton"_s, u"Frame_dac"_s, {2040, 360, 735, 375}, u"读取"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"Frame_init"_s, u"QGroupBox"_s, u"frmMain"_s, {3600, 4200, 2910, 855}, u"上电值设置"_s, u""_s, u""_s, 10.5, Highlight},
    {u"Command37"_s, u"QPushButton"_s, u"Frame_init"_s, {75, 360, 855, 375}, u"设置"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"init_data"_s, u"QLineEdit"_s, u"Frame_init"_s, {1035, 360, 855, 375}, u""_s, u""_s, u"0-4000或0~20MA/0~10V"_s, 10.5, Centred},
    {u"Command36"_s, u"QPushButton"_s, u"Frame_init"_s, {1935, 360, 855, 375}, u"读取"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"Frame_just"_s, u"QGroupBox"_s, u"frmMain"_s, {240, 6120, 3135, 900}, u"满量程校准"_s, u""_s, u"(-12.8-12.7)"_s, 10.5, Highlight},
    {u"Command3"_s, u"QPushButton"_s, u"Frame_just"_s, {120, 360, 855, 375}, u"设置"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"just1"_s, u"QLineEdit"_s, u"Frame_just"_s, {1080, 360, 975, 375}, u"0"_s, u""_s, u"设置范围为(-128~127)"_s, 10.5, Centred},
    {u"Command2"_s, u"QPushButton"_s, u"Frame_just"_s, {2160, 360, 855, 375}, u"读取"_s, u""_s, u""_s, 10.5, NoFlag},
    {u"Frame_ch"_s, u"QGroupBox"_s, u"frmMain"_s, {14760, 3480, 2895, 4500}, u"实时物理量"_s, u""_s, u""_s, 10.5, Hidden},
    {u"CH1"_s, u"QLineEdit"_s, u"Frame_ch"_s, {120, 315, 975, 375}, u""_s, u""_s, u""_s, 10.5, InHiddenPanel | Centred},
    {u"Command8"_s, u"QPushButton"_s, u"Frame_ch"_s, {1215, 315, 1335, 375}, u"读取CH1"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"CH2"_s, u"QLineEdit"_s, u"Frame_ch"_s, {105, 765, 975, 375}, u""_s, u""_s, u""_s, 10.5, InHiddenPanel | Centred},
    {u"Command9"_s, u"QPushButton"_s, u"Frame_ch"_s, {1215, 765, 1335, 375}, u"读取CH2"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"CH3"_s, u"QLineEdit"_s, u"Frame_ch"_s, {105, 1215, 975, 375}, u""_s, u""_s, u""_s, 10.5, InHiddenPanel | Centred},
    {u"Command10"_s, u"QPushButton"_s, u"Frame_ch"_s, {1215, 1215, 1335, 375}, u"读取CH3"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"CH4"_s, u"QLineEdit"_s, u"Frame_ch"_s, {105, 1665, 975, 375}, u""_s, u""_s, u""_s, 10.5, InHiddenPanel | Centred},
    {u"Command11"_s, u"QPushButton"_s, u"Frame_ch"_s, {1215, 1680, 1335, 375}, u"读取CH4"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"CH5"_s, u"QLineEdit"_s, u"Frame_ch"_s, {105, 2115, 975, 375}, u""_s, u""_s, u""_s, 10.5, InHiddenPanel | Centred},
    {u"Command31"_s, u"QPushButton"_s, u"Frame_ch"_s, {1200, 2115, 1335, 375}, u"读取CH5"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"CH6"_s, u"QLineEdit"_s, u"Frame_ch"_s, {90, 2565, 975, 375}, u""_s, u""_s, u""_s, 10.5, InHiddenPanel | Centred},
    {u"Command30"_s, u"QPushButton"_s, u"Frame_ch"_s, {1200, 2565, 1335, 375}, u"读取CH6"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"CH7"_s, u"QLineEdit"_s, u"Frame_ch"_s, {90, 3015, 975, 375}, u""_s, u""_s, u""_s, 10.5, InHiddenPanel | Centred},
    {u"Command29"_s, u"QPushButton"_s, u"Frame_ch"_s, {1200, 3015, 1335, 375}, u"读取CH7"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"CH8"_s, u"QLineEdit"_s, u"Frame_ch"_s, {90, 3465, 975, 375}, u""_s, u""_s, u""_s, 10.5, InHiddenPanel | Centred},
    {u"Command28"_s, u"QPushButton"_s, u"Frame_ch"_s, {1200, 3480, 1335, 375}, u"读取CH8"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Command12"_s, u"QPushButton"_s, u"Frame_ch"_s, {405, 3960, 1665, 375}, u"读取所有"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Frame_temp"_s, u"QGroupBox"_s, u"frmMain"_s, {10920, 11760, 3375, 735}, u"模块温度"_s, u""_s, u""_s, 10.5, Hidden},
    {u"NtcTemp"_s, u"QLineEdit"_s, u"Frame_temp"_s, {240, 240, 2055, 375}, u""_s, u""_s, u""_s, 10.5, InHiddenPanel | Centred},
    {u"Command25"_s, u"QPushButton"_s, u"Frame_temp"_s, {2400, 240, 855, 375}, u"读取"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Frame_ad1"_s, u"QGroupBox"_s, u"frmMain"_s, {10920, 6480, 2895, 810}, u"实时AD值（16Bit)协议1"_s, u""_s, u""_s, 10.5, Hidden | Highlight},
    {u"CH_data16Bit"_s, u"QLineEdit"_s, u"Frame_ad1"_s, {105, 315, 1695, 375}, u""_s, u""_s, u""_s, 10.5, InHiddenPanel | Centred},
    {u"Command47"_s, u"QPushButton"_s, u"Frame_ad1"_s, {1920, 315, 855, 375}, u"读取"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Frame_ad2"_s, u"QGroupBox"_s, u"frmMain"_s, {10920, 7440, 2895, 810}, u"实时AD值（16Bit)协议2"_s, u""_s, u""_s, 10.5, Hidden | Highlight},
    {u"CH_data16BitX2"_s, u"QLineEdit"_s, u"Frame_ad2"_s, {105, 315, 1695, 375}, u""_s, u""_s, u""_s, 10.5, InHiddenPanel | Centred},
    {u"Command46"_s, u"QPushButton"_s, u"Frame_ad2"_s, {1920, 315, 855, 375}, u"读取"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Frame_adtv"_s, u"QGroupBox"_s, u"frmMain"_s, {10920, 8880, 2895, 810}, u"实时AD值（16Bit)TARVEO协议"_s, u""_s, u""_s, 10.5, Hidden | Highlight},
    {u"CH_data16BitTV"_s, u"QLineEdit"_s, u"Frame_adtv"_s, {105, 315, 1695, 375}, u""_s, u""_s, u""_s, 10.5, InHiddenPanel | Centred},
    {u"Command52"_s, u"QPushButton"_s, u"Frame_adtv"_s, {1920, 315, 855, 375}, u"读取"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Frame_chx"_s, u"QGroupBox"_s, u"frmMain"_s, {10920, 5400, 1575, 810}, u"通道选择"_s, u""_s, u""_s, 10.5, Hidden | Highlight},
    {u"CHx"_s, u"QComboBox"_s, u"Frame_chx"_s, {120, 360, 1215, 330}, u""_s, u"CH1|CH2|CH3|CH4|CH5|CH6|CH7|CH8"_s, u"先选择后操作"_s, 10.5, InHiddenPanel},
    {u"MAV"_s, u"QLabel"_s, u"frmMain"_s, {10920, 8280, 3135, 495}, u"0"_s, u""_s, u"不显示时请先读取输入类型"_s, 21.75, Hidden | Centred},
    {u"Frame_atype"_s, u"QGroupBox"_s, u"frmMain"_s, {14640, 9240, 3375, 825}, u"模拟量输入类型设置"_s, u""_s, u""_s, 10.5, Hidden | Highlight},
    {u"Command41"_s, u"QPushButton"_s, u"Frame_atype"_s, {120, 375, 855, 375}, u"设置"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Analog_type1"_s, u"QComboBox"_s, u"Frame_atype"_s, {1080, 375, 1215, 330}, u"请选择"_s, u"0~5V|1~5V|0~10V|2~10V|0~20mA|4~20mA"_s, u""_s, 10.5, InHiddenPanel},
    {u"Command40"_s, u"QPushButton"_s, u"Frame_atype"_s, {2400, 375, 855, 375}, u"读取"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Command24"_s, u"QPushButton"_s, u"Frame_atype"_s, {2160, 0, 1095, 285}, u"set all CH"_s, u""_s, u""_s, 9, InHiddenPanel},
    {u"Frame_sensor"_s, u"QGroupBox"_s, u"frmMain"_s, {10920, 10800, 2895, 855}, u"传感器输入类型"_s, u""_s, u""_s, 10.5, Hidden},
    {u"Command26"_s, u"QPushButton"_s, u"Frame_sensor"_s, {120, 360, 735, 375}, u"设置"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Array_type"_s, u"QComboBox"_s, u"Frame_sensor"_s, {975, 360, 960, 330}, u"请选择"_s, u"PT100|PT1000|K|J|R|S|T|E|B|N"_s, u""_s, 10.5, InHiddenPanel},
    {u"Command27"_s, u"QPushButton"_s, u"Frame_sensor"_s, {2040, 360, 735, 375}, u"读取"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Frame_disp"_s, u"QGroupBox"_s, u"frmMain"_s, {11040, 4320, 2895, 825}, u"显示模式"_s, u""_s, u""_s, 10.5, Hidden | Highlight},
    {u"Command35"_s, u"QPushButton"_s, u"Frame_disp"_s, {120, 360, 735, 375}, u"设置"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"disp_m"_s, u"QComboBox"_s, u"Frame_disp"_s, {960, 375, 975, 330}, u"请选择"_s, u"AD值|物理量"_s, u""_s, 10.5, InHiddenPanel},
    {u"Command34"_s, u"QPushButton"_s, u"Frame_disp"_s, {2040, 375, 735, 375}, u"读取"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Command33"_s, u"QPushButton"_s, u"Frame_disp"_s, {1680, 0, 1095, 285}, u"set all CH"_s, u""_s, u""_s, 9, InHiddenPanel},
    {u"Frame_cv"_s, u"QGroupBox"_s, u"frmMain"_s, {14640, 11640, 3375, 825}, u"转换速率与使能"_s, u""_s, u""_s, 10.5, Hidden | Highlight},
    {u"Command42"_s, u"QPushButton"_s, u"Frame_cv"_s, {120, 360, 855, 375}, u"设置"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"CV_EN"_s, u"QComboBox"_s, u"Frame_cv"_s, {1080, 375, 1215, 330}, u"请选择"_s, u"关闭|8SPS|16SPS|32SPS|64SPS|128SPS|250SPS|475SPS|860SPS"_s, u""_s, 10.5, InHiddenPanel},
    {u"Command43"_s, u"QPushButton"_s, u"Frame_cv"_s, {2400, 375, 855, 375}, u"读取"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Command32"_s, u"QPushButton"_s, u"Frame_cv"_s, {2160, 0, 1095, 285}, u"set all CH"_s, u""_s, u""_s, 9, InHiddenPanel},
    {u"Frame_sen"_s, u"QGroupBox"_s, u"frmMain"_s, {10920, 9840, 3375, 825}, u"传感器输入使能"_s, u""_s, u""_s, 10.5, Hidden | Highlight},
    {u"Command45"_s, u"QPushButton"_s, u"Frame_sen"_s, {120, 375, 855, 375}, u"设置"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Sensor_EN"_s, u"QComboBox"_s, u"Frame_sen"_s, {1080, 375, 1215, 330}, u"请选择"_s, u"关闭|开启"_s, u""_s, 10.5, InHiddenPanel},
    {u"Command44"_s, u"QPushButton"_s, u"Frame_sen"_s, {2400, 375, 855, 375}, u"读取"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Frame_conv"_s, u"QGroupBox"_s, u"frmMain"_s, {14640, 10200, 3375, 1335}, u"物理量设置"_s, u""_s, u""_s, 10.5, Hidden | Highlight},
    {u"Command50"_s, u"QPushButton"_s, u"Frame_conv"_s, {120, 360, 1095, 375}, u"上限设置"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Conversion_H"_s, u"QLineEdit"_s, u"Frame_conv"_s, {1320, 360, 855, 375}, u""_s, u""_s, u"-3276.8~32767"_s, 10.5, InHiddenPanel | Centred},
    {u"Command51"_s, u"QPushButton"_s, u"Frame_conv"_s, {2280, 360, 975, 375}, u"上限读取"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Command48"_s, u"QPushButton"_s, u"Frame_conv"_s, {120, 840, 1095, 375}, u"下限设置"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Conversion_L"_s, u"QLineEdit"_s, u"Frame_conv"_s, {1320, 840, 855, 375}, u""_s, u""_s, u"-3276.8~32767"_s, 10.5, InHiddenPanel | Centred},
    {u"Command49"_s, u"QPushButton"_s, u"Frame_conv"_s, {2280, 840, 975, 375}, u"下限读取"_s, u""_s, u""_s, 10.5, InHiddenPanel},
    {u"Command18"_s, u"QPushButton"_s, u"frmMain"_s, {9120, 2880, 1095, 375}, u"设置输入源"_s, u""_s, u""_s, 9, Hidden},
    {u"DACOUT_Type1"_s, u"QComboBox"_s, u"frmMain"_s, {10320, 2880, 975, 330}, u""_s, u"设定值|CH1|CH2|CH3|CH4|CH5|CH6|CH7|CH8"_s, u""_s, 10.5, Hidden},
    {u"Command19"_s, u"QPushButton"_s, u"frmMain"_s, {11400, 2880, 855, 375}, u"读取"_s, u""_s, u""_s, 10.5, Hidden},
    {u"Command16"_s, u"QPushButton"_s, u"frmMain"_s, {9120, 3360, 1335, 375}, u"DAC上限设置"_s, u""_s, u""_s, 10.5, Hidden},
    {u"ADCOUT1_H"_s, u"QLineEdit"_s, u"frmMain"_s, {10560, 3360, 855, 375}, u""_s, u""_s, u"-3276.8~3276.7"_s, 14.25, Hidden | Centred},
    {u"Command17"_s, u"QPushButton"_s, u"frmMain"_s, {11520, 3360, 735, 375}, u"读取"_s, u""_s, u""_s, 10.5, Hidden},
    {u"Command53"_s, u"QPushButton"_s, u"frmMain"_s, {9120, 3840, 1335, 375}, u"DAC下限设置"_s, u""_s, u""_s, 10.5, Hidden},
    {u"ADCOUT1_L"_s, u"QLineEdit"_s, u"frmMain"_s, {10560, 3840, 855, 375}, u""_s, u""_s, u"-3276.8~3276.7"_s, 14.25, Hidden | Centred},
    {u"Command15"_s, u"QPushButton"_s, u"frmMain"_s, {11520, 3840, 735, 375}, u"读取"_s, u""_s, u""_s, 10.5, Hidden},
    };
    return table;
}

// Twips to pixels at 96 dpi.
int px(int twips) { return qRound(twips / 15.0); }

} // namespace

// One window serves every test. It is built in initTestCase after the font substitutions and the
// test environment, and destroyed in cleanupTestCase before the environment. No test changes its
// state.
class tst_Layout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void controls_data();
    void controls();
    void noOtherControls();
    void hiddenPanelsLieRightOfTheClientArea();
    void window();
    void initialStates();

private:
    // The search covers all descendants. The result is null unless exactly one widget has the
    // name, so a duplicated name fails the lookup instead of quietly picking one.
    QWidget *control(const QString &name) const
    {
        const auto found = m_window->findChildren<QWidget *>(name);
        return found.size() == 1 ? found.first() : nullptr;
    }

    // Held through a pointer so it can be created in initTestCase, after the font substitutions,
    // and destroyed after the window.
    std::unique_ptr<TestEnv> m_env;
    RecordingMessageSink m_sink;
    std::unique_ptr<frmMain> m_window;
};

void tst_Layout::initTestCase()
{
    installFontSubstitutions();
    m_env = std::make_unique<TestEnv>();
    // The sink is declared before the window, so it is destroyed after it.
    m_window = std::make_unique<frmMain>(&m_sink);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_Layout::cleanupTestCase()
{
    // Window first, then environment: the reverse of the order of creation.
    m_window.reset();
    m_env.reset();
}

void tst_Layout::controls_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<double>("pointSize");
    QTest::addColumn<int>("flags");

    for (const Row &r : formTable()) {
        const Twips &t = r.place;
        // px divides by 15 and rounds. Label5's {225, 120, 6360, 615} becomes QRect(15, 8, 424,
        // 41). An empty items string becomes an empty list rather than a list holding one empty
        // string.
        QTest::newRow(qPrintable(r.name)) << r.kind << r.parent << QRect(px(t.x), px(t.y), px(t.w), px(t.h)) << r.text
                                          << (r.items.isEmpty() ? QStringList() : r.items.split(u'|')) << r.toolTip
                                          << r.pointSize << r.flags;
    }
}

void tst_Layout::controls()
{
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QFETCH(QString, toolTip);
    QFETCH(double, pointSize);
    QFETCH(int, flags);

    // The row's tag is the control's name, so the name need not be a column of its own.
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    QWidget *w = control(name);
    QVERIFY2(w, "exactly one control of this name");
    // The class name must match exactly, so a subclass of the expected kind fails.
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
    QVERIFY(w->parentWidget());
    QCOMPARE(w->parentWidget()->objectName(), parent);
    // Geometry is in the parent's coordinates, the same frame of reference as the twips in the
    // table.
    QCOMPARE(w->geometry(), place);
    QCOMPARE(w->toolTip(), toolTip);

    // Font: size in points as given, the Song face that 宋体 maps to (its line fits the places).
    QCOMPARE(w->font().pointSizeF(), pointSize);
    // QFontInfo reports the family that is actually used after substitution, not the one
    // requested.
    QCOMPARE(QFontInfo(w->font()).family(), u"AR PL UMing CN"_s);
    QCOMPARE(w->font().bold(), bool(flags & Bold));

    // Visibility: hidden controls never show, the rest are on screen.
    QCOMPARE(w->isHidden(), bool(flags & Hidden));
    // A control in a hidden panel is not hidden itself, yet isVisible is false because its frame
    // is hidden.
    QCOMPARE(w->isVisible(), !(flags & (Hidden | InHiddenPanel)));

    // The highlight colour is taken from the control's own palette, so Highlight controls must
    // show their text in the same colour their palette uses for selection.
    const QColor highlight = w->palette().color(QPalette::Highlight);
    if (flags & Highlight)
        QCOMPARE(w->palette().color(QPalette::WindowText), highlight);
    if (flags & Blue)
        QCOMPARE(w->palette().color(QPalette::WindowText), QColor(0, 0, 255));

    // Casts run from the most specific kind. Any kind outside this chain fails the row.
    if (auto *frame = qobject_cast<QGroupBox *>(w)) {
        QCOMPARE(frame->title(), text);
    } else if (auto *label = qobject_cast<QLabel *>(w)) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->alignment() == Qt::AlignCenter, bool(flags & Centred));
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        QCOMPARE(button->text(), text);
        // Every check box starts unchecked.
        if (auto *check = qobject_cast<QCheckBox *>(w))
            QVERIFY(!check->isChecked());
    } else if (auto *box = qobject_cast<QLineEdit *>(w)) {
        QCOMPARE(box->text(), text);
        QCOMPARE(box->alignment() == Qt::AlignCenter, bool(flags & Centred));
        QVERIFY(!box->isReadOnly());
    } else if (auto *monitor = qobject_cast<QPlainTextEdit *>(w)) {
        // Only the start of the text is compared; the table's trailing newline is not part of the
        // check.
        QVERIFY(monitor->toPlainText().startsWith(u"本软件不支持43000波特率"_s));
        QCOMPARE(monitor->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QVERIFY(!monitor->isReadOnly());
    } else if (auto *list = qobject_cast<QComboBox *>(w)) {
        QStringList actual;
        for (int i = 0; i < list->count(); ++i)
            actual << list->itemText(i);
        if (name != u"ComboPort"_s) // filled by the load from the ports found
            QCOMPARE(actual, items);
        // A "combo box with edit field" shows its text with nothing selected; the others allow
        // selection only.
        QCOMPARE(list->isEditable(), !text.isEmpty());
        if (list->isEditable())
            QCOMPARE(list->currentText(), text);
        // A combo box draws its item text with the Text role, so a highlighted list is checked
        // through Text as well.
        if (flags & Highlight)
            QCOMPARE(list->palette().color(QPalette::Text), highlight);
    } else {
        QFAIL("unexpected kind of control");
    }
}

void tst_Layout::noOtherControls()
{
    // The window's own name is added to the known names alongside every name in the table.
    QSet<QString> known;
    for (const Row &r : formTable())
        known.insert(r.name);
    known.insert(m_window->objectName());
    // Controls of the form are children of the window or of one of its frames.
    const auto widgets = m_window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        QWidget *parent = w->parentWidget();
        // A widget inside a group box is on the form only when that box is in the table. A box
        // that is not in the table is reported itself, not each of its children.
        const bool onForm = parent == m_window.get() || (qobject_cast<QGroupBox *>(parent) && known.contains(parent->objectName()));
        // Off-form widgets, such as the inner parts of combo boxes, and Qt's own qt_ children are
        // skipped. An unnamed control on the form is still reported, because the empty name is not
        // known.
        if (!onForm || w->objectName().startsWith(u"qt_"_s))
            continue;
        QVERIFY2(known.contains(w->objectName()), qPrintable(u"unexpected control "_s + w->objectName()));
    }
}

// Frame_ch's x of 14760 twips is 984 px, far beyond the window's fixed width of 446.
void tst_Layout::hiddenPanelsLieRightOfTheClientArea()
{
    // Panels and loose controls of the input variants start beyond the window's width.
    const QStringList hidden{u"Frame_ch"_s, u"Frame_temp"_s, u"Frame_ad1"_s, u"Frame_ad2"_s, u"Frame_adtv"_s,
                             u"Frame_chx"_s, u"MAV"_s, u"Frame_atype"_s, u"Frame_sensor"_s, u"Frame_disp"_s,
                             u"Frame_cv"_s, u"Frame_sen"_s, u"Frame_conv"_s, u"Command18"_s, u"DACOUT_Type1"_s,
                             u"Command19"_s, u"Command16"_s, u"ADCOUT1_H"_s, u"Command17"_s, u"Command53"_s,
                             u"ADCOUT1_L"_s, u"Command15"_s};
    for (const QString &name : hidden) {
        QWidget *w = control(name);
        QVERIFY2(w, qPrintable(name));
        // Each of these must sit directly on the window, so its x is measured against the window's
        // width.
        QCOMPARE(w->parentWidget(), m_window.get());
        QVERIFY2(w->x() >= m_window->width(), qPrintable(name));
        QVERIFY(w->isHidden());
    }
    // 自动查找 lies beyond its own panel's width.
    QWidget *command1 = control(u"Command1"_s);
    // Command1 is at 4200 twips, 280 px, and Frame_port is 3810 twips, 254 px wide, so it starts
    // past its frame's right edge.
    QVERIFY(command1->x() >= command1->parentWidget()->width());
}

void tst_Layout::window()
{
    frmMain *w = m_window.get();
    QCOMPARE(w->objectName(), u"frmMain"_s);
    // With the minimum and maximum both equal to the size, the window cannot be resized.
    QCOMPARE(w->size(), QSize(446, 600));
    QCOMPARE(w->minimumSize(), QSize(446, 600));
    QCOMPARE(w->maximumSize(), QSize(446, 600));
    QCOMPARE(w->windowTitle(), u"KT22 调试软件 "_s + Branding::WebAddress);
    const Qt::WindowFlags flags = w->windowFlags();
    // With CustomizeWindowHint set, only the hints that are named appear: a close button and no
    // minimize or maximize button.
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!w->windowIcon().isNull());
    QCOMPARE(w->font().pointSizeF(), 14.25);
    QCOMPARE(QFontInfo(w->font()).family(), u"AR PL UMing CN"_s);
    // The window's two timers must keep their names.
    QCOMPARE(w->replyTimer()->objectName(), u"Timer1"_s);
    QCOMPARE(w->timerPCComm()->objectName(), u"timerPCComm"_s);
}

void tst_Layout::initialStates()
{
    // Lists with nothing selected at start (the port panel's are set by the load).
    for (const char *name : {"bt", "usart_PS", "usart_stop", "DACch", "CHx", "DACOUT_Type1", "Analog_type1",
                             "Array_type", "disp_m", "CV_EN", "Sensor_EN"}) {
        // The cast yields null for a missing name, a duplicated name or a control that is not a
        // combo box, and the check then fails with the name.
        auto *list = qobject_cast<QComboBox *>(control(QLatin1String(name)));
        QVERIFY2(list, name);
        // An index of -1 means no item is selected.
        QCOMPARE(list->currentIndex(), -1);
    }
}

KT22_TEST_MAIN(tst_Layout)
#include "tst_layout.moc"
