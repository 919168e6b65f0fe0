#pragma once
// Which device a port number names.
//
// Windows: port n is COMn.
// Linux and other Unix: the per-user ports folder, <config>/kt22/ports (config = $XDG_CONFIG_HOME,
// by default ~/.config), may hold links named COM1 … COM100 to serial devices, as Wine does for its
// COM ports. Numbers that are not linked there go, in ascending order, to the serial devices that
// the system lists (USB adapters, onboard ports), sorted by device path, skipping devices that a
// link already names; so a plugged-in USB adapter shows up without any configuration.
// With KT22_ONLY_LINKED_PORTS=1 in the environment only the links count (tests use it, so that they
// never reach a serial device of the machine).

#include "portsfolder.h"

#include <QList>
#include <QString>
#include <QStringList>

class PortMap
{
public:
    static constexpr int MaxPort = PortsFolder::MaxPort;

    // <config>/kt22/ports; not created here.
    static QString portsDirectory();

    // How long one answer of the system's device list is used again, in milliseconds.
    static constexpr int SystemListLifetimeMs = 1000;

    // The device path of port `number` (1 … MaxPort), or an empty text when no device is mapped.
    // Reads the folder anew on every call, the system's device list at most once a second.
    static QString devicePath(int number);

    // Every mapped port as (number, device path), ascending by number.
    struct Entry { int number; QString device; };
    static QList<Entry> entries();

    // The number that a link name gives ("COM7" gives 7), or -1 for any other name ("com7", "COM07",
    // "COM0", "COM101").
    static int numberOfName(const QString &name);

#ifndef Q_OS_WIN
    // The rule itself, on a given ports folder and a given list of system devices. A link counts
    // when it resolves, through any chain of links outside the folder, to an existing character
    // device; links to entries of the folder itself, dangling links and loops are skipped, but their
    // numbers stay reserved (never given to a system device). A link whose text is a network
    // address ("tcp://HOST:PORT", "rtu+tcp://HOST:PORT") maps its number to that address. Device paths come back resolved (a
    // link to /dev/pts/3 gives /dev/pts/3).
    static QList<Entry> mapPorts(const QString &directory, const QStringList &systemDevices);
    // The device paths that the system lists as serial ports (kept for SystemListLifetimeMs).
    static QStringList systemDevices();
#endif
};
