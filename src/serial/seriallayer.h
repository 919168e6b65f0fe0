#pragma once
// The serial-port operations that the port object relies on, by port number. Results follow the
// classic serial-library convention: 0 is success, anything else a failure.
// QtSerialLayer is the real implementation; tests may hand cComm a scripted one.

#include <QByteArray>
#include <QtGlobal>

class SerialLayer
{
public:
    virtual ~SerialLayer() = default;

    virtual int open(int port) = 0;                        // 0: opened
    virtual void close(int port) = 0;                      // also for ports that did not open
    virtual int ioctl(int port, int baudCode, int mode) = 0; // speed code and line mode; 0: success
    virtual int flowCtrl(int port, int mode) = 0;          // 0 = none; 0: success
    virtual int setDtr(int port, int on) = 0;              // 0: success
    virtual int setRts(int port, int on) = 0;              // 0: success
    virtual qint32 baud(int port) = 0;                     // present speed in bit/s, > 0 (<= 0: not open)
    virtual qint32 writeTimeout(int port) = 0;             // total write time-out in ms
    virtual void setWriteTimeout(int port, qint32 ms) = 0;
    virtual qint64 write(int port, const QByteArray &bytes) = 0; // bytes written, < 0 on failure
    virtual qint64 read(int port, char *buffer, qint64 maxSize) = 0; // returns at once; <= 0: nothing
    // True when the device of an open port has gone away (USB adapter pulled, the other side of a
    // pseudo-terminal closed); stays true until close(port).
    virtual bool deviceLost(int port) { Q_UNUSED(port); return false; }
    // True when the port names a system console (through a link of the ports folder): it is
    // opened only when the user asks for that port, never to list or to probe it.
    virtual bool isConsole(int port) { Q_UNUSED(port); return false; }
};
