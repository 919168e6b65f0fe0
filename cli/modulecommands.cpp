// The commands that talk to one module: info, get and set (driven by one table of the module's
// settings), restart, reset, and raw reads and writes.

#include "ctlrunner.h"
#include "ctltext.h"

#include "module/modulesettings.h"
#include "module/outputconversions.h"
#include "module/registermap.h"

#include "settings/toolsettings.h"

#include <QJsonArray>

using namespace CtlText;

namespace {

using A = Invocation::Action;

// Register words as a read-back message gives them: decimal, space-separated.
QString wordsText(const QList<quint16> &words)
{
    // Example: {1, 300} gives "1 300".
    QStringList texts;
    for (quint16 w : words)
        texts.append(QString::number(w));
    return texts.join(QLatin1Char(' '));
}

// Chooses how show turns a register word into text and JSON.
enum class Quantity { Output, PowerOn, Calibration, Station, Baud, Parity, StopBits, Identifier };

// One setting of the module that get (and, unless it is read only, set) reach.
struct Setting
{
    A get;
    std::optional<A> set;
    Quantity quantity;
    quint16 reg;       // the register, or the register of CH1 for a channel's setting
    bool perChannel;
    const char *what;  // "output", "baud rate": for messages
};

// Each action appears in at most one row. The identifier has no set action, so it can only be
// read.
const Setting Settings[] = {
    {A::GetOutput, A::SetOutput, Quantity::Output, ModuleSettings::OutputRegister, true, "output"},
    {A::GetPowerOn, A::SetPowerOn, Quantity::PowerOn, ModuleSettings::PowerOnRegister, true, "power-on value"},
    {A::GetCalibration, A::SetCalibration, Quantity::Calibration, ModuleSettings::CalibrationRegister, true, "calibration"},
    {A::GetStation, A::SetStation, Quantity::Station, ModuleSettings::StationRegister, false, "station address"},
    {A::GetBaud, A::SetBaud, Quantity::Baud, ModuleSettings::BaudRegister, false, "baud rate"},
    {A::GetParity, A::SetParity, Quantity::Parity, ModuleSettings::ParityRegister, false, "parity"},
    {A::GetStop, A::SetStop, Quantity::StopBits, ModuleSettings::StopBitsRegister, false, "stop bits"},
    {A::GetId, std::nullopt, Quantity::Identifier, ModuleSettings::IdentifierRegister, false, "identifier"},
};

// A linear search matching either the get or the set action of a row. An action in no row gives
// nullptr, and runAction then returns Usage.
const Setting *settingFor(A action)
{
    for (const Setting &s : Settings) {
        if (s.get == action || s.set == action)
            return &s;
    }
    return nullptr;
}

// A register value as text (as the window shows it) and as JSON fields.
struct Shown
{
    QJsonObject json;
    QString text;
};

// `channel` and `unit` are used only by the output, power-on and calibration cases; the other
// cases carry the word alone.
Shown show(Quantity quantity, quint16 word, int channel, OutputUnit unit)
{
    Shown s;
    switch (quantity) {
    case Quantity::Output:
    case Quantity::PowerOn:
        s.text = outputValueText(word, unit);
        s.json = {{QStringLiteral("channel"), channel},
                  {QStringLiteral("unit"), outputUnitName(unit)},
                  {QStringLiteral("value"), outputPhysicalValue(word, unit)},
                  {QStringLiteral("text"), s.text},
                  {QStringLiteral("raw"), word}};
        break;
    case Quantity::Calibration:
        // The calibration word is split into its high byte and its low byte; for 0x0102 these are
        // 1 and 2.
        s.text = calibrationText(quint8(word >> 8), quint8(word & 0xFF));
        s.json = {{QStringLiteral("channel"), channel},
                  {QStringLiteral("value"), byte_to_Integer(quint8(word >> 8), quint8(word & 0xFF))},
                  {QStringLiteral("text"), s.text}};
        break;
    case Quantity::Station:
        s.text = QString::number(word);
        s.json = {{QStringLiteral("station"), word}};
        break;
    case Quantity::Identifier:
        s.text = QString::number(word);
        s.json = {{QStringLiteral("identifier"), word}};
        break;
    case Quantity::Baud:
        s.text = baudText(word);
        insertBaud(s.json, word);
        break;
    case Quantity::Parity:
        s.text = parityText(word);
        insertParity(s.json, word);
        break;
    case Quantity::StopBits:
        s.text = stopBitsText(word);
        insertStopBits(s.json, word);
        break;
    }
    return s;
}

// Example: a per-channel "output" on channel 2 gives "CH2 output"; the station address stays
// "station address".
QString whatOf(const Setting &setting, int channel)
{
    return setting.perChannel ? QStringLiteral("CH%1 %2").arg(channel).arg(QLatin1String(setting.what))
                              : QLatin1String(setting.what);
}

const QString ConfirmedByReadBack = QStringLiteral("read-back");

// Only a read-back confirmation is named in the text; an "echo" confirmation adds nothing.
QString confirmationText(const QString &confirmedBy)
{
    return confirmedBy == ConfirmedByReadBack ? QStringLiteral(" (confirmed by read-back)") : QString();
}

} // namespace

