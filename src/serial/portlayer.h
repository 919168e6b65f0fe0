#pragma once
// The one way a port is opened, for the window and kt22ctl alike: each port goes to the layer its
// target calls for, a network address to the network layer (connectionlayer.h, made when the first
// network port is opened), a device path to QtSerialLayer, chosen when it is opened. open(n) takes
// the target that the port map gives number n; openTarget() one given directly (a path or an
// address from a command line).

#include "connectionlayer.h"
#include "qtseriallayer.h"

#include <map>
#include <memory>

class PortLayer : public SerialLayer
{
public:
    int open(int port) override;
    // Opens `target` under the number `port`: a network address (whole, or NoSuchPort) or a device
    // path. Results as QtSerialLayer::openDevice and NetworkSerialLayer::openAddress give them.
    int openTarget(int port, const QString &target);
    void close(int port) override;
    int ioctl(int port, int baudCode, int mode) override { return of(port).ioctl(port, baudCode, mode); }
    int flowCtrl(int port, int mode) override { return of(port).flowCtrl(port, mode); }
    int setDtr(int port, int on) override { return of(port).setDtr(port, on); }
    int setRts(int port, int on) override { return of(port).setRts(port, on); }
    qint32 baud(int port) override { return of(port).baud(port); }
    qint32 writeTimeout(int port) override { return of(port).writeTimeout(port); }
    void setWriteTimeout(int port, qint32 ms) override { of(port).setWriteTimeout(port, ms); }
    qint64 write(int port, const QByteArray &bytes) override { return of(port).write(port, bytes); }
    qint64 read(int port, char *buffer, qint64 maxSize) override { return of(port).read(port, buffer, maxSize); }
    bool deviceLost(int port) override { return of(port).deviceLost(port); }
    bool isConsole(int port) override;

    ConnectionLayer &network();
    // True when the open `port` is a network port.
    bool isNetwork(int port) const;

private:
    SerialLayer &of(int port);
    QtSerialLayer m_serial;
    std::unique_ptr<ConnectionLayer> m_network;
    std::map<int, SerialLayer *> m_owner;
};
