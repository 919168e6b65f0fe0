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

#include "porttablelayer.h"

#include <QString>

class QSerialPort;

class QtSerialLayer : public PortTableLayer
{
public:
    QtSerialLayer();
    ~QtSerialLayer() override;

    int open(int port) override;
    int ioctl(int port, int baudCode, int mode) override;
    int flowCtrl(int port, int mode) override;
    int setDtr(int port, int on) override;
    int setRts(int port, int on) override;
    qint32 baud(int port) override;
    qint64 write(int port, const QByteArray &bytes) override;
    qint64 read(int port, char *buffer, qint64 maxSize) override;

    // Opens the device at `path` (links followed) under the number `port`, without the port map
    // (for a device path given on a command line). Results as for open(): NoSuchPort for an empty
    // path or one that does not exist, NotASerialDevice for anything but a terminal line (checked
    // before the device is touched), Busy for a device another program holds (not touched).
    int openDevice(int port, const QString &path);

    // Bytes received on the open port and not yet read (at most MaxPendingBytes plus what the last
    // notification brought in), and how many were thrown away since it was opened.
    qint64 pendingBytes(int port) const;
    qint64 discardedBytes(int port) const;

    // True when the open port is a pseudo-terminal.
    bool isPseudoTerminal(int port) const;

private:
    struct Port;
};