// On success, records the station that answered. This matters when the request went to station 0,
// where any module may be the one that answers; answeredBy and heardAfter report this value.
std::optional<QList<quint16>> CtlRunner::read(MasterLink &master, quint16 reg, int count, const QString &what,
                                              ExitCode &failure)
{
    const TransactionResult r = master.transact(ModbusRequest::readHolding(station(), reg, quint16(count)));
    if (!r.ok()) {
        failure = reportTransactionFailure(r, what);
        return std::nullopt;
    }
    m_session.answeredStation = r.check.station;
    return r.check.registers;
}

std::optional<QString> CtlRunner::write(MasterLink &master, quint16 reg, const QList<quint16> &values,
                                        const QString &what, ExitCode &failure)
{
    // One value goes out as a single-register write; several go out as a multiple-register write
    // starting at `reg`.
    const ModbusRequest request = values.size() == 1 ? ModbusRequest::writeSingle(station(), reg, values.first())
                                                     : ModbusRequest::writeMultiple(station(), reg, values);
    const TransactionResult r = master.transact(request);
    // An addressed write must be acknowledged, then read back with the same count of registers.
    if (station() != ModbusRequest::AnyStation) {
        if (!r.ok()) {
            failure = reportTransactionFailure(r, what);
            return std::nullopt;
        }
        // An acknowledgement is not proof: an echoing line returns the same bytes, and a module may
        // acknowledge a value it does not keep. Done is what reads back. A new station address may
        // already be in force: then it reads back at the new address.
        TransactionResult back = master.transact(ModbusRequest::readHolding(station(), reg, quint16(values.size())));
        // A station write that made the module fall silent is retried at the new address, but only
        // when the value is a station in range 1 to MaxStation. Example: station 5 set to 7 with
        // no reply at 5 reads back at 7.
        if (back.outcome == TransactionResult::NoReply && reg == ModuleSettings::StationRegister && values.size() == 1
            && values.first() >= 1 && values.first() <= ModuleSettings::MaxStation)
            back = master.transact(ModbusRequest::readHolding(quint8(values.first()), reg, 1));
        // A register that refuses reads is taken as confirmed by the acknowledgement alone.
        if (back.outcome == TransactionResult::Exception)
            return QStringLiteral("echo"); // a command register: the module's own answer is all there is
        if (!back.ok()) {
            failure = reportTransactionFailure(back, QStringLiteral("the read-back of %1").arg(what));
            return std::nullopt;
        }
        // The words read back must equal the words written, in order, for the write to count as
        // kept.
        if (back.check.registers != values) {
            failure = fail(ExitCode::BadReply,
                           QStringLiteral("%1 was acknowledged by %2 on %3 but not kept: %4 reads back %5, not %6")
                               .arg(what, stationDescription(), portDescription(), HexRegister(reg), wordsText(back.check.registers),
                                    wordsText(values)),
                           QStringLiteral("the module did not keep the value; check it with 'kt22ctl info', or replace it"));
            return std::nullopt;
        }
        return ConfirmedByReadBack;
    }

    // Station 0: the write went out once. A standard module applies it without answering, so its
    // result is read back (a module alone on the line answers reads to station 0).
    if (r.outcome == TransactionResult::Exception || r.outcome == TransactionResult::PortFailed) {
        // At station 0 only a module exception or a port failure counts as a failed write; no
        // reply is expected from a module here.
        failure = reportTransactionFailure(r, what);
        return std::nullopt;
    }
    // The read-back goes to station 0 too, which only a module alone on the line answers.
    const TransactionResult back = master.transact(ModbusRequest::readHolding(station(), reg, quint16(values.size())));
    if (!back.ok()) {
        // A register that cannot be read back: the echo, when one came, is the confirmation.
        if (r.ok() && back.outcome == TransactionResult::Exception)
            return QStringLiteral("echo");
        failure = reportTransactionFailure(back, QStringLiteral("the read-back of %1 (sent once to station 0)").arg(what));
        return std::nullopt;
    }
    // A mismatch here may also mean that another module answered the read.
    if (back.check.registers != values) {
        failure = fail(ExitCode::BadReply,
                       QStringLiteral("%1 sent once to station 0 on %2 is not confirmed: %3 reads back %4, not %5")
                           .arg(what, portDescription(), HexRegister(reg), wordsText(back.check.registers), wordsText(values)),
                       QStringLiteral("check that only one module is on the line, or give its --station"));
        return std::nullopt;
    }
    return ConfirmedByReadBack;
}

