#pragma once
// The one fake SerialLayer of the tests. It plays a script: which ports open (`present`), which
// setting fails, which bytes the next reads return. Every call is written to `calls` ("open 3",
// "ioctl 3 12 3", "timeout 3 512", "write 3 01 03", "close 3", …) so that a test can check what the
// port object asked for and in which order; every complete write is also kept in `written`.
// Reads, writes, the rate and the time-out answer only for ports that are open.
//
// Input: `chunks` holds one entry per read (a read returns at most the rest of the first chunk);
// `feed` adds bytes to the last chunk, so that bytes fed one after another come back in one read.

#include "codec/hextext.h"
#include "serial/seriallayer.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstring>

class FakeSerialLayer : public SerialLayer
{
public:
    QSet<int> present{1};
    int ioctlResult = 0;
    int flowResult = 0;
    int dtrResult = 0;
    int rtsResult = 0;
    qint32 baudRate = 9600;
    qint64 writeResult = -2; // -2: write everything
    bool failWrites = false; // every write fails (-1)
    bool lost = false;       // an open port reports its device as lost
    QList<QByteArray> chunks; // one per read
    QList<QByteArray> written; // every write that succeeded, as written
    QStringList calls;

    QSet<int> consoles; // ports that name a system console
    bool isConsole(int port) override { return consoles.contains(port); }

    QSet<int> openPorts;
    int openPort = 0; // the port opened last while it stays open, else 0
    qint32 timeoutMs = 0;
    QList<qint32> timeoutDuringWrite;

    QStringList *mirror = nullptr; // gets a copy of every call, for a log that outlives the layer

    void feed(const QByteArray &bytes)
    {
        if (chunks.isEmpty())
            chunks.append(bytes);
        else
            chunks.last().append(bytes);
    }
    bool inputPending() const { return !chunks.isEmpty(); }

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
        openPort = port;
        timeoutMs = 250; // the layer's own default, before the port object sets one
        return 0;
    }
    void close(int port) override
    {
        log(QStringLiteral("close %1").arg(port));
        if (openPorts.remove(port))
            lost = false;
        if (port == openPort)
            openPort = 0;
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
        if (failWrites || !openPorts.contains(port))
            return -1;
        const qint64 n = writeResult == -2 ? bytes.size() : writeResult;
        if (n == bytes.size())
            written.append(bytes);
        return n;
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
