#pragma once
// The line of kt22ctl on the serial layers of the window (PortLayer, the one way a port is opened):
// a port chosen by number (COMn, through the port map), by device path or by network address
// (PortChoice, the one reading of a port's name). A serial device (QtSerialLayer) runs at
// 8 data bits, no flow control, DTR and RTS raised, the rate, parity and stop bits of the command
// line. A network port (NetworkSerialLayer: "tcp://HOST:PORT", "rtu+tcp://HOST:PORT") is connected
// before open() returns, within the layer's connect time-out; the line settings there belong to
// the gateway and are not sent anywhere. Waits block in a local event loop until bytes come or the
// deadline passes; nothing spins.

#include "linkport.h"
#include "serial/linemode.h"
#include "serial/portchoice.h"

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class PortLayer;
class QTimer;

class SerialPortLink : public LinkPort
{
public:
    using Parity = LineMode::Parity;
    struct Line
    {
        int baud = 9600;
        Parity parity = Parity::None;
        int stopBits = 1; // 1 or 2

        bool operator==(const Line &) const = default;
    };

    enum class OpenError {
        None,
        NoSuchPort,       // no device is mapped to the number, or the path does not exist
        NotASerialDevice, // not a terminal line: a file, a folder, a pipe, the null device
        Refused,          // the system refused to open it (busy, no permission)
        RateNotSupported, // the PC side has no such rate
        SettingsRefused,  // the device refused the line settings
        NotConnected,     // a network port: no connection (problem() says why)
        Busy,             // another program holds it (problem() says how it was told); not touched
    };

    SerialPortLink();
    ~SerialPortLink() override;

    OpenError open(const PortChoice &choice, const Line &line);
    // New line settings for the open port (the scan changes the rate without closing).
    OpenError setLine(const Line &line);
    void close();
    bool isOpen() const { return m_open; }
    // The device path that was opened (or tried).
    QString device() const { return m_device; }
    const Line &line() const { return m_line; }
    bool isNetwork() const { return m_isNetwork; }
    // Whether the line carries a parity bit, so that an answer at a parity proves it: false for a
    // pseudo-terminal (the simulator's), which drops the parity flag whatever is asked.
    bool carriesParity() const;
    // Why a network port did not connect or was lost, or why a port is busy; empty otherwise.
    QString problem() const;
    // Called with the device path just before a system console is opened (the user named it).
    void setConsoleWarning(std::function<void(const QString &device)> warn) { m_consoleWarning = std::move(warn); }

    // Text for an open error, naming the port: "COM3 (/dev/ttyUSB0) is busy or not permitted".
    static QString describe(OpenError error);

    qint64 now() const override;
    void discardInput() override;
    bool write(const QByteArray &frame) override;
    bool waitForBytes(QByteArray &buffer, qint64 deadline) override;
    double transmitMs(int bytes) const override;
    // A USB serial adapter's latency timer (sysfs), read when the device was opened; 0 for a
    // pseudo-terminal, an on-board port and a network port.
    double bufferingMs() const override { return m_bufferingMs; }
    // Modbus TCP: the layer hands up only the reply with the request's transaction id.
    bool matchesReplies() const override { return m_isNetwork && !m_rtuOverTcp; }

    // The latency timer of a USB serial device in milliseconds, from sysfs (`device` after links are
    // resolved, such as /dev/ttyUSB0); 0 when it has none.
    static int latencyTimerMs(const QString &device);

    // The line-mode bits of the serial layer for `line`: 8 data bits, parity and stop bits.
    static int lineMode(const Line &line);

private:
    bool readAvailable(QByteArray &buffer);

    std::unique_ptr<PortLayer> m_ports;
    bool m_isNetwork = false;
    bool m_rtuOverTcp = false;
    double m_bufferingMs = 0;
    QString m_problem;
    std::function<void(const QString &)> m_consoleWarning;
    std::unique_ptr<QTimer> m_wake;
    QElapsedTimer m_clock;
    int m_port = 0;
    bool m_open = false;
    QString m_device;
    Line m_line;
};