// Named commands come first; any other action is looked up in the Settings table and sent to
// getSetting or setSetting, which rely on this lookup having found a row.
ExitCode CtlRunner::runAction(MasterLink &master)
{
    switch (m_inv.action) {
    case A::Info:
        return info(master);
    case A::Restart:
        return restart(master);
    case A::Reset:
        return reset(master);
    case A::Read:
        return readRegisters(master);
    case A::Write:
        return writeRegisters(master);
    case A::Save:
        return saveProfile(master);
    case A::Diff:
        return diffProfile(master);
    case A::Apply:
        return applyProfile(master);
    case A::Line:
        return productionLine(master);
    case A::Watch:
        return watch(master);
    case A::LoopCheck:
        return loopCheck(master);
    case A::Calibrate:
        return calibrate(master);
    default:
        break;
    }
    if (const Setting *setting = settingFor(m_inv.action))
        return setting->get == m_inv.action ? getSetting(master) : setSetting(master);
    return ExitCode::Usage;
}

ExitCode CtlRunner::info(MasterLink &master)
{
    ExitCode failure = ExitCode::Success;
    QJsonObject json;
    QStringList lines;
    // One read of the line block (station … parity, the identifier among them) holds every value.
    using ModuleSettings::LineBlockCount;
    using ModuleSettings::LineBlockFirst;
    // A single read covers all five values shown below; a failure returns the code that read
    // reported.
    const auto block = read(master, LineBlockFirst, LineBlockCount, QStringLiteral("the read of the line settings and identifier"), failure);
    if (!block)
        return failure;
    const struct
    {
        Quantity quantity;
        const char *label;
    } rows[] = {{Quantity::Identifier, "identifier"},
                {Quantity::Station, "station"},
                {Quantity::Baud, "baud rate"},
                {Quantity::Parity, "parity"},
                {Quantity::StopBits, "stop bits"}};
    // Each quantity appears once in Settings, so the inner loop finds exactly one row for each.
    for (const auto &row : rows) {
        const Setting *setting = nullptr;
        for (const Setting &s : Settings) {
            if (s.quantity == row.quantity)
                setting = &s;
        }
        // The offset of a register within the block picks its word; the raw unit and channel 0 are
        // passed, since none of these settings belongs to a channel.
        const Shown shown = show(row.quantity, block->value(setting->reg - LineBlockFirst), 0, OutputUnit::Raw);
        // The fields of all rows are merged into one object; a key repeated by a later row
        // replaces the earlier one.
        for (auto it = shown.json.begin(); it != shown.json.end(); ++it)
            json.insert(it.key(), it.value());
        lines.append(QStringLiteral("%1: %2").arg(QLatin1String(row.label), shown.text));
    }
    // Ends the report with where the module answered, both as a line of text and as an "answered"
    // object.
    const auto [answeredText, answeredJson] = answeredBy();
    lines.append(answeredText);
    for (auto it = answeredJson.begin(); it != answeredJson.end(); ++it)
        json.insert(it.key(), it.value());
    emitResult(json, lines.join(QLatin1Char('\n')));
    return ExitCode::Success;
}

