#pragma once
// One Modbus RTU request of the master and the check of its reply, on plain bytes.
//
// The master knows the length of the reply it awaits: a read of n registers is answered by
// station, function, byte count 2n, the values and the CRC (5 + 2n bytes); a write by the echo of
// the request's first six bytes and a CRC (8 bytes); an exception by station, function with its top
// bit set, the exception code and a CRC (5 bytes). checkReply() looks at the bytes received so far
// and says whether more are needed, how many, and, once enough are there, whether the reply is good,
// an exception, or bad (and why). It never reads past the bytes it is given.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

class ReplyCheck
{
public:
    enum Status {
        Incomplete, // more bytes are needed (see needed())
        Complete,   // a good reply; registers() holds the values read
        Exception,  // a good exception reply; exceptionCode() names it
        Bad,        // not the awaited reply; problem() says why
    };

    // Which rule a Bad reply broke.
    enum Fault {
        NoFault,
        OtherStation, // another station answered
        OtherFunction, // another function code (or the exception of another function)
        ByteCount,    // a read reply announces another number of data bytes
        Crc,          // the CRC over the reply's length is wrong
        Echo,         // a write's echo names another register, value or count
    };

    Status status = Incomplete;
    Fault fault = NoFault;
    // Total length the reply must reach; for Complete and Exception the length that was used.
    int needed = 0;
    // The station address the reply came from (when at least one byte arrived).
    int station = -1;
    quint8 exceptionCode = 0;
    QList<quint16> registers;
    QString problem;
};

class ModbusRequest
{
public:
    enum Function : quint8 {
        ReadHoldingRegisters = 0x03,
        ReadInputRegisters = 0x04,
        WriteSingleRegister = 0x06,
        WriteMultipleRegisters = 0x10,
    };

    static constexpr int MaxReadCount = 125;
    static constexpr int MaxWriteCount = 123;
    // The station address to which every module answers; its reply carries the module's own address.
    static constexpr quint8 AnyStation = 0;

    static ModbusRequest readHolding(quint8 station, quint16 reg, quint16 count = 1);
    static ModbusRequest readInput(quint8 station, quint16 reg, quint16 count = 1);
    static ModbusRequest writeSingle(quint8 station, quint16 reg, quint16 value);
    // 1 … MaxWriteCount values.
    static ModbusRequest writeMultiple(quint8 station, quint16 reg, const QList<quint16> &values);
    // The request that went out as `frame` (with its CRC); nothing for a frame that is no request
    // of these four functions.
    static std::optional<ModbusRequest> fromFrame(const QByteArray &frame);

    quint8 station() const { return m_station; }
    quint8 function() const { return m_function; }
    quint16 firstRegister() const { return m_register; }
    // Registers read or written.
    int count() const;
    const QList<quint16> &values() const { return m_values; }
    bool isRead() const;

    // The request frame with its CRC, low byte first.
    QByteArray frame() const;
    // Length of a good (not exception) reply.
    int replyLength() const;

    ReplyCheck checkReply(const QByteArray &received) const;

private:
    // A reply of the awaited length with a good CRC: the values read, or the write's echo checked.
    ReplyCheck wholeReply(const QByteArray &received, ReplyCheck check) const;

    quint8 m_station = 0;
    quint8 m_function = ReadHoldingRegisters;
    quint16 m_register = 0;
    quint16 m_count = 1;
    QList<quint16> m_values;
};

// The standard name of a Modbus exception code ("illegal data address"); "exception N" for codes
// without one.
QString modbusExceptionName(quint8 code);
