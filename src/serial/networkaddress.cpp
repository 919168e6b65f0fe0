#include "networkaddress.h"

#include <QUrl>

namespace {
const QLatin1String TcpScheme("tcp://");
const QLatin1String RtuTcpScheme("rtu+tcp://");
} // namespace

bool NetworkAddress::hasScheme(const QString &text)
{
    return text.startsWith(TcpScheme) || text.startsWith(RtuTcpScheme);
}

std::optional<NetworkAddress> NetworkAddress::parse(const QString &text)
{
    if (!hasScheme(text))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    const Kind kind = text.startsWith(TcpScheme) ? Kind::ModbusTcp : Kind::RtuOverTcp;
    // Modbus TCP has its registered port; RTU over TCP has none, so its port is always written.
    // "tcp://HOST:" (a colon and no number) is a typing slip, not the default.
    int port = url.port();
    if (port == -1 && kind == Kind::ModbusTcp && !text.endsWith(QLatin1Char(':')))
        port = ModbusTcpPort;
    if (!url.isValid() || url.host().isEmpty() || port < 1 || !url.userInfo().isEmpty()
        || !url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    NetworkAddress a;
    a.kind = kind;
    a.host = url.host();
    a.port = quint16(port);
    return a;
}

QString NetworkAddress::text() const
{
    const QString host = this->host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(this->host) : this->host;
    return QStringLiteral("%1%2:%3").arg(kind == Kind::ModbusTcp ? TcpScheme : RtuTcpScheme, host).arg(port);
}