QPair<QString, QJsonObject> CtlRunner::answeredBy() const
{
    // Over a network link the serial line settings are not the module's own, so they are named in
    // words only and left out of the JSON.
    const bool network = m_session.link && m_session.link->isNetwork();
    const QString settings = network ? QStringLiteral("the gateway's line settings") : lineDescription();
    QJsonObject answered{{QStringLiteral("station"), m_session.answeredStation}, {QStringLiteral("port"), portDescription()}};
    if (!network) {
        answered.insert(QStringLiteral("baudRate"), m_session.line.baud);
        answered.insert(QStringLiteral("parity"), parityName(m_session.line.parity));
        answered.insert(QStringLiteral("stopBits"), m_session.line.stopBits);
    }
    // Marks answers to a request sent to station 0, where the station shown is the one the reply
    // carried.
    QString asked = m_session.station == ModbusRequest::AnyStation ? QStringLiteral(", asked at station 0") : QString();
    return {QStringLiteral("answered: station %1 at %2 on %3%4").arg(m_session.answeredStation).arg(settings, portDescription(), asked),
            QJsonObject{{QStringLiteral("answered"), answered}}};
}

ExitCode CtlRunner::getSetting(MasterLink &master)
{
    const Setting &setting = *settingFor(m_inv.action);
    // Channels count from 1: CH3's output lives at OutputRegister + 2; settings that are not
    // per-channel use their register as it is.
    const quint16 reg = quint16(setting.reg + (setting.perChannel ? m_inv.channel - 1 : 0));
    ExitCode failure = ExitCode::Success;
    const auto word = read(master, reg, 1, QStringLiteral("the %1 read").arg(whatOf(setting, m_inv.channel)), failure);
    if (!word)
        return failure;
    const Shown shown = show(setting.quantity, word->value(0), m_inv.channel, m_inv.unit);
    emitResult(shown.json, shown.text);
    return ExitCode::Success;
}

// Returns false, with `failure` set, only when a record is being kept and the identifier cannot be
// read; without a record nothing is read.
bool CtlRunner::identifyRecordedModule(MasterLink &master, ExitCode &failure)
{
    // A kept record names the module it changed: its identifier, read before anything is written.
    if (!m_run)
        return true;
    const auto id = read(master, ModuleSettings::IdentifierRegister, 1, QStringLiteral("the identifier"), failure);
    if (!id)
        return false;
    noteModule(QString::number(id->value(0)));
    return true;
}

