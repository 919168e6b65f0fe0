/*
 * Builds the measurement read requests and turns their replies into texts, and wires the
 * measurement panel's buttons to them. Each slot sets a pending code on the request cycle, blanks
 * the box it will fill and sends a fragment. The decoders that registerDecoders binds to the same
 * codes then write the reply's text into that box, or leave it blank when the reply is too short.
 * The constructor finds the controls by object name and registers the decoders once.
 */
#include "measurement.h"

#include "codec/hextext.h"
#include "formcontrols.h"
#include "requesttext.h"
#include "module/outputconversions.h"
#include "module/registermap.h"
#include "request/replybytes.h"
#include "request/requestcycle.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
constexpr int ReadHolding = 0x03;
constexpr int ReadInput = 0x04;

// The single-channel codes are not contiguous (2 … 5, then 11 … 14), so they are looked up by
// channel position rather than computed.
constexpr int ChannelCodes[Measurement::ChannelCount] = {
    Measurement::Channel1, Measurement::Channel2, Measurement::Channel3, Measurement::Channel4,
    Measurement::Channel5, Measurement::Channel6, Measurement::Channel7, Measurement::Channel8,
};

// Puts the function first and passes the arguments on in the order RequestText::read takes them:
// register, quantity, function.
QString readFragment(int function, int reg, int quantity)
{
    return RequestText::read(reg, quantity, function);
}

// The value of the register whose high byte is at `pos`, as a channel or temperature text.
std::optional<QString> valueTextAt(const QByteArray &data, int pos)
{
    // Both bytes of the register must be present; if either is missing the caller gets no text and
    // leaves its box as it is.
    const auto high = replyByte(data, pos), low = replyByte(data, pos + 1);
    if (!high || !low)
        return std::nullopt;
    // The high byte comes first; the signed value becomes either the error text or tenths.
    return measurementText(byte_to_Integer(*high, *low));
}

} // namespace

int Measurement::channelCode(int channel)
{
    // Channels count from 1; the assertion only checks this in debug builds.
    Q_ASSERT(channel >= 1 && channel <= ChannelCount);
    return ChannelCodes[channel - 1];
}

QString Measurement::channelFragment(int channel)
{
    // Channel k reads register ChannelValue + k - 1; for channel 3 that is 0x0028 + 2 = 0x002A,
    // giving " 03 00 2A 00 01".
    return readFragment(ReadHolding, RegisterMap::ChannelValue + channel - 1, 1);
}

QString Measurement::readAllFragment()
{
    // A single read of all eight consecutive channel registers from ChannelValue, quantity 8.
    return readFragment(ReadHolding, RegisterMap::ChannelValue, ChannelCount);
}

QString Measurement::temperatureFragment()
{
    return readFragment(ReadHolding, RegisterMap::Temperature, 1);
}

QString Measurement::rawFragment(RawProtocol protocol, int position)
{
    // Protocols 1 and 2 use the channel position 0 … 7 directly as the register and differ only in
    // the function code.
    switch (protocol) {
    case RawProtocol::Protocol1:
        return readFragment(ReadHolding, position, 1);
    case RawProtocol::Protocol2:
        return readFragment(ReadInput, position, 1);
    case RawProtocol::Tarveo:
        break;
    }
    // TARVEO offsets the position from TarveoRaw; position 2 reads 0x0190 + 2 = 0x0192.
    return readFragment(ReadHolding, RegisterMap::TarveoRaw + position, 1);
}

std::optional<QString> Measurement::singleValueText(const QByteArray &reply)
{
    // Byte 3 is the first data byte, after the station, function and byte-count bytes.
    return valueTextAt(reply, 3);
}

std::optional<QStringList> Measurement::readAllTexts(const QByteArray &reply)
{
    const QByteArray data = reply;
    QStringList texts;
    for (int k = 1; k <= ChannelCount; ++k) {
        // Channel k's high byte sits at 2k + 1: channel 1 at 3, channel 8 at 17, with its low byte
        // at 18. One missing channel rejects the whole reply.
        const auto text = valueTextAt(data, 2 * k + 1);
        if (!text)
            return std::nullopt;
        texts << *text;
    }
    return texts;
}

