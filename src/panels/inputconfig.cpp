/*
 * Runs the input-configuration panel. It covers the per-channel analog input type, display mode,
 * conversion rate and sensor enable; the single sensor type; each input's physical limits; and the
 * source and DAC limits of each analog output. Slots take the channel from CHx or the output from
 * DACch, check the choices through ButtonRequest, and send a fragment built by the InputConfig
 * helpers. Decoders registered for each pending code write the reply back. Whether a refusal keeps
 * the earlier pending code depends on whether a button uses CodeFirst or CodeOnSend, and this
 * differs from button to button.
 */
#include "inputconfig.h"

#include "codec/hextext.h"
#include "buttonrequest.h"
#include "formcontrols.h"
#include "requesttext.h"
#include "module/inputconversions.h"
#include "panels/measurement.h"
#include "request/replybytes.h"
#include "request/requestcycle.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Selects `position` when it is one of the first `known` items; otherwise the list keeps its state.
void selectKnown(QComboBox *list, int known, quint8 position)
{
    // Both bounds apply. With four known positions on a six-item list, a byte of 5 is ignored even
    // though the list holds an item there.
    if (position < known && position < list->count())
        list->setCurrentIndex(position);
}

} // namespace

QString InputConfig::readFragment(int reg)
{
    return RequestText::read(reg);
}

// The value is written as the register value; for list settings it is the list position.
QString InputConfig::valueWriteFragment(int reg, int value)
{
    return RequestText::writeByte(reg, value);
}

QString InputConfig::limitWriteFragment(int reg, const EntryBytes &bytes)
{
    // The entry's bytes, as checked by limitEntryBytes, become the two data bytes of the write.
    return RequestText::write(reg, bytes.hexText());
}

QString InputConfig::setAllFragment(int firstReg, int value)
{
    QString reg = RequestText::registerText(firstReg);
    if (firstReg == AnalogType)
        reg = reg.toLower(); // " 10 00 c8 …": the conversion to bytes takes either case
    // Function 10 with quantity 0008 and byte count 10 hex writes eight consecutive registers,
    // starting at firstReg, in one request. The rest of the text is their data.
    return QStringLiteral(" 10 ") + reg + QStringLiteral(" 00 08 10 00 ") + setAllChannelsData(value);
}

const QString InputConfigPanel::ChooseChannelText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "请先选择通道"));
const QString InputConfigPanel::ChooseOutputText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "请先选择通道\r\n"));
const QString InputConfigPanel::ChooseFirstText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "请先选择\r\n"));
const QString InputConfigPanel::ChooseTypeText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "请先选择类型\r\n"));
const QString InputConfigPanel::ChooseModeText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "请先选择模式\r\n"));
const QString InputConfigPanel::EnterNumberText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "请先输入数值\r\n"));
// The bounds are those of a signed 16-bit count of tenths, -32768 to 32767.
const QString InputConfigPanel::LimitOutOfRangeText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "数据超范围（-3276.8~3276.7）"));

