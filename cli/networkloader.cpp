// kt22ctl loads Qt Network only for a network port: the network layer is a module (see
// moduleloader.h), loaded when the first network port is opened, so that a command on a serial port
// starts without it.

#include "moduleloader.h"
#include "serial/connectionlayer.h"
#include "serial/portmap.h"

#include <QSet>

namespace {

// Stands in for the network layer when its module cannot be loaded: every address is taken and
// lost at once, with the reason, so that the command reports it as a port it could not connect.
class MissingConnectionLayer : public ConnectionLayer
{
public:
    explicit MissingConnectionLayer(QString why) : m_why(std::move(why)) {}

    int open(int port) override { return m_open.contains(port) ? AlreadyOpen : NoSuchPort; }
    void close(int port) override { m_open.remove(port); }
    int ioctl(int, int, int) override { return NotOpen; }
    int flowCtrl(int, int) override { return NotOpen; }
    int setDtr(int, int) override { return NotOpen; }
    int setRts(int, int) override { return NotOpen; }
    qint32 baud(int) override { return -1; }
    qint64 write(int, const QByteArray &) override { return -1; }
    qint64 read(int, char *, qint64) override { return -1; }
    bool deviceLost(int) override { return true; }

    int openAddress(int port, const NetworkAddress &) override
    {
        if (m_open.contains(port))
            return AlreadyOpen;
        m_open.insert(port);
        return 0;
    }
    bool waitConnected(int) override { return false; }
    bool isConnected(int) const override { return false; }
    QString problem(int port) const override { return m_open.contains(port) ? m_why : QString(); }

private:
    QString m_why;
    QSet<int> m_open;
};

} // namespace

std::unique_ptr<ConnectionLayer> ConnectionLayer::make()
{
    QString why;
    const auto newLayer = reinterpret_cast<Kt22NewConnectionLayer>(
        ModuleLoader::resolve(KT22_NETWORK_MODULE, KT22_NEW_CONNECTION_LAYER, QStringLiteral("network layer"), &why));
    if (newLayer)
        return std::unique_ptr<ConnectionLayer>(newLayer(&PortMap::devicePath));
    return std::make_unique<MissingConnectionLayer>(QStringLiteral("the network layer could not be loaded (%1)").arg(why));
}
