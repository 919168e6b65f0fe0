// The network layer as a module that a program loads when it opens a network port.
#include "networklayer.h"

extern "C" Q_DECL_EXPORT ConnectionLayer *kt22_newConnectionLayer(ConnectionLayer::TargetFn targets)
{
    return new NetworkSerialLayer(targets);
}
