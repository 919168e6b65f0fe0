/*
 * Implements the register model as two hash maps. Holding registers carry an access kind (read,
 * read-write, command) and an optional value check; input registers are plain values. handle()
 * checks the CRC and the station, then passes the frame to read, writeSingle or writeMultiple by
 * function code. A write to a command register goes to runCommand instead of being stored; it
 * restarts the module or resets its line settings. restart() copies the stored settings into the
 * in-effect line fields and records the clock time from which the reset window is counted.
 */
#include "modulemodel.h"

#include "codec/crc16.h"

#include <QDeadlineTimer>

namespace {
// Indexed by baud code, so code 5 gives 9600 and code 11 gives 115200; codes 0 and 1 keep the
// positions aligned but lie outside the supported range.
constexpr int BaudRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200};
constexpr int FirstSupportedBaudCode = 2;
constexpr int LastBaudCode = 11;
constexpr int MaxStation = 254;

// Big-endian word at pos and pos+1; callers check the frame length first, so both bytes exist.
quint16 wordAt(const QByteArray &frame, int pos)
{
    return quint16(quint8(frame[pos]) << 8 | quint8(frame[pos + 1]));
}

void appendWord(QByteArray &bytes, quint16 value)
{
    bytes.append(char(value >> 8));
    bytes.append(char(value & 0xFF));
}

// Bounds are inclusive: range(1, 254) refuses 0 and 255.
std::function<bool(quint16)> range(quint16 low, quint16 high)
{
    return [low, high](quint16 v) { return v >= low && v <= high; };
}

// The codes are copied into a list the lambda owns, because the array behind an initializer_list
// ends with the call.
std::function<bool(quint16)> oneOf(std::initializer_list<quint16> codes)
{
    QList<quint16> list(codes);
    return [list](quint16 v) { return list.contains(v); };
}
} // namespace

ModuleModel::ModuleModel()
    : ModuleModel(Options())
{
}