InputConfigPanel::InputConfigPanel(QWidget *form, RequestCycle &cycle, QObject *parent)
    : QObject(parent)
    , m_cycle(cycle)
    , CHx(formControl<QComboBox>(form, "CHx"))
    , DACch(formControl<QComboBox>(form, "DACch"))
    , Analog_type1(formControl<QComboBox>(form, "Analog_type1"))
    , Array_type(formControl<QComboBox>(form, "Array_type"))
    , disp_m(formControl<QComboBox>(form, "disp_m"))
    , CV_EN(formControl<QComboBox>(form, "CV_EN"))
    , Sensor_EN(formControl<QComboBox>(form, "Sensor_EN"))
    , DACOUT_Type1(formControl<QComboBox>(form, "DACOUT_Type1"))
    , Conversion_H(formControl<QLineEdit>(form, "Conversion_H"))
    , Conversion_L(formControl<QLineEdit>(form, "Conversion_L"))
    , ADCOUT1_H(formControl<QLineEdit>(form, "ADCOUT1_H"))
    , ADCOUT1_L(formControl<QLineEdit>(form, "ADCOUT1_L"))
{
    // Each entry ties a button of the form, found by its object name, to the slot its click runs.
    const struct { const char *name; void (InputConfigPanel::*slot)(); } buttons[] = {
        {"Command41", &InputConfigPanel::setAnalogInputType}, {"Command40", &InputConfigPanel::readAnalogInputType},
        {"Command24", &InputConfigPanel::setAnalogInputTypeAll}, {"Command26", &InputConfigPanel::setSensorInputType},
        {"Command27", &InputConfigPanel::readSensorInputType}, {"Command35", &InputConfigPanel::setDisplayMode},
        {"Command34", &InputConfigPanel::readDisplayMode}, {"Command33", &InputConfigPanel::setDisplayModeAll},
        {"Command42", &InputConfigPanel::setConversionRate}, {"Command43", &InputConfigPanel::readConversionRate},
        {"Command32", &InputConfigPanel::setConversionRateAll}, {"Command45", &InputConfigPanel::setSensorInputEnable},
        {"Command44", &InputConfigPanel::readSensorInputEnable}, {"Command50", &InputConfigPanel::setUpperLimit},
        {"Command51", &InputConfigPanel::readUpperLimit}, {"Command48", &InputConfigPanel::setLowerLimit},
        {"Command49", &InputConfigPanel::readLowerLimit}, {"Command18", &InputConfigPanel::setInputSource},
        {"Command19", &InputConfigPanel::readInputSource}, {"Command16", &InputConfigPanel::setDacUpperLimit},
        {"Command17", &InputConfigPanel::readDacUpperLimit}, {"Command53", &InputConfigPanel::setDacLowerLimit},
        {"Command15", &InputConfigPanel::readDacLowerLimit},
    };
    for (const auto &b : buttons)
        connect(formControl<QPushButton>(form, b.name), &QPushButton::clicked, this, b.slot);

    registerDecoders();
}

int InputConfigPanel::channel() const
{
    // Every caller treats a negative result as no usable channel and refuses.
    return selectedPosition(CHx, Measurement::ChannelCount);
}

int InputConfigPanel::output() const
{
    return selectedPosition(DACch, InputConfig::OutputChannelCount);
}

QString InputConfigPanel::entryRefusal(const EntryBytes &bytes)
{
    // Only an out-of-range entry gets the range message. Every other entry error is answered with
    // the request for a number.
    return bytes.error() == EntryError::OutOfRange ? LimitOutOfRangeText : EnterNumberText;
}

// ---- analog input type -------------------------------------------------------------------------

void InputConfigPanel::setAnalogInputType()
{
    const int p = channel();
    const int t = selectedPosition(Analog_type1, AnalogTypeCount);
    // With CodeOnSend, a missing channel or type leaves the earlier request's code pending.
    ButtonRequest(m_cycle, 0, ButtonRequest::CodeOnSend)
        .require(p >= 0, ChooseChannelText)
        .require(t >= 0, ChooseFirstText)
        .send([&] {
            int code = 0;
            // The list position is converted to the module's type code. That code, not the
            // position, is written to the channel's register.
            Analog_ListIndex_to_type(quint8(t), code);
            return InputConfig::valueWriteFragment(InputConfig::AnalogType + p, code);
        });
}

void InputConfigPanel::readAnalogInputType()
{
    // Uses the shared channel read: CodeFirst, with the type list emptied before the send.
    readChannelList(Analog_type1, InputConfig::AnalogTypeRead, InputConfig::AnalogType);
}

void InputConfigPanel::setAnalogInputTypeAll()
{
    const int t = selectedPosition(Analog_type1, AnalogTypeCount);
    // CodeFirst: code 0 is pending even when the refusal stops the send.
    ButtonRequest(m_cycle, 0, ButtonRequest::CodeFirst).require(t >= 0, ChooseTypeText).send([&] {
        int code = 0;
        Analog_ListIndex_to_type(quint8(t), code);
        return InputConfig::setAllFragment(InputConfig::AnalogType, code);
    });
}

