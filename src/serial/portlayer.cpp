#include "portlayer.h"

#include "portmap.h"

int PortLayer::open(int port)
{
    if (m_owner.count(port))
        return QtSerialLayer::AlreadyOpen;
    const QString target = PortMap::devicePath(port);
    int result;
    SerialLayer *owner;
    if (const auto address = NetworkAddress::parse(target)) {
        owner = &m_network;
        result = m_network.openAddress(port, *address);
    } else {
        owner = &m_serial;
        result = m_serial.openDevice(port, target);
    }
    if (result == 0)
        m_owner[port] = owner;
    return result;
}

bool PortLayer::isConsole(int port)
{
#ifdef Q_OS_WIN
    Q_UNUSED(port);
    return false;
#else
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
    m_serial.close(port);
    m_network.close(port);
    m_owner.erase(port);
}

SerialLayer &PortLayer::of(int port)
{
    const auto it = m_owner.find(port);
    return it == m_owner.end() ? static_cast<SerialLayer &>(m_serial) : *it->second;
}
