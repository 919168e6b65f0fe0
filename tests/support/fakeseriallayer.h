#pragma once
// A SerialLayer for logic tests: every port in `present` opens; writes are recorded; bytes queued with
// `feed` are returned by the next read. All settings succeed unless told otherwise.

#include "serial/seriallayer.h"

#include <QByteArray>
#include <QList>
#include <QSet>

class FakeSerialLayer : public SerialLayer
{
public:
    QSet<int> present{1};
    QList<QByteArray> written;
    QByteArray incoming;
    int ioctlResult = 0;
    bool failWrites = false;
    qint32 baudRate = 9600;
    qint32 timeoutMs = 100;
    int openPort = 0;

    void feed(const QByteArray &bytes) { incoming.append(bytes); }

    int open(int port) override
    {
        if (!present.contains(port))
            return -1;
        openPort = port;
        return 0;
    }
    void close(int port) override
    {
        if (port == openPort)
            openPort = 0;
    }
    int ioctl(int, int, int) override { return ioctlResult; }
    int flowCtrl(int, int) override { return 0; }
    int setDtr(int, int) override { return 0; }
    int setRts(int, int) override { return 0; }
    qint32 baud(int) override { return baudRate; }
    qint32 writeTimeout(int) override { return timeoutMs; }
    void setWriteTimeout(int, qint32 ms) override { timeoutMs = ms; }
    qint64 write(int port, const QByteArray &bytes) override
    {
        if (failWrites || port != openPort)
            return -1;
        written.append(bytes);
        return bytes.size();
    }
    qint64 read(int port, char *buffer, qint64 maxSize) override
    {
        if (port != openPort || incoming.isEmpty())
            return 0;
        const qint64 n = qMin<qint64>(maxSize, incoming.size());
        memcpy(buffer, incoming.constData(), size_t(n));
        incoming.remove(0, n);
        return n;
    }
};
