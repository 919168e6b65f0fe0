/*
 * Builds the network layer with port numbers looked up through PortMap::devicePath.
 */
#include "networklayer.h"
#include "portmap.h"

std::unique_ptr<ConnectionLayer> ConnectionLayer::make()
{
    return std::make_unique<NetworkSerialLayer>(&PortMap::devicePath);
}
