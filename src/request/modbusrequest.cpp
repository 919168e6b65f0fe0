/*
 * Builds Modbus RTU requests for four register functions, turns them into frames with a CRC and
 * checks reply bytes against them. Factory functions fill station, function, first register, count
 * and values; fromFrame() parses a sent frame back into the same form. checkReply() walks the
 * received bytes in order: station, function or its exception, the read byte count, then the
 * length and CRC. It returns Incomplete as soon as too few bytes are there to judge further, and
 * it hands a whole reply with a good CRC to wholeReply() for the register values or the write's
 * echo.
 */
#include "modbusrequest.h"

#include "codec/crc16.h"
#include "codec/hextext.h"

namespace {

// Station, function with its top bit set, exception code and two CRC bytes.
constexpr int ExceptionReplyLength = 5;
constexpr int WriteReplyLength = 8;

// High byte first, as Modbus sends registers: 0x1234 appends 0x12 then 0x34.
void appendWord(QByteArray &bytes, quint16 word)
{
    bytes.append(char(word >> 8));
    bytes.append(char(word & 0xFF));
}

// Reads two bytes without a bounds check; callers pass only positions inside a length they have
// already checked.
quint16 wordAt(const QByteArray &bytes, int pos)
{
    return quint16(quint8(bytes[pos]) << 8 | quint8(bytes[pos + 1]));
}

} // namespace

ModbusRequest ModbusRequest::readHolding(quint8 station, quint16 reg, quint16 count)
{
    ModbusRequest r;
    r.m_station = station;
    r.m_function = ReadHoldingRegisters;
    r.m_register = reg;
    r.m_count = count;
    return r;
}

ModbusRequest ModbusRequest::readInput(quint8 station, quint16 reg, quint16 count)
{
    // Same fields as a holding read; only the function code differs.
    ModbusRequest r = readHolding(station, reg, count);
    r.m_function = ReadInputRegisters;
    return r;
}

ModbusRequest ModbusRequest::writeSingle(quint8 station, quint16 reg, quint16 value)
{
    ModbusRequest r;
    r.m_station = station;
    r.m_function = WriteSingleRegister;
    r.m_register = reg;
    // A count of 1 keeps isRead() false and makes the reply length the 8-byte echo.
    r.m_count = 1;
    r.m_values = {value};
    return r;
}

ModbusRequest ModbusRequest::writeMultiple(quint8 station, quint16 reg, const QList<quint16> &values)
{
    ModbusRequest r;
    r.m_station = station;
    r.m_function = WriteMultipleRegisters;
    r.m_register = reg;
    // The count is taken from the list, so frame() writes the count and byte count of the values
    // actually given.
    r.m_count = quint16(values.size());
    r.m_values = values;
    return r;
}

std::optional<ModbusRequest> ModbusRequest::fromFrame(const QByteArray &frame)
{
    // Every one of the four requests has at least station, function, register, one word and the
    // CRC, which is 8 bytes; the CRC is checked over the whole frame.
    if (frame.size() < 8 || !CheckCRC(frame, frame.size()))
        return std::nullopt;
    const auto word = [&frame](int pos) { return quint16(quint8(frame[pos]) << 8 | quint8(frame[pos + 1])); };
    const quint8 station = quint8(frame[0]);
    const quint16 reg = word(2);
    switch (quint8(frame[1])) {
    case ReadHoldingRegisters:
        return frame.size() == 8 ? std::optional(readHolding(station, reg, word(4))) : std::nullopt;
    case ReadInputRegisters:
        return frame.size() == 8 ? std::optional(readInput(station, reg, word(4))) : std::nullopt;
    case WriteSingleRegister:
        return frame.size() == 8 ? std::optional(writeSingle(station, reg, word(4))) : std::nullopt;
    case WriteMultipleRegisters: {
        const int count = word(4);
        // 7 header bytes (station, function, register, count, byte count), 2 per value and 2 CRC
        // bytes. For example, count 2 needs 13 bytes and a byte count of 4.
        if (frame.size() != 7 + 2 * count + 2 || quint8(frame[6]) != 2 * count)
            return std::nullopt;
        QList<quint16> values;
        for (int i = 0; i < count; ++i)
            values.append(word(7 + 2 * i));
        return writeMultiple(station, reg, values);
    }
    default:
        return std::nullopt;
    }
}

int ModbusRequest::count() const
{
    return m_count;
}

bool ModbusRequest::isRead() const
{
    return m_function == ReadHoldingRegisters || m_function == ReadInputRegisters;
}

QByteArray ModbusRequest::frame() const
{
    QByteArray body;
    body.append(char(m_station));
    body.append(char(m_function));
    appendWord(body, m_register);
    switch (m_function) {
    case WriteSingleRegister:
        // value(0) yields 0 when the list is empty rather than reading out of range.
        appendWord(body, m_values.value(0));
        break;
    case WriteMultipleRegisters:
        appendWord(body, m_count);
        // The byte count is one byte: two per value.
        body.append(char(quint8(m_values.size() * 2)));
        for (quint16 v : m_values)
            appendWord(body, v);
        break;
    default:
        appendWord(body, m_count);
        break;
    }
    return appendCrc(body);
}