// ---- sensor input type ---------------------------------------------------------------------------

void InputConfigPanel::setSensorInputType()
{
    const int position = selectedPosition(Array_type, InputConfig::SensorTypeCount);
    // The sensor type is a single register, so no channel is needed. The list position is
    // converted to a type code before writing.
    ButtonRequest(m_cycle, 0, ButtonRequest::CodeOnSend).require(position >= 0, ChooseFirstText).send([&] {
        int code = 0;
        ListIndex_to_type(quint8(position), code);
        return InputConfig::valueWriteFragment(InputConfig::SensorType, code);
    });
}

void InputConfigPanel::readSensorInputType()
{
    // There is no check and no clearing. The list keeps its selection until the decoder sets a new
    // one.
    ButtonRequest(m_cycle, InputConfig::SensorTypeRead, ButtonRequest::CodeFirst).send([] {
        return InputConfig::readFragment(InputConfig::SensorType);
    });
}

// ---- per-channel list settings -------------------------------------------------------------------
// Writes refuse a missing channel, then a missing choice; reads refuse a missing channel and empty
// the list the reply will fill.

void InputConfigPanel::writeChannelList(QComboBox *list, int known, const QString &noChoice, int reg)
{
    const int p = channel();
    const int value = selectedPosition(list, known);
    // The list position itself is written to the channel's register.
    ButtonRequest(m_cycle, 0, ButtonRequest::CodeFirst)
        .require(p >= 0, ChooseChannelText)
        .require(value >= 0, noChoice)
        .send([&] { return InputConfig::valueWriteFragment(reg + p, value); });
}

void InputConfigPanel::readChannelList(QComboBox *list, int code, int reg)
{
    const int p = channel();
    // Built step by step because the list is optional. The sensor-enable read passes none, and
    // then nothing is cleared before its send.
    ButtonRequest request(m_cycle, code, ButtonRequest::CodeFirst);
    request.require(p >= 0, ChooseChannelText);
    if (list)
        request.clearing(list);
    request.send([&] { return InputConfig::readFragment(reg + p); });
}

// ---- display mode ------------------------------------------------------------------------------------

void InputConfigPanel::setDisplayMode()
{
    writeChannelList(disp_m, InputConfig::DisplayModeCount, ChooseModeText, InputConfig::DisplayMode);
}

void InputConfigPanel::readDisplayMode()
{
    // The display mode's read checks the channel before it sets the code.
    const int p = channel();
    ButtonRequest(m_cycle, InputConfig::DisplayModeRead, ButtonRequest::CodeOnSend)
        .require(p >= 0, ChooseChannelText)
        .clearing(disp_m)
        .send([&] { return InputConfig::readFragment(InputConfig::DisplayMode + p); });
}

void InputConfigPanel::setDisplayModeAll()
{
    setAll(disp_m, InputConfig::DisplayModeCount, InputConfig::DisplayMode);
}

// ---- conversion rate and enable ----------------------------------------------------------------------

void InputConfigPanel::setConversionRate()
{
    // Without a chosen rate there is nothing to write (the same refusal as the panel's "set all CH").
    writeChannelList(CV_EN, InputConfig::RateCount, ChooseTypeText, InputConfig::ConversionRate);
}

void InputConfigPanel::readConversionRate()
{
    readChannelList(CV_EN, InputConfig::RateRead, InputConfig::ConversionRate);
}

void InputConfigPanel::setConversionRateAll()
{
    setAll(CV_EN, InputConfig::RateCount, InputConfig::ConversionRate);
}

// All eight registers from reg receive the same list position. Without a choice, the type message
// is shown even for display modes.
void InputConfigPanel::setAll(QComboBox *list, int known, int reg)
{
    const int value = selectedPosition(list, known);
    ButtonRequest(m_cycle, 0, ButtonRequest::CodeFirst).require(value >= 0, ChooseTypeText).send([&] {
        return InputConfig::setAllFragment(reg, value);
    });
}

// ---- sensor input enable (the register of the conversion rate) ------------------------------------

