#pragma once
// The register model of one KT22 module: takes a Modbus RTU request frame and gives the reply frame
// the module would send, or nothing when the module stays quiet. No I/O and no timers of its own:
// the time comes from a clock that the owner hands in, so that the reset window can be tested.
//
// What the module answers:
// - Requests addressed to its station or to 0 (a lone module on the bench answers the broadcast
//   address as well). Every reply carries the station address the module had when the request came
//   in, so the reply to a write of a new station address still comes from the old address.
// - Functions 03 (holding registers), 04 (input registers: the protocol-2 raw values 0..7),
//   06 and 10 hex. Frames too short, with a bad CRC, or whose length does not fit their function
//   give no reply.
// - Exception replies: 01 unknown function; 02 a register outside the map or not open to this
//   function (a write to a read-only register, a read of a command register); 03 a bad quantity,
//   byte count or value (a list position out of range, a station address outside 1..254, a wrong
//   guard value); 04 the reset command outside the reset window.
// - A new station address takes effect at once (or, for a module built so, only at its restart:
//   until then it still answers at its old address while the register already reads the new one).
//   New baud rate, parity and stop bits are stored and
//   take effect at the restart command; the restart also starts a new reset window and sets each
//   output to its power-on value. The reset command within the window returns the line settings
//   to 9600 8N1 and the station to 1 at once, after echoing the request.
//
// The register addresses and codes are written out here on purpose rather than taken from the
// register map that the window and kt22ctl share: the simulator is an independent check of that map,
// and a mistake there must show as a failing test, not be copied into the module.

#include "module/moduledefaults.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QtGlobal>
#include <functional>
#include <optional>

class ModuleModel
{
public:
    // Monotonic milliseconds.
    using Clock = std::function<qint64()>;

    // Register addresses.
    static constexpr quint16 RawProtocol1 = 0x0000;   // 8 registers, 03; with 04: protocol 2
    static constexpr quint16 Temperature = 0x0020;
    static constexpr quint16 ChannelValue = 0x0028;   // 8 registers, tenths
    static constexpr quint16 StationRegister = 0x001E;
    static constexpr quint16 BaudRegister = 0x001F;
    static constexpr quint16 IdentifierRegister = 0x0021;
    static constexpr quint16 StopBitsRegister = 0x0022;
    static constexpr quint16 ParityRegister = 0x0023;
    static constexpr quint16 RestartRegister = 0x0025;
    static constexpr quint16 UpperLimit = 0x003C;     // 8 registers, tenths
    static constexpr quint16 LowerLimit = 0x0050;     // 8 registers, tenths
    static constexpr quint16 AnalogType = 0x00C8;     // 8 registers, type codes
    static constexpr quint16 SensorType = 0x00DC;
    static constexpr quint16 DisplayMode = 0x0118;    // 8 registers
    static constexpr quint16 ResetRegister = 0x0109;
    static constexpr quint16 TarveoValue = 0x0190;    // 8 registers
    static constexpr quint16 OutputValue = 0x01A4;    // 4 registers, raw 0..4000
    static constexpr quint16 Calibration = 0x01B8;    // 4 registers, signed
    static constexpr quint16 PowerOnValue = 0x01F4;   // 4 registers, raw
    static constexpr quint16 InputSource = 0x0208;    // 4 registers
    static constexpr quint16 DacUpperLimit = 0x021C;  // 4 registers, tenths
    static constexpr quint16 DacLowerLimit = 0x0230;  // 4 registers, tenths
    static constexpr quint16 ConversionRate = 0x0258; // 8 registers

    static constexpr int DefaultBaudCode = 5; // 9600
    static constexpr quint16 DefaultIdentifier = 0x1A2B;
    static constexpr int MaxReadQuantity = 125;
    static constexpr int MaxWriteQuantity = 123;

    enum Exception : quint8 {
        IllegalFunction = 0x01,
        IllegalDataAddress = 0x02,
        IllegalDataValue = 0x03,
        DeviceFailure = 0x04,
    };

    struct Options
    {
        int station = 1;
        int baudCode = DefaultBaudCode;
        quint16 identifier = DefaultIdentifier;
        quint16 restartGuard = ModuleDefaults::RestartGuard;
        quint16 resetGuard = ModuleDefaults::ResetGuard;
        int resetWindowMs = ModuleDefaults::ResetWindowMs;
        // Holding registers whose writes are acknowledged but not applied (a faulty module).
        QList<quint16> ignoredWrites;
        // A written station address is stored, but the module answers at it only after its restart.
        bool addressAtRestart = false;
        // A restart written to station 0 is acknowledged but not carried out.
        bool restartAddressedOnly = false;
        // Called after a write request was handled, before its reply leaves (the physical outputs
        // follow their registers there).
        std::function<void()> written;
    };

    // Without a clock the monotonic system clock is used.
    explicit ModuleModel(const Options &options, Clock clock = Clock());
    ModuleModel();

    // The reply to one request frame (CRC included), or nothing.
    std::optional<QByteArray> handle(const QByteArray &request);

    // The station address the module answers at (changes at once when written, or at the restart).
    int station() const;
    // Line settings in effect (they change at restart or reset, not when their registers are written).
    int lineBaudCode() const { return m_lineBaudCode; }
    int lineBaudRate() const { return baudRateForCode(m_lineBaudCode); }
    int lineParityCode() const { return m_lineParityCode; }
    int lineStopCode() const { return m_lineStopCode; }

    // Power-up or restart: settings take effect, outputs take their power-on values, and the reset
    // window starts anew. The constructor runs it once.
    void restart();

    // Register contents, for checks and for tests; nothing when the address is not in the map.
    std::optional<quint16> holdingRegister(quint16 address) const;
    std::optional<quint16> inputRegister(quint16 address) const;

    // Baud codes are positions of the module's rate list: 2 = 1200 … 11 = 115200; 0 and 1 are
    // not supported by the module. 0 for a code outside the list.
    static int baudRateForCode(int code);
    // The code of a rate the module supports, or nothing.
    static std::optional<int> codeForBaudRate(int rate);

private:
    enum class Access { Read, ReadWrite, Command };
    struct Register
    {
        Access access = Access::Read;
        quint16 value = 0;
        std::function<bool(quint16)> accepts; // empty: any value
    };

    void addRange(quint16 first, int count, Access access, std::initializer_list<quint16> values,
                  std::function<bool(quint16)> accepts = {});
    QByteArray exception(quint8 address, quint8 function, Exception code) const;
    std::optional<QByteArray> read(quint8 replyAddress, const QByteArray &request);
    std::optional<QByteArray> writeSingle(quint8 replyAddress, const QByteArray &request);
    std::optional<QByteArray> writeMultiple(quint8 replyAddress, const QByteArray &request);
    std::optional<Exception> runCommand(quint16 address, quint16 value);
    void resetLineSettings();

    Options m_options;
    Clock m_clock;
    QHash<quint16, Register> m_holding;
    QHash<quint16, quint16> m_input;
    int m_lineBaudCode = DefaultBaudCode;
    int m_lineParityCode = 0;
    int m_lineStopCode = 0;
    qint64 m_bootMs = 0;
    int m_restartStation = 1; // the station register at the last restart or reset
};
