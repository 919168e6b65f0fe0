/*
 * Owns each layer's open ports, mapped by number. Time-out and lost-device queries are answered
 * from this table, and closing a port destroys its entry.
 */
#include "porttablelayer.h"

PortTableLayer::~PortTableLayer() = default;

PortTableLayer::OpenPort *PortTableLayer::findPort(int port) const
{
    const auto it = m_ports.find(port);
    return it == m_ports.end() ? nullptr : it->second.get();
}

void PortTableLayer::add(int port, std::unique_ptr<OpenPort> open)
{
    // If `port` is already in the map, emplace keeps the old entry and the new one is destroyed.
    m_ports.emplace(port, std::move(open));
}

void PortTableLayer::close(int port)
{
    m_ports.erase(port);
}

qint32 PortTableLayer::writeTimeout(int port)
{
    const OpenPort *p = findPort(port);
    // A port that is not open reports 0.
    return p ? p->writeTimeout : 0;
}

void PortTableLayer::setWriteTimeout(int port, qint32 ms)
{
    // A negative time-out is stored as 0, and a port that is not open is ignored.
    if (OpenPort *p = findPort(port))
        p->writeTimeout = qMax<qint32>(0, ms);
}

bool PortTableLayer::deviceLost(int port)
{
    const OpenPort *p = findPort(port);
    return p && p->lost;
}
