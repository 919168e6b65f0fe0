#pragma once
// What the serial layers on Qt (QtSerialLayer on a device, NetworkSerialLayer on a connection)
// share: the table of open ports by number, their failure codes, the bound on bytes waiting unread
// and the write time-out of each port.

#include "seriallayer.h"

#include <map>
#include <memory>

class PortTableLayer : public SerialLayer
{
public:
    // Result codes of failures (success is 0).
    enum Failure { NoSuchPort = -1, NotOpen = -2, AlreadyOpen = -3, OpenRefused = -4,
                   BadArgument = -5, SettingRefused = -6, Busy = -7, NotASerialDevice = -8 };

    // Total write time-out of a port that has just been opened, in milliseconds.
    static constexpr qint32 DefaultWriteTimeoutMs = 500;
    // Most bytes an open port holds received and not yet read. The owner reads 1024 bytes per 50 ms
    // poll; a line that sends faster than that for long (a babbling device, a flood) would otherwise
    // pile up without bound. 8 KiB is more than the fastest rate brings in one poll interval and far
    // more than the longest Modbus frame (256 bytes); beyond it the oldest bytes are thrown away.
    static constexpr qint64 MaxPendingBytes = 8192;

    ~PortTableLayer() override;

    void close(int port) override;
    qint32 writeTimeout(int port) override;
    void setWriteTimeout(int port, qint32 ms) override;
    bool deviceLost(int port) override;

protected:
    // One open port; each layer keeps its own kind.
    struct OpenPort
    {
        virtual ~OpenPort() = default;
        bool lost = false;
        qint32 writeTimeout = DefaultWriteTimeoutMs;
    };

    OpenPort *findPort(int port) const;
    template <class P> P *find(int port) const { return static_cast<P *>(findPort(port)); }
    // Takes `open` under the number `port` (which is not in the table).
    void add(int port, std::unique_ptr<OpenPort> open);

private:
    std::map<int, std::unique_ptr<OpenPort>> m_ports;
};