void InputConfigPanel::setSensorInputEnable()
{
    // Writes to the conversion-rate register, so enabling a sensor and choosing a rate change the
    // same register.
    writeChannelList(Sensor_EN, InputConfig::SensorEnableCount, ChooseFirstText, InputConfig::ConversionRate);
}

void InputConfigPanel::readSensorInputEnable()
{
    // No list is cleared here. The decoder registered for this code still selects the result in
    // Sensor_EN.
    readChannelList(nullptr, InputConfig::SensorEnableRead, InputConfig::ConversionRate);
}

// ---- physical-value limits of an input channel -----------------------------------------------------

void InputConfigPanel::writeChannelLimit(QLineEdit *box, int reg)
{
    // The entry is checked before the channel; a refused entry stays in its box.
    const EntryBytes bytes = limitEntryBytes(box->text());
    const int p = channel();
    // The entry check runs first. When both the entry and the channel are wrong, only the entry's
    // message is shown.
    ButtonRequest(m_cycle, 0, ButtonRequest::CodeFirst)
        .require(bytes.ok(), entryRefusal(bytes))
        .require(p >= 0, ChooseChannelText)
        .send([&] { return InputConfig::limitWriteFragment(reg + p, bytes); });
}

void InputConfigPanel::readChannelLimit(QLineEdit *box, int code, int reg)
{
    const int p = channel();
    // With CodeFirst, a missing channel still leaves this read's code pending, but the box is not
    // blanked.
    ButtonRequest(m_cycle, code, ButtonRequest::CodeFirst)
        .require(p >= 0, ChooseChannelText)
        .clearing(box, BlankValue)
        .send([&] { return InputConfig::readFragment(reg + p); });
}

void InputConfigPanel::setUpperLimit() { writeChannelLimit(Conversion_H, InputConfig::UpperLimit); }
void InputConfigPanel::readUpperLimit()
{
    readChannelLimit(Conversion_H, InputConfig::UpperLimitRead, InputConfig::UpperLimit);
}
void InputConfigPanel::setLowerLimit() { writeChannelLimit(Conversion_L, InputConfig::LowerLimit); }
void InputConfigPanel::readLowerLimit()
{
    readChannelLimit(Conversion_L, InputConfig::LowerLimitRead, InputConfig::LowerLimit);
}

// ---- input source and DAC limits of an analog output ---------------------------------------------
// These registers belong to the output chosen in `DACch`; without a choice nothing is sent rather
// than a request for the register below the first output's. A refusal keeps the earlier code.

void InputConfigPanel::setInputSource()
{
    const int d = output();
    const int source = selectedPosition(DACOUT_Type1, InputConfig::InputSourceCount);
    // The output is checked before the source, so with neither chosen only the output message is
    // shown.
    ButtonRequest(m_cycle, 0, ButtonRequest::CodeOnSend)
        .require(d >= 0, ChooseOutputText)
        .require(source >= 0, ChooseFirstText)
        .send([&] { return InputConfig::valueWriteFragment(InputConfig::InputSource + d, source); });
}

void InputConfigPanel::readInputSource()
{
    const int d = output();
    // The source list is emptied only when an output is chosen. A refusal leaves both the list and
    // the earlier code as they were.
    ButtonRequest(m_cycle, InputConfig::InputSourceRead, ButtonRequest::CodeOnSend)
        .require(d >= 0, ChooseOutputText)
        .clearing(DACOUT_Type1)
        .send([&] { return InputConfig::readFragment(InputConfig::InputSource + d); });
}

void InputConfigPanel::writeOutputLimit(QLineEdit *box, int reg)
{
    // The limits use the same entry rules and range as the input limits; the output is checked
    // after the entry.
    const EntryBytes bytes = limitEntryBytes(box->text());
    const int d = output();
    ButtonRequest(m_cycle, 0, ButtonRequest::CodeOnSend)
        .require(bytes.ok(), entryRefusal(bytes))
        .require(d >= 0, ChooseOutputText)
        .send([&] { return InputConfig::limitWriteFragment(reg + d, bytes); });
}

