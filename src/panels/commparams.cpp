/*
 * Builds the request fragments for the module's line settings and drives their panel. Each button
 * slot sets the cycle's pending code and may blank the control the reply will fill. It then sends
 * a fragment; the decoders registered for each code put the reply bytes back into the lists and
 * boxes. Most writes set code 0, which none of these decoders handles. The reset sets its own code
 * so its decoder can check that the module echoed the guard value.
 */
#include "commparams.h"

#include "codec/hextext.h"
#include "codec/number.h"
#include "settings/toolsettings.h"
#include "formcontrols.h"
#include "module/modulesettings.h"
#include "requesttext.h"
#include "request/replybytes.h"
#include "request/requestcycle.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Selects `position` when the list has it; otherwise the list keeps its state.
void selectIfPresent(QComboBox *list, quint8 position)
{
    // The position is unsigned, so only the upper bound needs a check. A byte such as 9 on a
    // nine-item list leaves the selection as it was.
    if (position < list->count())
        list->setCurrentIndex(position);
}
} // namespace

QString CommParams::readFragment(int reg)
{
    return RequestText::read(reg);
}

QString CommParams::listWriteFragment(int reg, int position)
{
    return RequestText::writeByte(reg, position);
}

QString CommParams::stationWriteFragment(qint64 address)
{
    // High byte: the address divided by 256, truncated toward zero; low byte: the address itself.
    return RequestText::write(ModuleSettings::StationRegister, HexByte(address / 256) + QLatin1Char(' ') + HexByte(address));
}

// The guard is written as the register value itself. The decoder of code 7 compares the echoed
// bytes with the same ToolSettings value.
QString CommParams::guardWriteFragment(int reg, quint16 guard)
{
    return RequestText::write(reg, RequestText::registerText(guard));
}

const QString CommParamsPanel::ChooseFirstText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "请先选择\r\n"));
const QString CommParamsPanel::BadStationText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "站地址应为0~65535的整数"));
const QString CommParamsPanel::ResetDoneText = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "复位成功"));

CommParamsPanel::CommParamsPanel(QWidget *form, RequestCycle &cycle, QObject *parent)
    : QObject(parent)
    , m_cycle(cycle)
    , bt(formControl<QComboBox>(form, "bt"))
    , usart_PS(formControl<QComboBox>(form, "usart_PS"))
    , usart_stop(formControl<QComboBox>(form, "usart_stop"))
    , fhGPRSaddr(formControl<QLineEdit>(form, "fhGPRSaddr"))
    , random_ID(formControl<QLineEdit>(form, "random_ID"))
{
    // Each entry ties a button of the form, found by its object name, to the slot that its click
    // runs.
    const struct { const char *name; void (CommParamsPanel::*slot)(); } buttons[] = {
        {"Command6", &CommParamsPanel::setBaudRate},   {"Command7", &CommParamsPanel::readBaudRate},
        {"Command60", &CommParamsPanel::setParity}, {"Command57", &CommParamsPanel::readParity},
        {"Command64", &CommParamsPanel::setStopBits}, {"Command65", &CommParamsPanel::readStopBits},
        {"Command21", &CommParamsPanel::setStation}, {"Command20", &CommParamsPanel::readStation},
        {"Command22", &CommParamsPanel::resetLineSettings}, {"Command59", &CommParamsPanel::restartModule},
        {"Command58", &CommParamsPanel::readId},
    };
    for (const auto &b : buttons)
        connect(formControl<QPushButton>(form, b.name), &QPushButton::clicked, this, b.slot);

    // Whatever selects 43000 (the user, the program, a decoded reply) ends on 9600.
    connect(bt, &QComboBox::currentIndexChanged, this, &CommParamsPanel::apply43000Rule);
    // The decoders are registered while the panel is built, so a reply to the first click already
    // finds its decoder.
    registerDecoders();
}

void CommParamsPanel::apply43000Rule()
{
    // Selecting 9600 inside this handler fires currentIndexChanged again. That second pass sees
    // position 5, not 8, and stops.
    if (bt->currentIndex() == CommParams::Baud43000)
        bt->setCurrentIndex(CommParams::Baud9600);
}

void CommParamsPanel::writeListSetting(QComboBox *list, int reg)
{
    // Index -1 means nothing is selected. The refusal comes before the pending code changes, so
    // the earlier request's code stays.
    if (list->currentIndex() < 0) {
        m_cycle.inform(ChooseFirstText);
        return;
    }
    // Code 0 is not among the codes registered below, so no list is refilled from this write's
    // reply.
    m_cycle.setPendingCommand(0);
    // The list position itself is the value written; for example, position 5 of the baud list
    // writes 5.
    m_cycle.sendRequest(CommParams::listWriteFragment(reg, list->currentIndex()));
}

