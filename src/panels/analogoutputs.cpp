#include "analogoutputs.h"

#include "buttonrequest.h"
#include "codec/hextext.h"
#include "formcontrols.h"
#include "requesttext.h"
#include "module/outputconversions.h"
#include "request/replybytes.h"
#include "request/requestcycle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QCoreApplication>

namespace {
// A caption in the window's language.
QString shown(const QString &caption)
{
    return QCoreApplication::translate("kt22", caption.toUtf8().constData());
}
} // namespace

QString AnalogOutputs::readFragment(int firstRegister, int channel)
{
    return RequestText::read(firstRegister + channel);
}

QString AnalogOutputs::writeFragment(int firstRegister, int channel, const EntryBytes &value)
{
    return RequestText::write(firstRegister + channel, value.hexText());
}

const QString AnalogOutputPanel::ChooseChannelText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "请先选择通道\r\n"));
const QString AnalogOutputPanel::ChooseChannelShortText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "请先选择通道"));
const QString AnalogOutputPanel::EnterNumberText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "请先输入数值\r\n"));
const QString AnalogOutputPanel::OutputOutOfRangeText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "数据超范围\r\n"));
const QString AnalogOutputPanel::CalibrationRangeText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "数据超范围（-128~127）"));
const QString AnalogOutputPanel::CalibrationNotNumberText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "请先输入数值"));

const QString AnalogOutputPanel::PhysicalCaption = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "电压电流值"));
const QString AnalogOutputPanel::RawCaption = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "AD值"));
const QString AnalogOutputPanel::CurrentCaption = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "电流"));
const QString AnalogOutputPanel::VoltageCaption = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "电压"));

AnalogOutputPanel::AnalogOutputPanel(QWidget *form, RequestCycle &cycle, QObject *parent)
    : QObject(parent)
    , m_cycle(cycle)
    , DACch(formControl<QComboBox>(form, "DACch"))
    , AD_OR_MA(formControl<QCheckBox>(form, "AD_OR_MA"))
    , V_OR_I(formControl<QCheckBox>(form, "V_OR_I"))
    , DAC1(formControl<QLineEdit>(form, "DAC1"))
    , init_data(formControl<QLineEdit>(form, "init_data"))
    , just1(formControl<QLineEdit>(form, "just1"))
{
    const struct { const char *name; void (AnalogOutputPanel::*slot)(); } buttons[] = {
        {"Command13", &AnalogOutputPanel::setOutputValue}, {"Command14", &AnalogOutputPanel::readOutputValue},
        {"Command37", &AnalogOutputPanel::setPowerOnValue}, {"Command36", &AnalogOutputPanel::readPowerOnValue},
        {"Command3", &AnalogOutputPanel::setCalibration},   {"Command2", &AnalogOutputPanel::readCalibration},
    };
    for (const auto &b : buttons)
        connect(formControl<QPushButton>(form, b.name), &QPushButton::clicked, this, b.slot);

    // The captions follow every change of state; the boxes' contents stay as they are. The first
    // caption of `AD_OR_MA` ("DA值") is the form's and does not come back.
    connect(AD_OR_MA, &QCheckBox::toggled, this,
            [this](bool checked) { AD_OR_MA->setText(shown(checked ? PhysicalCaption : RawCaption)); });
    connect(V_OR_I, &QCheckBox::toggled, this,
            [this](bool checked) { V_OR_I->setText(shown(checked ? CurrentCaption : VoltageCaption)); });

    registerDecoders();
}

int AnalogOutputPanel::channel() const
{
    const int c = DACch->currentIndex();
    return c >= 0 && c < AnalogOutputs::ChannelCount ? c : -1;
}

// 设置 of the output and the power-on value: the code is 0 before any check; an entry that is not
// a number is emptied; one whose raw value no 16-bit register can hold stays for correction.
void AnalogOutputPanel::writeValue(QLineEdit *box, int firstRegister)
{
    const int c = channel();
    const EntryBytes value =
        outputEntryBytes(box->text(), outputUnitFor(AD_OR_MA->isChecked(), V_OR_I->isChecked()));
    ButtonRequest(m_cycle, 0, ButtonRequest::CodeFirst)
        .require(c >= 0, ChooseChannelText)
        .require(value.error() != EntryError::NotANumber, EnterNumberText, [box] { box->setText(QString()); })
        .require(value.error() != EntryError::OutOfRange, OutputOutOfRangeText)
        .send([&] { return AnalogOutputs::writeFragment(firstRegister, c, value); });
}

// 读取 of the output and the power-on value: a refusal keeps the code of the earlier request.
void AnalogOutputPanel::readValue(QLineEdit *box, int code, int firstRegister)
{
    const int c = channel();
    ButtonRequest(m_cycle, code, ButtonRequest::CodeOnSend)
        .require(c >= 0, ChooseChannelText)
        .clearing(box)
        .send([&] { return AnalogOutputs::readFragment(firstRegister, c); });
}

void AnalogOutputPanel::setOutputValue()
{
    writeValue(DAC1, AnalogOutputs::OutputRegister);
}

void AnalogOutputPanel::readOutputValue()
{
    readValue(DAC1, AnalogOutputs::OutputRead, AnalogOutputs::OutputRegister);
}

void AnalogOutputPanel::setPowerOnValue()
{
    writeValue(init_data, AnalogOutputs::PowerOnRegister);
}

// Refuses without a channel like its neighbour, rather than reading the register before the block.
void AnalogOutputPanel::readPowerOnValue()
{
    readValue(init_data, AnalogOutputs::PowerOnRead, AnalogOutputs::PowerOnRegister);
}

void AnalogOutputPanel::setCalibration()
{
    const int c = channel();
    // The range is checked on the number as typed (127.4 is refused), then it is rounded.
    const EntryBytes value = calibrationEntryBytes(just1->text());
    ButtonRequest(m_cycle, 0, ButtonRequest::CodeFirst)
        .require(c >= 0, ChooseChannelShortText)
        .require(value.error() != EntryError::NotANumber, CalibrationNotNumberText)
        .require(value.error() != EntryError::OutOfRange, CalibrationRangeText)
        .send([&] { return AnalogOutputs::writeFragment(AnalogOutputs::CalibrationRegister, c, value); });
}

void AnalogOutputPanel::readCalibration()
{
    just1->setText(QStringLiteral(" "));
    const int c = channel();
    ButtonRequest(m_cycle, AnalogOutputs::CalibrationRead, ButtonRequest::CodeFirst)
        .require(c >= 0, ChooseChannelShortText)
        .clearing(just1, QString())
        .send([&] { return AnalogOutputs::readFragment(AnalogOutputs::CalibrationRegister, c); });
}

void AnalogOutputPanel::registerDecoders()
{
    // Output and power-on values are shown in the unit the check boxes choose when the reply is
    // decoded, not when it was asked for.
    const auto showValue = [this](QLineEdit *box) {
        return [this, box](const QByteArray &reply) {
            if (const auto raw = replyWord(reply, 3))
                box->setText(outputValueText(*raw, outputUnitFor(AD_OR_MA->isChecked(), V_OR_I->isChecked())));
        };
    };
    m_cycle.registerDecoder(AnalogOutputs::OutputRead, showValue(DAC1));
    m_cycle.registerDecoder(AnalogOutputs::PowerOnRead, showValue(init_data));
    m_cycle.registerDecoder(AnalogOutputs::CalibrationRead, [this](const QByteArray &reply) {
        const auto high = replyByte(reply, 3), low = replyByte(reply, 4);
        if (high && low)
            just1->setText(calibrationText(*high, *low));
    });
}

#include "moc_analogoutputs.cpp"