ModuleModel::ModuleModel(const Options &options, Clock clock)
    : m_options(options)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDeadlineTimer::current().deadline(); }))
{
    // Measurement side of the input variants (read only): protocol-1 raw values centred on 32767,
    // the temperature in tenths of a degree, channel values in tenths (channel 6 reports the error
    // marker -2048, as a disconnected sensor does), and the values of the TARVEO layout (channel 5
    // reports the open-circuit code 0x7FF0).
    addRange(RawProtocol1, 8, Access::Read, {32767, 36863, 40959, 45055, 49151, 53247, 57343, 61439});
    addRange(Temperature, 1, Access::Read, {251});
    addRange(ChannelValue, 8, Access::Read,
             {0, 123, quint16(-50), 251, 1000, quint16(-2048), 500, 999});
    addRange(TarveoValue, 8, Access::Read, {12345, 25000, 0, 10000, 0x7FF0, 5000, 7500, 20000});
    // Function 04 reads only these eight addresses, giving 0, 8192, … 57344; any other input
    // address gets exception 02.
    for (quint16 i = 0; i < 8; ++i)
        m_input.insert(quint16(RawProtocol1 + i), quint16(i * 8192));

    // Communication settings.
    addRange(StationRegister, 1, Access::ReadWrite, {quint16(options.station)}, range(1, MaxStation));
    addRange(BaudRegister, 1, Access::ReadWrite, {quint16(options.baudCode)},
             range(FirstSupportedBaudCode, LastBaudCode));
    addRange(IdentifierRegister, 1, Access::Read, {options.identifier});
    addRange(StopBitsRegister, 1, Access::ReadWrite, {0}, range(0, 2));
    addRange(ParityRegister, 1, Access::ReadWrite, {0}, range(0, 2));
    // Command registers are refused by function 03, and their written values are never stored.
    addRange(RestartRegister, 1, Access::Command, {0});
    addRange(ResetRegister, 1, Access::Command, {0});

    // Configuration of the input variants.
    addRange(UpperLimit, 8, Access::ReadWrite, {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000});
    addRange(LowerLimit, 8, Access::ReadWrite, {0, 0, 0, 0, 0, 0, 0, 0});
    addRange(AnalogType, 8, Access::ReadWrite, {0x2A, 0x2C, 0x2D, 0x2F, 0x40, 0x42, 0x2A, 0x2A},
             oneOf({0x2A, 0x2C, 0x2D, 0x2F, 0x40, 0x42}));
    addRange(SensorType, 1, Access::ReadWrite, {0x00},
             oneOf({0x00, 0x01, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
    addRange(DisplayMode, 8, Access::ReadWrite, {0, 0, 0, 0, 0, 0, 0, 0}, range(0, 1));
    addRange(ConversionRate, 8, Access::ReadWrite, {1, 1, 1, 1, 1, 1, 1, 1}, range(0, 8));

    // Analog outputs. Output, calibration and power-on values take any 16-bit value, as the module
    // stores what it is sent; the limits are signed tenths.
    addRange(OutputValue, 4, Access::ReadWrite, {0, 0, 0, 0});
    addRange(Calibration, 4, Access::ReadWrite, {0, 0, 0, 0});
    addRange(PowerOnValue, 4, Access::ReadWrite, {0, 0, 0, 0});
    addRange(InputSource, 4, Access::ReadWrite, {0, 0, 0, 0}, range(0, 8));
    addRange(DacUpperLimit, 4, Access::ReadWrite, {1000, 1000, 1000, 1000});
    addRange(DacLowerLimit, 4, Access::ReadWrite, {0, 0, 0, 0});

    // Sets the in-effect line settings, the restart station, the outputs and the boot time for the
    // first time.
    restart();
}

void ModuleModel::addRange(quint16 first, int count, Access access, std::initializer_list<quint16> values,
                           std::function<bool(quint16)> accepts)
{
    // Each range's list of initial values must have exactly `count` entries.
    Q_ASSERT(int(values.size()) == count);
    quint16 address = first;
    for (quint16 value : values)
        m_holding.insert(address++, Register{access, value, accepts});
}

int ModuleModel::station() const
{
    // With addressAtRestart the address is the snapshot taken at the last restart or reset;
    // otherwise it is the live register.
    return m_options.addressAtRestart ? m_restartStation : m_holding.value(StationRegister).value;
}

void ModuleModel::restart()
{
    // Written settings take effect only here: writing code 7 leaves lineBaudRate() at 9600 until
    // the restart, then 38400.
    m_lineBaudCode = m_holding.value(BaudRegister).value;
    m_lineParityCode = m_holding.value(ParityRegister).value;
    m_lineStopCode = m_holding.value(StopBitsRegister).value;
    m_restartStation = m_holding.value(StationRegister).value;
    for (quint16 c = 0; c < 4; ++c)
        m_holding[quint16(OutputValue + c)].value = m_holding.value(quint16(PowerOnValue + c)).value;
    // Starts a new reset window.
    m_bootMs = m_clock();
}

// Unlike a register write, this changes the registers and the in-effect settings together. The
// boot time stays as it was, so the reset window keeps running.
void ModuleModel::resetLineSettings()
{
    m_holding[StationRegister].value = 1;
    m_holding[BaudRegister].value = DefaultBaudCode;
    m_holding[ParityRegister].value = 0;
    m_holding[StopBitsRegister].value = 0;
    m_lineBaudCode = DefaultBaudCode;
    m_lineParityCode = 0;
    m_lineStopCode = 0;
    m_restartStation = 1;
}

std::optional<quint16> ModuleModel::holdingRegister(quint16 address) const
{
    const auto it = m_holding.constFind(address);
    if (it == m_holding.constEnd())
        return std::nullopt;
    return it->value;
}

std::optional<quint16> ModuleModel::inputRegister(quint16 address) const
{
    const auto it = m_input.constFind(address);
    if (it == m_input.constEnd())
        return std::nullopt;
    return *it;
}

int ModuleModel::baudRateForCode(int code)
{
    if (code < FirstSupportedBaudCode || code > LastBaudCode)
        return 0;
    return BaudRates[code];
}

std::optional<int> ModuleModel::codeForBaudRate(int rate)
{
    for (int code = FirstSupportedBaudCode; code <= LastBaudCode; ++code) {
        if (BaudRates[code] == rate)
            return code;
    }
    return std::nullopt;
}

QByteArray ModuleModel::exception(quint8 address, quint8 function, Exception code) const
{
    QByteArray reply;
    reply.append(char(address));
    reply.append(char(function | 0x80));
    reply.append(char(code));
    return appendCrc(reply);
}

std::optional<QByteArray> ModuleModel::handle(const QByteArray &request)
{
    // Four bytes is the least a frame can have: address, function and the two CRC bytes.
    if (request.size() < 4 || !CheckCRC(request, request.size()))
        return std::nullopt;
    const int address = quint8(request[0]);
    const int own = station();
    // A broadcast (0) is answered too, but the reply carries the module's own station, not 0.
    if (address != own && address != 0)
        return std::nullopt;

    // Taken before the write is handled, so a write to the station register is echoed from the old
    // address.
    const quint8 replyAddress = quint8(own);
    switch (quint8(request[1])) {
    case 0x03:
    case 0x04:
        return read(replyAddress, request);
    case 0x06:
    case 0x10: {
        // The callback runs for every 06 or 10 frame that got this far: after a successful write,
        // a refused one, or one that gave no reply.
        auto reply = quint8(request[1]) == 0x06 ? writeSingle(replyAddress, request) : writeMultiple(replyAddress, request);
        if (m_options.written)
            m_options.written();
        return reply;
    }
    default:
        return exception(replyAddress, quint8(request[1]), IllegalFunction);
    }
}

std::optional<QByteArray> ModuleModel::read(quint8 replyAddress, const QByteArray &request)
{
    // A read frame is exactly address, function, first register, quantity and CRC.
    if (request.size() != 8)
        return std::nullopt;
    const quint8 function = quint8(request[1]);
    const quint16 first = wordAt(request, 2);
    const quint16 quantity = wordAt(request, 4);
    // At most 125 registers keeps the byte count, 250, within one byte.
    if (quantity < 1 || quantity > MaxReadQuantity)
        return exception(replyAddress, function, IllegalDataValue);

    QByteArray reply;
    reply.append(char(replyAddress));
    reply.append(char(function));
    reply.append(char(quantity * 2));
    for (int i = 0; i < quantity; ++i) {
        // Computed as int so that it cannot wrap: first 0xFFFF with quantity 2 reaches 0x10000 and
        // gets exception 02 rather than reading address 0.
        const int address = first + i;
        if (address > 0xFFFF)
            return exception(replyAddress, function, IllegalDataAddress);
        if (function == 0x04) {
            const auto value = inputRegister(quint16(address));
            if (!value)
                return exception(replyAddress, function, IllegalDataAddress);
            appendWord(reply, *value);
        } else {
            const auto it = m_holding.constFind(quint16(address));
            if (it == m_holding.constEnd() || it->access == Access::Command)
                return exception(replyAddress, function, IllegalDataAddress);
            appendWord(reply, it->value);
        }
    }
    return appendCrc(reply);
}

std::optional<QByteArray> ModuleModel::writeSingle(quint8 replyAddress, const QByteArray &request)
{
    if (request.size() != 8)
        return std::nullopt;
    const quint16 address = wordAt(request, 2);
    const quint16 value = wordAt(request, 4);
    const auto it = m_holding.find(address);
    if (it == m_holding.end() || it->access == Access::Read)
        return exception(replyAddress, 0x06, IllegalDataAddress);

    // Echoes the function, register and value. The CRC is recomputed because the address byte may
    // change from 0 to the station.
    QByteArray echo = request.left(6);
    echo[0] = char(replyAddress);
    if (it->access == Access::Command) {
        // Only a broadcast restart carrying the right guard is echoed and skipped; with a wrong
        // guard it goes on to runCommand and gets 03.
        if (address == RestartRegister && m_options.restartAddressedOnly && quint8(request[0]) == 0
            && value == m_options.restartGuard)
            return appendCrc(echo);
        if (const auto failure = runCommand(address, value))
            return exception(replyAddress, 0x06, *failure);
        return appendCrc(echo);
    }
    // The value check still applies to ignored registers, so a bad value gets 03 while a good one
    // is echoed but not stored.
    if (it->accepts && !it->accepts(value))
        return exception(replyAddress, 0x06, IllegalDataValue);
    if (!m_options.ignoredWrites.contains(address))
        it->value = value;
    return appendCrc(echo);
}

std::optional<QByteArray> ModuleModel::writeMultiple(quint8 replyAddress, const QByteArray &request)
{
    // Nine bytes are the fixed part: address, function, first register, quantity, byte count and
    // CRC. Quantity 2 with byte count 4 makes 13 bytes.
    if (request.size() < 9)
        return std::nullopt;
    const quint16 first = wordAt(request, 2);
    const quint16 quantity = wordAt(request, 4);
    const int byteCount = quint8(request[6]);
    if (request.size() != 9 + byteCount)
        return std::nullopt;
    // At most 123 registers, so the byte count, 246, fits one byte.
    if (quantity < 1 || quantity > MaxWriteQuantity || byteCount != quantity * 2)
        return exception(replyAddress, 0x10, IllegalDataValue);

    // Every register is checked before any is written: a refused write changes nothing.
    for (int i = 0; i < quantity; ++i) {
        // Data words start at offset 7. Command registers fail this check too, so function 10 can
        // never restart or reset the module.
        const int address = first + i;
        const auto it = address > 0xFFFF ? m_holding.constEnd() : m_holding.constFind(quint16(address));
        if (it == m_holding.constEnd() || it->access != Access::ReadWrite)
            return exception(replyAddress, 0x10, IllegalDataAddress);
    }
    for (int i = 0; i < quantity; ++i) {
        // The first pass proved every address exists, so operator[] inserts nothing here.
        const Register &reg = m_holding[quint16(first + i)];
        if (reg.accepts && !reg.accepts(wordAt(request, 7 + 2 * i)))
            return exception(replyAddress, 0x10, IllegalDataValue);
    }
    for (int i = 0; i < quantity; ++i) {
        if (!m_options.ignoredWrites.contains(quint16(first + i)))
            m_holding[quint16(first + i)].value = wordAt(request, 7 + 2 * i);
    }

    // The reply echoes the address (replaced by the station), the function, the first register and
    // the quantity.
    QByteArray reply = request.left(6);
    reply[0] = char(replyAddress);
    return appendCrc(reply);
}

std::optional<ModuleModel::Exception> ModuleModel::runCommand(quint16 address, quint16 value)
{
    if (address == RestartRegister) {
        // A wrong guard value leaves the module untouched and gets 03.
        if (value != m_options.restartGuard)
            return IllegalDataValue;
        restart();
        return std::nullopt;
    }
    // Any other command address is the reset register, the only other command register in the map.
    if (value != m_options.resetGuard)
        return IllegalDataValue;
    // Example: with a 10000 ms window and the last restart at 5000 ms, a reset at 16000 ms is
    // 11000 ms late and gets 04.
    if (m_clock() - m_bootMs > m_options.resetWindowMs)
        return DeviceFailure;
    resetLineSettings();
    return std::nullopt;
}