std::optional<quint16> Measurement::rawValue(const QByteArray &reply)
{
    // The same data bytes as singleValueText, but kept as an unsigned number for the conversion.
    return replyWord(reply, 3);
}


int selectedPosition(const QComboBox *list, int known)
{
    // With known 8, an index of 9 (an item added by typing) or -1 (nothing selected) both give -1.
    const int position = list->currentIndex();
    if (position < 0 || position >= known)
        return -1;
    // In an editable list the typed text can differ from the selected item; the position is then
    // refused.
    if (list->isEditable() && list->currentText() != list->itemText(position))
        return -1;
    return position;
}

const QString MeasurementPanel::ChooseChannelText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "请先选择通道"));
const QString MeasurementPanel::Pending = QStringLiteral("---");

MeasurementPanel::MeasurementPanel(QWidget *form, RequestCycle &cycle, QObject *parent)
    : QObject(parent)
    , m_cycle(cycle)
    , NtcTemp(formControl<QLineEdit>(form, "NtcTemp"))
    , CH_data16Bit(formControl<QLineEdit>(form, "CH_data16Bit"))
    , CH_data16BitX2(formControl<QLineEdit>(form, "CH_data16BitX2"))
    , CH_data16BitTV(formControl<QLineEdit>(form, "CH_data16BitTV"))
    , CHx(formControl<QComboBox>(form, "CHx"))
    , Analog_type1(formControl<QComboBox>(form, "Analog_type1"))
    , MAV(formControl<QLabel>(form, "MAV"))
{
    // The eight channel boxes are found by the names "CH1" … "CH8".
    for (int k = 1; k <= Measurement::ChannelCount; ++k)
        CH[k - 1] = formControl<QLineEdit>(form, QByteArray("CH" + QByteArray::number(k)).constData());

    // Button names are not in channel order: Command31 … Command28 read channels 5 … 8.
    const struct { const char *name; void (MeasurementPanel::*slot)(); } buttons[] = {
        {"Command8", &MeasurementPanel::readChannel1},   {"Command9", &MeasurementPanel::readChannel2},
        {"Command10", &MeasurementPanel::readChannel3}, {"Command11", &MeasurementPanel::readChannel4},
        {"Command31", &MeasurementPanel::readChannel5}, {"Command30", &MeasurementPanel::readChannel6},
        {"Command29", &MeasurementPanel::readChannel7}, {"Command28", &MeasurementPanel::readChannel8},
        {"Command12", &MeasurementPanel::readAllChannels}, {"Command25", &MeasurementPanel::readTemperature},
        {"Command47", &MeasurementPanel::readRawProtocol1}, {"Command46", &MeasurementPanel::readRawProtocol2},
        {"Command52", &MeasurementPanel::readRawTarveo},
    };
    for (const auto &b : buttons)
        connect(formControl<QPushButton>(form, b.name), &QPushButton::clicked, this, b.slot);

    registerDecoders();
}

void MeasurementPanel::readChannel(int channel)
{
    // The box shows the blank value until the decoder for this code fills it; a short reply leaves
    // it blank.
    m_cycle.setPendingCommand(Measurement::channelCode(channel));
    CH[channel - 1]->setText(BlankValue);
    m_cycle.sendRequest(Measurement::channelFragment(channel));
}

void MeasurementPanel::readChannel1() { readChannel(1); }
void MeasurementPanel::readChannel2() { readChannel(2); }
void MeasurementPanel::readChannel3() { readChannel(3); }
void MeasurementPanel::readChannel4() { readChannel(4); }
void MeasurementPanel::readChannel5() { readChannel(5); }
void MeasurementPanel::readChannel6() { readChannel(6); }
void MeasurementPanel::readChannel7() { readChannel(7); }
void MeasurementPanel::readChannel8() { readChannel(8); }

void MeasurementPanel::readAllChannels()
{
    // All eight boxes are blanked, because the read-all decoder fills either all of them or none.
    for (QLineEdit *box : CH)
        box->setText(BlankValue);
    m_cycle.setPendingCommand(Measurement::ReadAll);
    m_cycle.sendRequest(Measurement::readAllFragment());
}

