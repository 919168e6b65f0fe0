// termios2 from the kernel headers gives the real rate (custom rates included); it cannot be
// combined with the C library's <termios.h>, so this file uses the kernel's definitions only.
#include "ptyline.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
// The standard rate constants, which every reader of the settings understands; other rates
// are set as a custom rate.
tcflag_t rateConstant(quint32 baud)
{
    // BOTHER makes the kernel take the rate from c_ispeed and c_ospeed, so 43000 works too.
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return BOTHER;
    }
}

QString systemError(const char *what)
{
    // Must run right after the failed call, before anything else changes errno.
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}
} // namespace

PtyLine::Pair PtyLine::open()
{
    Pair pair;
    // Non-blocking master that never becomes a controlling terminal and is not inherited across
    // exec.
    pair.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (pair.master < 0) {
        pair.error = systemError("posix_openpt");
        return pair;
    }
    char name[128] = {};
    // The slave cannot be opened before unlockpt; on failure close() skips the slave, which is
    // still -1.
    if (::grantpt(pair.master) != 0 || ::unlockpt(pair.master) != 0
        || ::ptsname_r(pair.master, name, sizeof name) != 0) {
        pair.error = systemError("pseudo-terminal set-up");
        close(pair);
        return pair;
    }
    pair.slavePath = QString::fromLocal8Bit(name);
    pair.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pair.slave < 0) {
        pair.error = systemError("open slave");
        // The pair still carries slavePath, so error is what tells the caller it failed.
        close(pair);
    }
    return pair;
}

void PtyLine::close(Pair &pair)
{
    if (pair.slave >= 0)
        ::close(pair.slave);
    if (pair.master >= 0)
        ::close(pair.master);
    // Reset so a second close does nothing.
    pair.slave = pair.master = -1;
}

std::optional<PtyLine::Settings> PtyLine::read(int fd)
{
    struct termios2 tio;
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return std::nullopt;
    Settings s;
    // c_ospeed holds the numeric rate, custom ones included.
    s.baud = tio.c_ospeed;
    s.twoStopBits = (tio.c_cflag & CSTOPB) != 0;
    switch (tio.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    // CS8 and any other size read as 8.
    default: s.dataBits = 8; break;
    }
    return s;
}

bool PtyLine::configure(int fd, quint32 baud, bool twoStopBits)
{
    struct termios2 tio;
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    // Bytes pass unchanged: no CR/LF mapping, no XON/XOFF, no break or parity handling on input.
    tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | INPCK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // Clears both the output rate and the input rate field before either is set.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CBAUD | (CBAUD << IBSHIFT) | CRTSCTS);
    const tcflag_t rate = rateConstant(baud);
    tio.c_cflag |= CS8 | CREAD | CLOCAL | rate | (rate << IBSHIFT);
    if (twoStopBits)
        tio.c_cflag |= CSTOPB;
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    // A read returns once one byte is there, with no inter-byte timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}
