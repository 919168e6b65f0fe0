#pragma once
// A SerialLayer that plays a script: which ports open, which setting fails, which chunks the next
// reads return. Every call is written to `calls` ("open 3", "ioctl 3 12 3", "timeout 3 512",
// "write 3 01 03", "close 3", …) so a test can check what the port object asked for and in which
// order. Reads, writes and time-outs answer only for ports that are open.

#include "codec/hextext.h"
#include "serial/seriallayer.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstring>

class ScriptedLayer : public SerialLayer
{
public:
    QSet<int> present{1};
    int ioctlResult = 0;
    int flowResult = 0;
    int dtrResult = 0;
    int rtsResult = 0;
    qint32 baudRate = 9600;
    qint64 writeResult = -2; // -2: write everything
    bool lost = false;
    QList<QByteArray> chunks; // one per read
    QStringList calls;

    QSet<int> openPorts;
    qint32 timeoutMs = 0;
    QList<qint32> timeoutDuringWrite;

    QStringList *mirror = nullptr; // gets a copy of every call, for a log that outlives the layer

    void clearCalls() { calls.clear(); }
    void log(const QString &call)
    {
        calls << call;
        if (mirror)
            *mirror << call;
    }

    int open(int port) override
    {
        log(QStringLiteral("open %1").arg(port));
        if (!present.contains(port) || openPorts.contains(port))
            return -1;
        openPorts.insert(port);
        timeoutMs = 250; // the layer's own default, before the port object sets one
        return 0;
    }
    void close(int port) override
    {
        log(QStringLiteral("close %1").arg(port));
        if (openPorts.remove(port))
            lost = false;
    }
    int ioctl(int port, int baudCode, int mode) override
    {
        log(QStringLiteral("ioctl %1 %2 %3").arg(port).arg(baudCode).arg(mode));
        return ioctlResult;
    }
    int flowCtrl(int port, int mode) override
    {
        log(QStringLiteral("flow %1 %2").arg(port).arg(mode));
        return flowResult;
    }
    int setDtr(int port, int on) override
    {
        log(QStringLiteral("dtr %1 %2").arg(port).arg(on));
        return dtrResult;
    }
    int setRts(int port, int on) override
    {
        log(QStringLiteral("rts %1 %2").arg(port).arg(on));
        return rtsResult;
    }
    qint32 baud(int port) override { return openPorts.contains(port) ? baudRate : -1; }
    qint32 writeTimeout(int port) override { return openPorts.contains(port) ? timeoutMs : 0; }
    void setWriteTimeout(int port, qint32 ms) override
    {
        log(QStringLiteral("timeout %1 %2").arg(port).arg(ms));
        if (openPorts.contains(port))
            timeoutMs = ms;
    }
    qint64 write(int port, const QByteArray &bytes) override
    {
        log(QStringLiteral("write %1 %2").arg(port).arg(GetHEXString(bytes)));
        timeoutDuringWrite << timeoutMs;
        if (!openPorts.contains(port))
            return -1;
        return writeResult == -2 ? bytes.size() : writeResult;
    }
    qint64 read(int port, char *buffer, qint64 maxSize) override
    {
        if (!openPorts.contains(port) || chunks.isEmpty())
            return 0;
        QByteArray &chunk = chunks.first();
        const qint64 n = qMin<qint64>(maxSize, chunk.size());
        std::memcpy(buffer, chunk.constData(), size_t(n));
        chunk.remove(0, n);
        if (chunk.isEmpty())
            chunks.removeFirst();
        return n;
    }
    bool deviceLost(int port) override { return openPorts.contains(port) && lost; }
};
