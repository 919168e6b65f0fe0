#pragma once
// The serial layer on Qt Serial Port. Ports are found by number through PortMap and opened by
// their device path. Incoming bytes are collected by QSerialPort while the event loop runs; read()
// hands out what has been collected without waiting. A device that goes away while open (a USB
// adapter pulled, the master side of a pseudo-terminal closed) closes its port here and is reported
// by deviceLost() until the port is closed.
//
// A device that another program holds (PortMap::busyReason) is not opened: open() gives Busy.
//
// A pseudo-terminal has no modem lines and keeps no parity bit once open: there a refused DTR, RTS
// or parity setting is not a failure. On any other device every refused setting is one.

#include "seriallayer.h"

#include <QString>

#include <map>
#include <memory>

class QSerialPort;

class QtSerialLayer : public SerialLayer
{
public:
    // Total write time-out of a port that has just been opened, in milliseconds.
    static constexpr qint32 DefaultWriteTimeoutMs = 500;
    // Most bytes an open port holds received and not yet read. The owner reads 1024 bytes per 50 ms
    // poll; a line that sends faster than that for long (a babbling device, a flood) would otherwise
    // pile up without bound. 8 KiB is more than the fastest rate brings in one poll interval and far
    // more than the longest Modbus frame (256 bytes); beyond it the oldest bytes are thrown away.
    static constexpr qint64 MaxPendingBytes = 8192;

    QtSerialLayer();
    ~QtSerialLayer() override;

    int open(int port) override;
    void close(int port) override;
    int ioctl(int port, int baudCode, int mode) override;
    int flowCtrl(int port, int mode) override;
    int setDtr(int port, int on) override;
    int setRts(int port, int on) override;
    qint32 baud(int port) override;
    qint32 writeTimeout(int port) override;
    void setWriteTimeout(int port, qint32 ms) override;
    qint64 write(int port, const QByteArray &bytes) override;
    qint64 read(int port, char *buffer, qint64 maxSize) override;
    bool deviceLost(int port) override;

    // Opens the device at `path` under the number `port`, without the port map (for a device path
    // given on a command line). Results as for open(); an empty path gives NoSuchPort.
    int openDevice(int port, const QString &path);

    // Bytes received on the open port and not yet read (at most MaxPendingBytes plus what the last
    // notification brought in), and how many were thrown away since it was opened.
    qint64 pendingBytes(int port) const;
    qint64 discardedBytes(int port) const;

    // True when the open port is a pseudo-terminal.
    bool isPseudoTerminal(int port) const;

    // Result codes of failures (success is 0).
    enum Failure { NoSuchPort = -1, NotOpen = -2, AlreadyOpen = -3, OpenRefused = -4,
                   BadArgument = -5, SettingRefused = -6, Busy = -7 };

private:
    struct Port;
    Port *find(int port) const;
    std::map<int, std::unique_ptr<Port>> m_ports;
};
