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
    if (!url.isValid() || url.host().isEmpty() || url.port() < 1 || !url.userInfo().isEmpty()
        || !url.path().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    NetworkAddress a;
    a.kind = text.startsWith(TcpScheme) ? Kind::ModbusTcp : Kind::RtuOverTcp;
    a.host = url.host();
    a.port = quint16(url.port());
    return a;
}

QString NetworkAddress::text() const
{
    const QString host = this->host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(this->host) : this->host;
    return QStringLiteral("%1%2:%3").arg(kind == Kind::ModbusTcp ? TcpScheme : RtuTcpScheme, host).arg(port);
}