ExitCode CtlRunner::setSetting(MasterLink &master)
{
    const Setting &setting = *settingFor(m_inv.action);
    const quint16 reg = quint16(setting.reg + (setting.perChannel ? m_inv.channel - 1 : 0));
    // A per-channel value comes from the parsed entry; a line setting comes as a ready word.
    const quint16 word = setting.perChannel ? m_inv.entry.word() : m_inv.settingValue;
    const QString what = whatOf(setting, m_inv.channel);
    ExitCode failure = ExitCode::Success;
    // The identifier is read before the write so the record names the module even if the write
    // then fails.
    if (!identifyRecordedModule(master, failure))
        return failure;
    const auto confirmedBy = write(master, reg, {word}, QStringLiteral("the %1 write").arg(what), failure);
    if (!confirmedBy)
        return failure;
    Shown shown = show(setting.quantity, word, m_inv.channel, m_inv.unit);
    shown.json.insert(QStringLiteral("confirmedBy"), *confirmedBy);
    QString text = shown.text;
    // Output and power-on values also show their unit, unless raw, and the raw word, e.g. "12.000
    // V (raw 40000)".
    if (setting.quantity == Quantity::Output || setting.quantity == Quantity::PowerOn) {
        if (m_inv.unit != OutputUnit::Raw)
            text += QLatin1Char(' ') + outputUnitName(m_inv.unit);
        text += QStringLiteral(" (raw %1)").arg(word);
    }
    // The record is kept before success is shown.
    if (const ExitCode recorded = recordRun(ExitCode::Success, QStringLiteral("%1 set to %2").arg(what, text)); recorded != ExitCode::Success)
        return recorded;
    emitResult(shown.json, QStringLiteral("%1 set to %2%3").arg(what, text, confirmationText(*confirmedBy)));
    return ExitCode::Success;
}

ExitCode CtlRunner::restart(MasterLink &master)
{
    // A guard given on the command line takes precedence over the tool's stored one.
    const quint16 guard = m_inv.restartGuard.value_or(ToolSettings::restartGuard());
    // What the module will use after its restart: its station address and line settings, read first.
    ExitCode failure = ExitCode::Success;
    // The restart may bring pending line settings into force, so they are read first; the block's
    // first word is passed below as the new station.
    const auto block = read(master, ModuleSettings::LineBlockFirst, ModuleSettings::LineBlockCount,
                            QStringLiteral("the read of the line settings before the restart"), failure);
    if (!block)
        return failure;
    // Sent once: a module that restarted before its answer got through must not be restarted again
    // by a retry. A module may restart before it answers: silence is no failure, hearing it after
    // the restart decides.
    const TransactionResult r = master.transactOnce(ModbusRequest::writeSingle(station(), ModuleSettings::RestartRegister, guard),
                                                    master.options().timeoutMs);
    // No reply is accepted because the module may restart before answering; any other failure,
    // such as an exception, ends the command.
    if (r.outcome != TransactionResult::NoReply && !r.ok())
        return reportTransactionFailure(r, QStringLiteral("the restart"));
    return heardAfter(master, block->value(0), *block,
                      QStringLiteral("restart"));
}

