#pragma once
// Measurement reads of the analog-input variants of the module: the physical value of each of the
// eight input channels (one at a time or all at once), the module temperature, and the raw 16-bit
// converter value of the channel chosen in `CHx` in three register layouts, shown as a number and,
// converted by the input type chosen in `Analog_type1`, as a reading in the label `MAV`.
//
// Registers (03 reads holding registers, 04 input registers; one register unless said otherwise):
//   0020        module temperature, signed tenths (-2048: error)
//   0028 … 002F physical value of input channels 1 … 8, signed tenths (-2048: error); 8 from 0028
//   0000 … 0007 raw value, protocol 1 (function 03) and protocol 2 (function 04)
//   0190 … 0197 raw value, TARVEO protocol (03)
//
// The panels are part of the main window's form but stay hidden; their buttons work all the same.

#include "module/inputconversions.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;
class RequestCycle;

namespace Measurement {
// Pending codes of the reads.
enum Code {
    Channel1 = 2, Channel2 = 3, Channel3 = 4, Channel4 = 5, ReadAll = 6, Temperature = 8,
    Channel5 = 11, Channel6 = 12, Channel7 = 13, Channel8 = 14,
    RawProtocol1 = 60, RawProtocol2 = 61, RawTarveo = 62,
};

constexpr int ChannelCount = 8;

// The code of the single-channel read of channel k (1 … 8).
int channelCode(int channel);

// Request fragments (the text after the station text).
QString channelFragment(int channel);                      // " 03 00 2A 00 01" for channel 3
QString readAllFragment();                                 // " 03 00 28 00 08"
QString temperatureFragment();                             // " 03 00 20 00 01"
QString rawFragment(RawProtocol protocol, int position);   // " 04 00 00 00 01" for protocol 2, CH1

// The text of a channel or temperature register in a reply (bytes 3 and 4): "错误" or tenths.
// Nothing when the reply is too short to hold them before its CRC.
std::optional<QString> singleValueText(const QByteArray &reply);

// The texts of the eight channels of a read-all reply (bytes 3 … 18), or nothing when the reply
// does not hold all sixteen data bytes before its CRC: a short reply fills no box rather than some.
std::optional<QStringList> readAllTexts(const QByteArray &reply);

// The raw value of a raw-value reply (bytes 3 and 4, unsigned), or nothing for a short reply.
std::optional<quint16> rawValue(const QByteArray &reply);
} // namespace Measurement

// The position selected in `list`, or -1 when nothing is selected, when the selection lies beyond
// the first `known` items (an entry that was typed into an edit field and added to the list), or
// when the edit field of the list no longer shows the selected item's text: the value sent and the
// value shown must be the same.
int selectedPosition(const QComboBox *list, int known);

class MeasurementPanel : public QObject
{
    Q_OBJECT
public:
    static const QString ChooseChannelText; // "请先选择通道"
    static const QString Pending;           // "---", the caption of `MAV` while a raw read is out

    // Binds the controls of `form` and registers the decoders of its codes with `cycle`.
    MeasurementPanel(QWidget *form, RequestCycle &cycle, QObject *parent = nullptr);

public slots:
    void readChannel1();  // 读取CH1
    void readChannel2();  // 读取CH2
    void readChannel3(); // 读取CH3
    void readChannel4(); // 读取CH4
    void readChannel5(); // 读取CH5
    void readChannel6(); // 读取CH6
    void readChannel7(); // 读取CH7
    void readChannel8(); // 读取CH8
    void readAllChannels(); // 读取所有
    void readTemperature(); // 读取 module temperature
    void readRawProtocol1(); // 读取 raw value, protocol 1
    void readRawProtocol2(); // 读取 raw value, protocol 2
    void readRawTarveo(); // 读取 raw value, TARVEO protocol

private:
    void readChannel(int channel);
    void readRaw(RawProtocol protocol);
    void decodeRaw(RawProtocol protocol, const QByteArray &reply);
    QLineEdit *rawBox(RawProtocol protocol) const;
    void registerDecoders();

    RequestCycle &m_cycle;
    QLineEdit *CH[Measurement::ChannelCount] = {}; // CH1 … CH8
    QLineEdit *NtcTemp;
    QLineEdit *CH_data16Bit;
    QLineEdit *CH_data16BitX2;
    QLineEdit *CH_data16BitTV;
    QComboBox *CHx;
    QComboBox *Analog_type1;
    QLabel *MAV;
};
