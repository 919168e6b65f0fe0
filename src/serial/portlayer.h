#pragma once
// The serial layer of the window: each port goes to the layer its mapped target calls for, a
// network address to NetworkSerialLayer, a device to QtSerialLayer, chosen when it is opened.

#include "networklayer.h"
#include "qtseriallayer.h"

#include <map>

class PortLayer : public SerialLayer
{
public:
    int open(int port) override;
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

    NetworkSerialLayer &network() { return m_network; }

private:
    SerialLayer &of(int port);
    QtSerialLayer m_serial;
    NetworkSerialLayer m_network;
    std::map<int, SerialLayer *> m_owner;
};