void InputConfigPanel::readOutputLimit(QLineEdit *box, int code, int reg)
{
    const int d = output();
    // Unlike the input-limit read, a refusal here keeps the earlier pending code.
    ButtonRequest(m_cycle, code, ButtonRequest::CodeOnSend)
        .require(d >= 0, ChooseOutputText)
        .clearing(box, BlankValue)
        .send([&] { return InputConfig::readFragment(reg + d); });
}

void InputConfigPanel::setDacUpperLimit() { writeOutputLimit(ADCOUT1_H, InputConfig::DacUpperLimit); }
void InputConfigPanel::readDacUpperLimit()
{
    readOutputLimit(ADCOUT1_H, InputConfig::DacUpperRead, InputConfig::DacUpperLimit);
}
void InputConfigPanel::setDacLowerLimit() { writeOutputLimit(ADCOUT1_L, InputConfig::DacLowerLimit); }
void InputConfigPanel::readDacLowerLimit()
{
    readOutputLimit(ADCOUT1_L, InputConfig::DacLowerRead, InputConfig::DacLowerLimit);
}

// ---- replies -----------------------------------------------------------------------------------------
// The list-valued registers hold their value in the low byte (byte 4); the limits are signed tenths
// in bytes 3 and 4. A reply too short to hold these bytes before its CRC leaves the control as the
// button left it.

void InputConfigPanel::registerDecoders()
{
    m_cycle.registerDecoder(InputConfig::SensorTypeRead, [this](const QByteArray &r) {
        const auto code = replyByte(r, 4);
        if (!code)
            return;
        // The sensor-type list is not cleared before its read. A reply too short for byte 4
        // therefore leaves the earlier selection showing.
        int position = 0; // a code the list does not know selects the first item, "PT100"
        type_to_ListIndex(*code, position);
        Array_type->setCurrentIndex(position);
    });
    m_cycle.registerDecoder(InputConfig::AnalogTypeRead, [this](const QByteArray &r) {
        const auto code = replyByte(r, 4);
        if (!code)
            return;
        int position = -1; // a code the list does not know leaves no selection
        Analog_type_to_ListIndex(*code, position);
        // Index -1 clears the selection, so an unknown code leaves the list empty instead of
        // showing a stale type.
        Analog_type1->setCurrentIndex(position);
    });

    // Each entry pairs a read code with the list its reply fills and the number of positions that
    // list knows.
    const struct { int code; QComboBox *list; int known; } lists[] = {
        {InputConfig::DisplayModeRead, disp_m, InputConfig::DisplayModeCount},
        {InputConfig::InputSourceRead, DACOUT_Type1, InputConfig::InputSourceCount},
        {InputConfig::RateRead, CV_EN, InputConfig::RateCount},
        {InputConfig::SensorEnableRead, Sensor_EN, InputConfig::SensorEnableCount},
    };
    for (const auto &l : lists) {
        // The lambda captures the list and count by value, so it no longer depends on the table,
        // which goes out of scope when registerDecoders returns.
        m_cycle.registerDecoder(l.code, [list = l.list, known = l.known](const QByteArray &r) {
            if (const auto position = replyByte(r, 4))
                selectKnown(list, known, *position);
        });
    }

    const struct { int code; QLineEdit *box; } limits[] = {
        {InputConfig::DacUpperRead, ADCOUT1_H}, {InputConfig::DacLowerRead, ADCOUT1_L},
        {InputConfig::UpperLimitRead, Conversion_H}, {InputConfig::LowerLimitRead, Conversion_L},
    };
    for (const auto &l : limits) {
        m_cycle.registerDecoder(l.code, [box = l.box](const QByteArray &r) {
            const QByteArray data = r;
            // Bytes 3 and 4 form the signed count of tenths. For example, 04 D2 is 1234, which
            // stands for 123.4, and FF 9C is -100, which stands for -10.0.
            const auto high = replyByte(data, 3), low = replyByte(data, 4);
            if (high && low)
                box->setText(limitText(*high, *low));
        });
    }
}

#include "moc_inputconfig.cpp"