void CommParamsPanel::readListSetting(QComboBox *list, int code, int reg)
{
    // The code is set and the list emptied before the send. The list then shows only what a
    // decoded reply selects, and stays empty if no reply is decoded.
    m_cycle.setPendingCommand(code);
    list->setCurrentIndex(-1);
    m_cycle.sendRequest(CommParams::readFragment(reg));
}

void CommParamsPanel::setBaudRate() { writeListSetting(bt, ModuleSettings::BaudRegister); }
void CommParamsPanel::readBaudRate() { readListSetting(bt, CommParams::BaudRead, ModuleSettings::BaudRegister); }
void CommParamsPanel::setParity() { writeListSetting(usart_PS, ModuleSettings::ParityRegister); }
void CommParamsPanel::readParity() { readListSetting(usart_PS, CommParams::ParityRead, ModuleSettings::ParityRegister); }
void CommParamsPanel::setStopBits() { writeListSetting(usart_stop, ModuleSettings::StopBitsRegister); }
void CommParamsPanel::readStopBits() { readListSetting(usart_stop, CommParams::StopRead, ModuleSettings::StopBitsRegister); }

void CommParamsPanel::setStation()
{
    // The code is cleared before the entry is parsed, so a refused address also leaves code 0
    // pending.
    m_cycle.setPendingCommand(0);
    // A half goes to the even neighbour (12.5 -> 12); anything that is not 0 … 65535 is refused
    // rather than wrapped into another address.
    const auto address = parseRoundedInteger(fhGPRSaddr->text(), 0, 65535);
    if (!address) {
        m_cycle.inform(BadStationText);
        return;
    }
    // For the top address 65535, both bytes are FF.
    m_cycle.sendRequest(CommParams::stationWriteFragment(*address));
}

void CommParamsPanel::readStation()
{
    // Blanked first, so a value appears only when the reply's decoder fills it in.
    fhGPRSaddr->setText(QStringLiteral(" "));
    m_cycle.setPendingCommand(CommParams::StationRead);
    m_cycle.sendRequest(CommParams::readFragment(ModuleSettings::StationRegister));
}

void CommParamsPanel::resetLineSettings()
{
    // Code 7 sends the reply to the reset decoder below, which confirms the guard.
    m_cycle.setPendingCommand(CommParams::Reset);
    m_cycle.sendRequest(CommParams::guardWriteFragment(ModuleSettings::ResetRegister, ToolSettings::resetGuard()));
}

void CommParamsPanel::restartModule()
{
    // The restart's reply is not decoded; code 0 only keeps it away from the read decoders.
    m_cycle.setPendingCommand(0);
    m_cycle.sendRequest(CommParams::guardWriteFragment(ModuleSettings::RestartRegister, ToolSettings::restartGuard()));
}

void CommParamsPanel::readId()
{
    random_ID->setText(QStringLiteral(" "));
    m_cycle.setPendingCommand(CommParams::IdRead);
    m_cycle.sendRequest(CommParams::readFragment(ModuleSettings::IdentifierRegister));
}

void CommParamsPanel::registerDecoders()
{
    m_cycle.registerDecoder(CommParams::Reset, [this](const QByteArray &r) {
        const quint16 guard = ToolSettings::resetGuard();
        // A write reply echoes the written value in bytes 4 and 5. Success is reported only if
        // both bytes exist and equal the guard's high and low bytes. A short reply or a different
        // echo produces no message.
        const auto hi = replyByte(r, 4), lo = replyByte(r, 5);
        if (hi && lo && *hi == (guard >> 8) && *lo == (guard & 0xFF))
            m_cycle.inform(ResetDoneText);
    });
    m_cycle.registerDecoder(CommParams::StationRead, [this](const QByteArray &r) {
        // Bytes 3 and 4 of a read reply hold the register value. If the reply is too short,
        // replyWord gives nothing and the box keeps the blank set by readStation.
        if (const auto v = replyWord(r, 3))
            fhGPRSaddr->setText(QString::number(*v));
    });
    m_cycle.registerDecoder(CommParams::IdRead, [this](const QByteArray &r) {
        if (const auto v = replyWord(r, 3))
            random_ID->setText(QString::number(*v));
    });
    m_cycle.registerDecoder(CommParams::BaudRead, [this](const QByteArray &r) {
        // Byte 4 is the register's low byte, which is used directly as a list position.
        if (const auto b = replyByte(r, 4))
            selectIfPresent(bt, *b); // the 43000 rule follows on the change
    });
    m_cycle.registerDecoder(CommParams::StopRead, [this](const QByteArray &r) {
        if (const auto b = replyByte(r, 4))
            selectIfPresent(usart_stop, *b);
    });
    m_cycle.registerDecoder(CommParams::ParityRead, [this](const QByteArray &r) {
        if (const auto b = replyByte(r, 4))
            selectIfPresent(usart_PS, *b);
    });
}

#include "moc_commparams.cpp"
