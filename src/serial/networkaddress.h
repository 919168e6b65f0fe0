#pragma once
// The address of a module behind a serial device server: "tcp://HOST:PORT" for a gateway that
// speaks Modbus TCP (":PORT" may be left out for 502), "rtu+tcp://HOST:PORT" for one that passes RTU
// frames unchanged.

#include <QString>
#include <optional>

struct NetworkAddress
{
    enum class Kind { ModbusTcp, RtuOverTcp };
    Kind kind = Kind::ModbusTcp;
    QString host;
    quint16 port = 0;

    // The port of a Modbus TCP server, taken when "tcp://HOST" names none.
    static constexpr quint16 ModbusTcpPort = 502;

    // Nothing unless `text` is exactly such an address (a scheme, a host, a port 1-65535, nothing
    // else); "tcp://HOST" alone means port 502.
    static std::optional<NetworkAddress> parse(const QString &text);
    // True when `text` starts with one of the two schemes (so it is meant as an address, good or not).
    static bool hasScheme(const QString &text);
    QString text() const;
};
