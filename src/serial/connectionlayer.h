#pragma once
// The serial layer of network ports ("tcp://HOST:PORT", "rtu+tcp://HOST:PORT"), as PortLayer uses
// it. Its one implementation is NetworkSerialLayer (networklayer.h), on Qt Network; make() gives it.
// A program that loads Qt Network only when a network port is opened (kt22ctl) gives make() a
// definition of its own that loads the layer then.

#include "networkaddress.h"
#include "porttablelayer.h"

#include <QString>
#include <memory>

class ConnectionLayer : public PortTableLayer
{
public:
    // The target that the port map gives a port number (a path or an address; empty: none).
    using TargetFn = QString (*)(int port);

    // Starts connecting to `address` under the number `port`.
    virtual int openAddress(int port, const NetworkAddress &address) = 0;
    // Runs the event loop until the connection of `port` stands (true) or is lost (false).
    virtual bool waitConnected(int port) = 0;
    virtual bool isConnected(int port) const = 0;
    // Why the port was lost; empty while it is not.
    virtual QString problem(int port) const = 0;

    // The layer, its port numbers looked up in the port map.
    static std::unique_ptr<ConnectionLayer> make();
};

// The entry point of a network layer loaded at run time: a new layer that looks its port numbers up
// with `targets`.
#define KT22_NEW_CONNECTION_LAYER "kt22_newConnectionLayer"
extern "C" {
using Kt22NewConnectionLayer = ConnectionLayer *(*)(ConnectionLayer::TargetFn targets);
}