// Moves the port and the session to the line settings and station given in `lineBlock`, then reads
// the identifier; that answer alone confirms the restart or reset.
ExitCode CtlRunner::heardAfter(MasterLink &master, int newStation, const QList<quint16> &lineBlock, const QString &what)
{
    // Codes are taken by offset within the block; a block shorter than the offset yields 0 for
    // that code.
    const int baudCode = lineBlock.value(ModuleSettings::BaudRegister - ModuleSettings::LineBlockFirst);
    const int stopCode = lineBlock.value(ModuleSettings::StopBitsRegister - ModuleSettings::LineBlockFirst);
    const int parityCode = lineBlock.value(ModuleSettings::ParityRegister - ModuleSettings::LineBlockFirst);
    SerialPortLink::Line line = m_session.line;
    const int rate = ModuleSettings::baudRateForCode(baudCode);
    // The PC side can only follow known rates other than UnusableRate and 56000, stop codes 0 and
    // 2, and parity codes 0 to 2; any other combination ends the command with NoReply.
    const bool usable = rate > 0 && rate != ModuleSettings::UnusableRate && rate != 56000 && (stopCode == 0 || stopCode == 2)
                        && parityCode >= 0 && parityCode <= 2;
    if (!usable)
        return fail(ExitCode::NoReply,
                    QStringLiteral("the %1 of %2 on %3 is not confirmed: the module now uses line settings the PC side "
                                   "cannot use (rate code %4, parity code %5, stop code %6)")
                        .arg(what, stationDescription(), portDescription())
                        .arg(baudCode)
                        .arg(parityCode)
                        .arg(stopCode),
                    QStringLiteral("the module is out of this tool's reach until a reset"));
    line.baud = rate;
    // Parity code 1 is odd, 2 even, 0 none; stop code 2 is two bits and 0 is one.
    line.parity = parityCode == 1 ? SerialPortLink::Parity::Odd
                                  : parityCode == 2 ? SerialPortLink::Parity::Even : SerialPortLink::Parity::None;
    line.stopBits = stopCode == 2 ? 2 : 1;
    // The serial port is reopened only when it is local and its settings actually change; a
    // network link keeps its own.
    if (m_session.link && !m_session.link->isNetwork() && line != m_session.line) {
        if (const auto error = m_session.link->setLine(line); error != SerialPortLink::OpenError::None)
            return fail(ExitCode::PortNotOpened,
                        QStringLiteral("cannot set %1 to the module's new line settings: %2").arg(portDescription(), SerialPortLink::describe(error)),
                        QStringLiteral("reach the module with --baud, --parity and --stop"));
    }
    m_session.line = line;
    // Heard at its own station when it has one (never only at station 0, which any module answers).
    if (station() != ModbusRequest::AnyStation && newStation >= ModuleSettings::MinStation && newStation <= ModuleSettings::MaxStation)
        m_session.station = newStation;
    ExitCode failure = ExitCode::Success;
    // On success the answering station is recorded by read, and that station is reported below.
    const auto id = read(master, ModuleSettings::IdentifierRegister, 1, QStringLiteral("the check after the %1").arg(what), failure);
    if (!id)
        return failure;
    QJsonObject json{{QStringLiteral("station"), m_session.answeredStation}};
    insertBaud(json, baudCode);
    insertParity(json, parityCode);
    insertStopBits(json, stopCode);
    json.insert(QStringLiteral("confirmedBy"), QStringLiteral("answer"));
    // The reset message states fixed values rather than the ones decoded above; reset passes
    // exactly those values.
    emitResult(json, what == QLatin1String("reset")
                         ? QStringLiteral("module reset: line settings back to 9600 8N1, station 1; it answers there")
                         : QStringLiteral("module restarted; it answers at station %1 at %2").arg(m_session.answeredStation).arg(lineDescription()));
    return ExitCode::Success;
}

ExitCode CtlRunner::reset(MasterLink &master)
{
    const quint16 guard = m_inv.resetGuard.value_or(ToolSettings::resetGuard());
    // A good reply echoes the guard value; anything else is not a confirmed reset. The guard register
    // cannot be read back, so a reset sent to station 0 is confirmed only by an answer.
    const TransactionResult r = master.transact(ModbusRequest::writeSingle(station(), ModuleSettings::ResetRegister, guard));
    // Without an answer at station 0 nothing can confirm the reset, because the guard register
    // cannot be read back.
    if (r.outcome == TransactionResult::NoReply && station() == ModbusRequest::AnyStation)
        return fail(ExitCode::NoReply,
                    QStringLiteral("no reply from %1 on %2 at %3 to the reset (sent once, as every write to station 0)")
                        .arg(stationDescription(), portDescription(), lineDescription()),
                    QStringLiteral("a module that does not answer writes to station 0 cannot confirm the reset: give its "
                                   "--station; 'kt22ctl info' shows its settings"));
    if (!r.ok())
        return reportTransactionFailure(r, QStringLiteral("the reset"));
    // Done when the module is heard at what the reset gives it: 9600 8N1, station 1.
    QList<quint16> block(ModuleSettings::LineBlockCount, 0);
    // All other codes stay 0, which heardAfter reads as no parity and one stop bit, so the block
    // stands for 9600 8N1; station 1 is passed separately.
    block[ModuleSettings::BaudRegister - ModuleSettings::LineBlockFirst] = quint16(*ModuleSettings::codeForBaudRate(9600));
    return heardAfter(master, 1, block, QStringLiteral("reset"));
}

