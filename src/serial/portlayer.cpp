/*
 * Opens each port on the layer its target calls for and records that owner in m_owner. Every later
 * call goes through of() to the owner. The network layer is made only on the first network open,
 * and close() clears a port on both layers.
 */
#include "portlayer.h"

#include "portmap.h"

int PortLayer::open(int port)
{
    return openTarget(port, PortMap::devicePath(port));
}

int PortLayer::openTarget(int port, const QString &target)
{
    // A number that is already open is refused before any layer is touched.
    if (m_owner.count(port))
        return PortTableLayer::AlreadyOpen;
    int result;
    SerialLayer *owner;
    if (NetworkAddress::hasScheme(target)) {
        const auto address = NetworkAddress::parse(target);
        if (!address)
            return PortTableLayer::NoSuchPort;
        owner = &network();
        result = m_network->openAddress(port, *address);
    } else {
        owner = &m_serial;
        result = m_serial.openDevice(port, target);
    }
    // Only a successful open is recorded. After a failure, of() falls back to m_serial for that
    // port.
    if (result == 0)
        m_owner[port] = owner;
    return result;
}

bool PortLayer::isNetwork(int port) const
{
    const auto it = m_owner.find(port);
    // This is false while no network layer exists yet, since there is nothing to compare the owner
    // with.
    return it != m_owner.end() && m_network && it->second == m_network.get();
}

ConnectionLayer &PortLayer::network()
{
    if (!m_network)
        m_network = ConnectionLayer::make();
    return *m_network;
}

bool PortLayer::isConsole(int port)
{
#ifdef Q_OS_WIN
    Q_UNUSED(port);
    return false;
#else
    // The console mark comes from the port map's entries. A number that is not mapped is not a
    // console.
    const auto all = PortMap::entries();
    for (const PortMap::Entry &entry : all) {
        if (entry.number == port)
            return entry.console;
    }
    return false;
#endif
}

void PortLayer::close(int port)
{
    // Both layers are told, whoever owns the port, before the record is dropped.
    m_serial.close(port);
    if (m_network)
        m_network->close(port);
    m_owner.erase(port);
}

SerialLayer &PortLayer::of(int port)
{
    const auto it = m_owner.find(port);
    return it == m_owner.end() ? static_cast<SerialLayer &>(m_serial) : *it->second;
}