void MeasurementPanel::readTemperature()
{
    // The temperature box keeps its last reading until the reply replaces it.
    m_cycle.setPendingCommand(Measurement::Temperature);
    m_cycle.sendRequest(Measurement::temperatureFragment());
}

QLineEdit *MeasurementPanel::rawBox(RawProtocol protocol) const
{
    switch (protocol) {
    case RawProtocol::Protocol1:
        return CH_data16Bit;
    case RawProtocol::Protocol2:
        return CH_data16BitX2;
    case RawProtocol::Tarveo:
        break;
    }
    return CH_data16BitTV;
}

void MeasurementPanel::readRaw(RawProtocol protocol)
{
    // The code, the blank box and the pending reading are set even when the read is refused.
    const int code = protocol == RawProtocol::Protocol1   ? Measurement::RawProtocol1
                     : protocol == RawProtocol::Protocol2 ? Measurement::RawProtocol2
                                                          : Measurement::RawTarveo;
    // Setting the code and blanking before the channel check means a refused read still leaves the
    // box blank and MAV at "---".
    m_cycle.setPendingCommand(code);
    rawBox(protocol)->setText(BlankValue);
    MAV->setText(Pending);
    // The 0-based position becomes the register offset in rawFragment.
    const int p = selectedPosition(CHx, Measurement::ChannelCount);
    if (p < 0) {
        m_cycle.inform(ChooseChannelText);
        return;
    }
    m_cycle.sendRequest(Measurement::rawFragment(protocol, p));
}

void MeasurementPanel::readRawProtocol1() { readRaw(RawProtocol::Protocol1); }
void MeasurementPanel::readRawProtocol2() { readRaw(RawProtocol::Protocol2); }
void MeasurementPanel::readRawTarveo() { readRaw(RawProtocol::Tarveo); }

void MeasurementPanel::decodeRaw(RawProtocol protocol, const QByteArray &reply)
{
    const auto raw = Measurement::rawValue(reply);
    // A short reply leaves the raw box blank and MAV at "---".
    if (!raw)
        return;
    // The raw value is shown even when no reading can be made from it.
    rawBox(protocol)->setText(QString::number(*raw));
    // The input type chosen now decides the conversion; without one the label keeps "---".
    const int type = selectedPosition(Analog_type1, AnalogTypeCount);
    if (const auto reading = rawReadingText(protocol, type, *raw))
        MAV->setText(*reading);
}

void MeasurementPanel::registerDecoders()
{
    for (int k = 1; k <= Measurement::ChannelCount; ++k) {
        QLineEdit *box = CH[k - 1];
        // Each decoder captures its own box pointer, so a single-channel reply writes only that
        // channel's box.
        m_cycle.registerDecoder(Measurement::channelCode(k), [box](const QByteArray &r) {
            if (const auto text = Measurement::singleValueText(r))
                box->setText(*text);
        });
    }
    m_cycle.registerDecoder(Measurement::ReadAll, [this](const QByteArray &r) {
        const auto texts = Measurement::readAllTexts(r);
        if (!texts)
            return;
        for (int k = 0; k < Measurement::ChannelCount; ++k)
            CH[k]->setText(texts->at(k));
    });
    m_cycle.registerDecoder(Measurement::Temperature, [this](const QByteArray &r) {
        if (const auto text = Measurement::singleValueText(r))
            NtcTemp->setText(*text);
    });
    // The three raw decoders share decodeRaw; the protocol only picks the box to fill and the
    // conversion to use.
    m_cycle.registerDecoder(Measurement::RawProtocol1,
                            [this](const QByteArray &r) { decodeRaw(RawProtocol::Protocol1, r); });
    m_cycle.registerDecoder(Measurement::RawProtocol2,
                            [this](const QByteArray &r) { decodeRaw(RawProtocol::Protocol2, r); });
    m_cycle.registerDecoder(Measurement::RawTarveo,
                            [this](const QByteArray &r) { decodeRaw(RawProtocol::Tarveo, r); });
}

#include "moc_measurement.cpp"