int ModbusRequest::replyLength() const
{
    // For example, a read of 10 registers needs 3 + 20 + 2 = 25 bytes.
    if (isRead())
        return 3 + 2 * int(m_count) + 2;
    return WriteReplyLength;
}

namespace {

ReplyCheck refused(ReplyCheck check, ReplyCheck::Fault fault, const QString &problem)
{
    check.status = ReplyCheck::Bad;
    check.fault = fault;
    check.problem = problem;
    return check;
}

// A reply with the function's exception code, as far as it came.
ReplyCheck exceptionReply(const QByteArray &received, ReplyCheck check)
{
    // An exception reply is only judged once all 5 bytes are there; until then the check stays
    // Incomplete with needed set to 5.
    check.needed = ExceptionReplyLength;
    if (received.size() < check.needed)
        return check;
    if (!CheckCRC(received, check.needed))
        return refused(check, ReplyCheck::Crc, QStringLiteral("the exception reply has a wrong CRC"));
    check.status = ReplyCheck::Exception;
    check.exceptionCode = quint8(received[2]);
    return check;
}

} // namespace

ReplyCheck ModbusRequest::checkReply(const QByteArray &received) const
{
    ReplyCheck check;
    const int n = int(received.size());
    check.needed = replyLength();
    // With no bytes the check stays Incomplete and needed is the good reply's length.
    if (n < 1)
        return check;

    // The station is recorded even when the reply is refused later, so callers can name it.
    check.station = quint8(received[0]);
    // A request to station 0 is answered by whichever module hears it, with its own address.
    if (m_station != AnyStation && check.station != m_station)
        return refused(check, ReplyCheck::OtherStation,
                       QStringLiteral("the reply came from station %1, not from station %2").arg(check.station).arg(m_station));
    if (n < 2)
        return check;

    const quint8 function = quint8(received[1]);
    // For example, the exception of function 0x03 arrives as 0x83. It is tested before the plain
    // mismatch, so it is not refused as another function.
    if (function == (m_function | 0x80))
        return exceptionReply(received, check);
    if (function != m_function)
        return refused(check, ReplyCheck::OtherFunction,
                       QStringLiteral("the reply has function code %1, not %2").arg(HexByte(function), HexByte(m_function)));

    if (isRead()) {
        if (n < 3)
            return check;
        const int byteCount = quint8(received[2]);
        // Checked as soon as the third byte arrives, so a wrong count is refused without waiting
        // for the full length.
        if (byteCount != 2 * int(m_count))
            return refused(check, ReplyCheck::ByteCount,
                           QStringLiteral("the reply announces %1 data bytes, not %2").arg(byteCount).arg(2 * int(m_count)));
    }
    if (n < check.needed)
        return check;
    // The CRC covers only the awaited length; bytes beyond it are not looked at here.
    if (!CheckCRC(received, check.needed))
        return refused(check, ReplyCheck::Crc, QStringLiteral("the reply has a wrong CRC"));
    return wholeReply(received, check);
}

ReplyCheck ModbusRequest::wholeReply(const QByteArray &received, ReplyCheck check) const
{
    if (isRead()) {
        check.registers.reserve(m_count);
        // Register values start after station, function and byte count.
        for (int i = 0; i < int(m_count); ++i)
            check.registers.append(wordAt(received, 3 + 2 * i));
    } else {
        const quint16 reg = wordAt(received, 2);
        const quint16 second = wordAt(received, 4);
        // A single write echoes the value written; a multiple write echoes the count.
        const quint16 expected = m_function == WriteSingleRegister ? m_values.value(0) : m_count;
        if (reg != m_register || second != expected) {
            return refused(check, ReplyCheck::Echo,
                           QStringLiteral("the echo names register %1 and %2 %3, not register %4 and %2 %5")
                               .arg(HexRegister(reg),
                                    m_function == WriteSingleRegister ? QStringLiteral("value") : QStringLiteral("count"))
                               .arg(second)
                               .arg(HexRegister(m_register))
                               .arg(expected));
        }
    }
    check.status = ReplyCheck::Complete;
    return check;
}

QString modbusExceptionName(quint8 code)
{
    switch (code) {
    case 0x01:
        return QStringLiteral("illegal function");
    case 0x02:
        return QStringLiteral("illegal data address");
    case 0x03:
        return QStringLiteral("illegal data value");
    case 0x04:
        return QStringLiteral("server device failure");
    case 0x05:
        return QStringLiteral("acknowledge");
    case 0x06:
        return QStringLiteral("server device busy");
    case 0x08:
        return QStringLiteral("memory parity error");
    case 0x0A:
        return QStringLiteral("gateway path unavailable");
    case 0x0B:
        return QStringLiteral("gateway target device failed to respond");
    default:
        // Codes without a case of their own get this generic text with the number.
        return QStringLiteral("exception %1").arg(code);
    }
}
