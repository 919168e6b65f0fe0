#pragma once
// The pseudo-terminal under the simulator and the line settings on it.
//
// The speed and the stop bits that the peer sets on its end (the slave side) are visible on the
// master side, custom rates such as 43000 and 56000 included, so the simulator can refuse to
// understand a master that talks at the wrong rate. Parity is not visible: a pseudo-terminal drops
// the parity-enable flag whatever the peer asks for.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace PtyLine {

struct Pair
{
    int master = -1; // non-blocking
    int slave = -1;  // held open so that the terminal survives the peer closing and reopening it
    QString slavePath;
    QString error;   // set when the pair could not be made
};

// A new pseudo-terminal pair.
Pair open();
// Closes both ends (fds of -1 are skipped).
void close(Pair &pair);

struct Settings
{
    quint32 baud = 0;
    bool twoStopBits = false;
    int dataBits = 8;
};

// The line settings of the terminal behind `fd` (either end), or nothing when they cannot be read.
std::optional<Settings> read(int fd);

// Raw mode (no echo, no line editing, no translation), 8 data bits, no parity, the given speed and
// stop bits. Returns false when the terminal refused.
bool configure(int fd, quint32 baud, bool twoStopBits);

} // namespace PtyLine
