#pragma once
// Which device a port number names.
//
// Windows: port n is COMn.
// Linux and other Unix: the per-user ports folder, <config>/kt22/ports (config = $XDG_CONFIG_HOME,
// by default ~/.config), may hold links named COM1 … COM100 (PortName's rule) to serial devices, as Wine does for its
// COM ports. Numbers that are not linked there go, in ascending order, to the serial devices that
// the system lists (USB adapters, onboard ports), sorted by device path, skipping devices that a
// link already names; so a plugged-in USB adapter shows up without any configuration.
// With KT22_ONLY_LINKED_PORTS=1 in the environment only the links count (tests use it, so that they
// never reach a serial device of the machine).
//
// Only lines that may be the user's get a number from the system's list: the system's consoles (the
// kernel's console list in /sys/class/tty/console/active and /proc/consoles), the virtual consoles
// (/dev/ttyN, /dev/tty, /dev/console) and the devices of the ExcludePorts setting are left out. A
// link in the ports folder names its device whatever it is (the user asked for it); a link to a
// console is marked, so that it is opened only when the user asks for that port and never probed.
// A port that another program holds (a lock file with a live owner, or a terminal held exclusively)
// is busy: it is never opened (busyReason()).

#include "settings/portsfolder.h"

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

    // Every mapped port as (number, device path), ascending by number. `console`: the link names a
    // system console or a virtual console.
    struct Entry { int number; QString device; bool console = false; };
    static QList<Entry> entries();

    // Whether `device` matches one of `patterns`: device paths, with the shell wildcards * ? [ ];
    // a pattern that is a port name (PortName: "COM7") matches `number` 7.
    static bool matchesAny(const QString &device, int number, const QStringList &patterns);

    // Whether `path` names a character device (links followed). Nothing else is ever opened as a
    // serial port: not a file, a folder or a pipe that a path may name.
    static bool isCharacterDevice(const QString &path);
    // Whether `path` names a terminal line (a serial port, a USB adapter, a pseudo-terminal), asked
    // before anything opens it as a port: the null device or the random-number device is a
    // character device but no serial port. The system's device list says it for most devices; one
    // it does not list (a pseudo-terminal) is asked directly, opened without becoming the
    // controlling terminal and without waiting for a modem line, and closed at once. A device that
    // cannot be opened to ask counts as a line (the open that follows says why it failed).
    static bool isTerminalLine(const QString &path);

#ifndef Q_OS_WIN
    // The files that say which terminals are the system's consoles and where lock files are kept.
    // Tests point them at files of their own.
    struct SystemFiles
    {
        QString activeConsoles; // /sys/class/tty/console/active
        QString consoles;       // /proc/consoles
        QString deviceDir = QStringLiteral("/dev");
        // Where serial programs keep their lock files (LCK..<device name>).
        QStringList lockDirs;

        // The system's own files. With KT22_SYSTEM_ROOT set in the environment (tests set it) the
        // console lists and lock folders are read below that folder instead of /.
        static SystemFiles standard();
    };

    // The device paths of the system's consoles, as the two console lists name them.
    static QStringList consoleDevices(const SystemFiles &files = SystemFiles::standard());
    // /dev/ttyN, /dev/tty0, /dev/tty, /dev/console (by name, or by device number when it exists).
    static bool isVirtualConsole(const QString &device);
    // A virtual console or one of `consoles`.
    static bool isConsole(const QString &device, const QStringList &consoles);
    static bool isConsole(const QString &device);

    // Why `device` is busy (held by another program), or an empty text when it is free. Looks for a
    // lock file with a live owner, then opens the device without blocking and without becoming its
    // controlling terminal, to see whether it is held exclusively (an open refused with EBUSY, or
    // the exclusive flag set); the device is closed again at once and nothing is changed on it.
    static QString busyReason(const QString &device, const SystemFiles &files = SystemFiles::standard());

    // The ExcludePorts setting: devices that never get a number from the system's list.
    static QStringList excludedSetting();

    // The rule itself, on a given ports folder and a given list of system devices. A link counts
    // when it resolves, through any chain of links outside the folder, to an existing character
    // device; links to entries of the folder itself, dangling links and loops are skipped, but their
    // numbers stay reserved (never given to a system device). A link whose text is a network
    // address ("tcp://HOST:PORT", "rtu+tcp://HOST:PORT") maps its number to that address. Device paths come back resolved (a
    // link to /dev/pts/3 gives /dev/pts/3).
    // System devices that are consoles (`consoles`, or virtual consoles) or match `leftOut` get no
    // number; links to consoles are kept, marked.
    static QList<Entry> mapPorts(const QString &directory, const QStringList &systemDevices,
                                 const QStringList &consoles = {}, const QStringList &leftOut = {});
    // The device paths that the system lists as serial ports (kept for SystemListLifetimeMs).
    static QStringList systemDevices();
#endif
};