ExitCode CtlRunner::readRegisters(MasterLink &master)
{
    // Input registers are read with their own function; signed readings apply only to holding
    // registers.
    const ModbusRequest request = m_inv.inputRegisters ? ModbusRequest::readInput(station(), m_inv.reg, quint16(m_inv.count))
                                                       : ModbusRequest::readHolding(station(), m_inv.reg, quint16(m_inv.count));
    const TransactionResult r = master.transact(request);
    if (!r.ok())
        return reportTransactionFailure(r, QStringLiteral("the read of %1").arg(HexRegister(m_inv.reg)));
    QJsonArray values;
    // Beside each word, its signed reading where the register holds a signed value (null elsewhere).
    QJsonArray signedValues;
    bool anySigned = false;
    QStringList lines;
    // Register addresses advance with the word index, e.g. 0x0010 with count 3 covers 0x0010 to
    // 0x0012.
    for (int i = 0; i < r.check.registers.size(); ++i) {
        const quint16 v = r.check.registers[i];
        const quint16 reg = quint16(m_inv.reg + i);
        const bool holdsSigned = !m_inv.inputRegisters && RegisterMap::holdsSigned(reg);
        values.append(v);
        // Keeps signedValues aligned with values index by index: null where the register holds no
        // signed value.
        signedValues.append(holdsSigned ? QJsonValue(int(qint16(v))) : QJsonValue());
        anySigned = anySigned || holdsSigned;
        QString line = QStringLiteral("%1 = %2 (%3").arg(HexRegister(reg)).arg(v).arg(HexRegister(v));
        // Only negative signed values get the extra note: 0xFFFE shows 65534 and ", signed -2",
        // while 5 shows no note.
        if (holdsSigned && qint16(v) < 0)
            line += QStringLiteral(", signed %1").arg(qint16(v));
        lines.append(line + QLatin1Char(')'));
    }
    QJsonObject json{{QStringLiteral("function"), request.function()},
                     {QStringLiteral("register"), m_inv.reg},
                     {QStringLiteral("count"), m_inv.count},
                     {QStringLiteral("values"), values}};
    // The signed array appears in the JSON only when at least one register in the range holds a
    // signed value.
    if (anySigned)
        json.insert(QStringLiteral("signedValues"), signedValues);
    emitResult(json, lines.join(QLatin1Char('\n')));
    return ExitCode::Success;
}

ExitCode CtlRunner::writeRegisters(MasterLink &master)
{
    ExitCode failure = ExitCode::Success;
    // As in setSetting: the module is named in the record before anything is written.
    if (!identifyRecordedModule(master, failure))
        return failure;
    const auto confirmedBy = write(master, m_inv.reg, m_inv.values, QStringLiteral("the write to %1").arg(HexRegister(m_inv.reg)), failure);
    if (!confirmedBy)
        return failure;
    QJsonArray values;
    for (quint16 v : std::as_const(m_inv.values))
        values.append(v);
    const QString text = m_inv.count == 1 ? QStringLiteral("wrote %1 to %2").arg(m_inv.values.first()).arg(HexRegister(m_inv.reg))
                                          : QStringLiteral("wrote %1 registers from %2").arg(m_inv.count).arg(HexRegister(m_inv.reg));
    // The record is kept before success is shown; a failure to record replaces the success exit
    // code.
    if (const ExitCode recorded = recordRun(ExitCode::Success, text); recorded != ExitCode::Success)
        return recorded;
    // The function code reported follows the count of values, matching the request that write
    // sent.
    emitResult({{QStringLiteral("function"), m_inv.values.size() == 1 ? int(ModbusRequest::WriteSingleRegister)
                                                                      : int(ModbusRequest::WriteMultipleRegisters)},
                {QStringLiteral("register"), m_inv.reg},
                {QStringLiteral("count"), m_inv.count},
                {QStringLiteral("values"), values},
                {QStringLiteral("confirmedBy"), *confirmedBy}},
               text + confirmationText(*confirmedBy));
    return ExitCode::Success;
}
