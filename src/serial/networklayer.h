#pragma once
// The serial layer for modules behind a serial device server, on QTcpSocket. A port is a network
// address ("tcp://HOST:PORT" or "rtu+tcp://HOST:PORT", from the port map or given directly).
//
// open() returns at once; the connection is set up from the event loop (or at the first write),
// so a port that is only opened to list it makes none. Writes made while it is still being set up
// go out as soon as it stands. A connection that does not stand within ConnectTimeoutMs, that is
// refused, whose host does not resolve, that the peer closes, or whose peer sends something that
// is not Modbus TCP makes the port lost (deviceLost()), with problem() saying why.
//
// Modbus TCP: each RTU frame written becomes an MBAP request with a new transaction id; only the
// reply carrying the id of the last request is handed up, in RTU form with its CRC. RTU over TCP:
// bytes pass unchanged. Line speed, parity and stop bits belong to the gateway: they are taken and
// ignored.

#include "connectionlayer.h"

class NetworkSerialLayer : public ConnectionLayer
{
public:
    static constexpr int ConnectTimeoutMs = 3000;

    // `targets`: where open(port) finds the address of a port number (none: open(port) finds none).
    explicit NetworkSerialLayer(TargetFn targets = nullptr);
    ~NetworkSerialLayer() override;

    int open(int port) override;
    int ioctl(int port, int baudCode, int mode) override;
    int flowCtrl(int port, int mode) override;
    int setDtr(int port, int on) override;
    int setRts(int port, int on) override;
    qint32 baud(int port) override;
    qint64 write(int port, const QByteArray &bytes) override;
    qint64 read(int port, char *buffer, qint64 maxSize) override;

    int openAddress(int port, const NetworkAddress &address) override;
    bool waitConnected(int port) override;
    bool isConnected(int port) const override;
    QString problem(int port) const override;

private:
    struct Port;
    TargetFn m_targets;
};
