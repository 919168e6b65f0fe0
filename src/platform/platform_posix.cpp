// The POSIX implementation of platform.h (Linux; the BSDs and macOS where noted).

#include "platform.h"

#ifndef _WIN32

#include <QFile>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>
#if __has_include(<sys/sysmacros.h>)
#include <sys/sysmacros.h>
#endif

// StopHandlers installs its handler for the numbers in StopSignals exactly as they stand, with no
// translation. The build must therefore stop where this system's numbers differ from the ones
// platform.h gives.
static_assert(Platform::InterruptSignal == SIGINT && Platform::HangUpSignal == SIGHUP && Platform::TerminateSignal == SIGTERM);

namespace {

QByteArray encoded(const QString &path)
{
    // encodeName gives the bytes in the local 8-bit file-name encoding that the system calls take.
    // linkText turns them back with decodeName, so a name survives the round trip.
    return QFile::encodeName(path);
}

Platform::FileKind kindOf(mode_t mode)
{
    using K = Platform::FileKind;
    if (S_ISREG(mode))
        return K::Regular;
    if (S_ISDIR(mode))
        return K::Folder;
    if (S_ISCHR(mode))
        return K::CharacterDevice;
    if (S_ISBLK(mode))
        return K::BlockDevice;
    if (S_ISFIFO(mode))
        return K::Fifo;
    if (S_ISSOCK(mode))
        return K::Socket;
    // S_ISLNK can only match a mode that came from lstat; stat has already followed the link.
    if (S_ISLNK(mode))
        return K::Link;
    return K::Other;
}

// A device opened only to look at it: never as the controlling terminal, never waiting for a line.
int openToLook(const QString &path)
{
    return ::open(encoded(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

} // namespace

QString Platform::errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::optional<Platform::FileEntry> Platform::fileEntry(const QString &path, bool followLinks, int *error)
{
    struct stat st = {};
    const QByteArray name = encoded(path);
    // errno is read straight after the failing call, before anything else can change it.
    if ((followLinks ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    FileEntry e;
    e.kind = kindOf(st.st_mode);
    e.owner = qint64(st.st_uid);
    e.size = qint64(st.st_size);
    // 07777 keeps the set-user, set-group and sticky bits with the rwx bits and drops the file
    // type; for example, a mode of 0100644 gives 0644.
    e.permissions = int(st.st_mode & 07777);
    // All three conditions must hold. The usual 01777 of /tmp sets both S_ISVTX and S_IWOTH, while
    // a plain 0777 folder has no sticky bit and does not count.
    e.stickyShared = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
    return e;
}

std::optional<QString> Platform::linkText(const QString &path)
{
    const QByteArray name = encoded(path);
    struct stat st = {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
        return std::nullopt;
    // The size a link reports is the length of its text (0 on some file systems: then a page).
    QByteArray target(qsizetype(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    // readlink writes no terminating zero and returns the number of bytes it placed. A result that
    // fills the whole buffer may have been cut short, so it counts as unreadable; the extra byte
    // in the size lets a text of exactly st_size bytes pass. A 12-byte link gets a 13-byte buffer,
    // n is 12, and the array is truncated to 12.
    const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
    if (n < 0 || n >= target.size())
        return std::nullopt;
    target.truncate(n);
    return QFile::decodeName(target);
}

qint64 Platform::effectiveUserId()
{
    return qint64(::geteuid());
}

int Platform::newFilePermissions()
{
    // The umask can only be read by setting it, so it is set to 0 and put straight back. With the
    // usual mask 022, 0666 & ~022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return int(0666 & ~mask);
}

QString Platform::setPermissions(int fileHandle, int permissions)
{
    return ::fchmod(fileHandle, mode_t(permissions)) == 0 ? QString() : errorText(errno);
}

QString Platform::syncToDisk(int fileHandle)
{
    return ::fsync(fileHandle) == 0 ? QString() : errorText(errno);
}

QString Platform::replaceFile(const QString &from, const QString &to)
{
    // rename fails with EXDEV when the two names are on different file systems, and the returned
    // text then says so.
    return ::rename(encoded(from).constData(), encoded(to).constData()) == 0 ? QString() : errorText(errno);
}

bool Platform::hardLink(const QString &from, const QString &to)
{
    return ::link(encoded(from).constData(), encoded(to).constData()) == 0;
}

bool Platform::isTerminal(Stream stream)
{
    FILE *file = stream == Stream::Input ? stdin : stream == Stream::Output ? stdout : stderr;
    return ::isatty(::fileno(file)) == 1;
}

std::optional<QByteArray> Platform::readInputLine()
{
    char *line = nullptr;
    size_t size = 0;
    // getline allocates and grows `line` itself. It returns -1 at the end of input, on an error,
    // or when a stop signal interrupts it, because the handlers are installed without SA_RESTART.
    // The buffer is freed in either case.
    const ssize_t n = ::getline(&line, &size, stdin);
    std::optional<QByteArray> out;
    if (n >= 0)
        out = QByteArray(line, qsizetype(n));
    std::free(line);
    return out;
}

std::optional<Platform::DeviceNumber> Platform::characterDevice(const QString &path)
{
    struct stat st = {};
    // stat follows links, so a link to a tty gives the device's own number. An empty path is
    // refused before any call is made.
    if (path.isEmpty() || ::stat(encoded(path).constData(), &st) != 0 || !S_ISCHR(st.st_mode))
        return std::nullopt;
    return DeviceNumber{static_cast<unsigned int>(major(st.st_rdev)), static_cast<unsigned int>(minor(st.st_rdev))};
}

std::optional<bool> Platform::opensAsTerminal(const QString &path)
{
    const int fd = openToLook(path);
    if (fd < 0)
        return std::nullopt;
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
}

Platform::DeviceHold Platform::deviceHold(const QString &path)
{
    // An open by anyone but the holder of TIOCEXCL is refused with EBUSY (not the super-user's,
    // who then reads the flag).
    const int fd = openToLook(path);
    if (fd < 0)
        return errno == EBUSY ? DeviceHold::Busy : DeviceHold::NotHeld;
    int exclusive = 0;
#ifdef TIOCGEXCL
    // When TIOCGEXCL is not defined, or the request fails, the device counts as not held
    // exclusively.
    if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0)
        exclusive = 0;
#endif
    ::close(fd);
    return exclusive ? DeviceHold::Exclusive : DeviceHold::NotHeld;
}

bool Platform::isPseudoTerminal(qintptr handle)
{
    const int fd = int(handle);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned int devMajor = major(st.st_rdev);
    // Unix98 slaves (/dev/pts/N) use majors 136 to 143; old BSD-style ptys use 2 and 3.
    if ((devMajor >= 136 && devMajor <= 143) || devMajor == 2 || devMajor == 3)
        return true;
#ifdef TIOCGPTN
    unsigned int index = 0;
    // TIOCGPTN asks a master for the number of its slave and succeeds only on a master. A slave of
    // another major, or a serial port, therefore falls through to false.
    if (::ioctl(fd, TIOCGPTN, &index) == 0) // a master (/dev/ptmx)
        return true;
#endif
    return false;
}

bool Platform::terminalHungUp(qintptr handle)
{
    // After a hang-up every terminal request on the descriptor fails with EIO, while reads just
    // return nothing.
    termios tio {};
    // errno is read only after tcgetattr has failed, which the && order ensures. A descriptor that
    // is simply not a terminal fails with ENOTTY and counts as not hung up.
    return ::tcgetattr(int(handle), &tio) == -1 && (errno == EIO || errno == ENXIO || errno == ENODEV);
}

qint64 Platform::processId()
{
    return qint64(::getpid());
}

bool Platform::processAlive(qint64 pid)
{
    // Signal 0 sends nothing and only checks. Success means the process exists and may be
    // signalled; EPERM means it exists but belongs to another user. Zero and negative values are
    // refused because kill would read them as process groups.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

QString Platform::loginName()
{
    if (const passwd *pw = ::getpwuid(::geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString();
}

void Platform::startInOwnGroup(QProcess &process)
{
    // The modifier runs in the child after fork and before exec. setpgid(0, 0) makes the child the
    // leader of a new group whose id equals its pid, which is the id endProcessGroup negates.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
}

void Platform::endProcessGroup(qint64 pid)
{
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
}

struct Platform::StopHandlers::Saved
{
    struct sigaction old[std::size(StopSignals)] = {};
};

Platform::StopHandlers::StopHandlers(Handler handler) : m_saved(std::make_unique<Saved>())
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(StopSignals); ++i)
        ::sigaction(StopSignals[i], &action, &m_saved->old[i]);
}

Platform::StopHandlers::~StopHandlers()
{
    for (std::size_t i = 0; i < std::size(StopSignals); ++i)
        ::sigaction(StopSignals[i], &m_saved->old[i], nullptr);
}

std::optional<Platform::Wake> Platform::openWake()
{
    int fds[2] = {-1, -1};
    // O_NONBLOCK lets a write from a handler return at once on a full pipe instead of blocking in
    // signal context.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::nullopt;
    return Wake{fds[0], fds[1]};
}

void Platform::closeWake(const Wake &wake)
{
    for (const std::intptr_t fd : {wake.waitEnd, wake.signalEnd}) {
        if (fd >= 0)
            ::close(int(fd));
    }
}

void Platform::signalWake(std::intptr_t signalEnd)
{
    if (signalEnd < 0)
        return;
    // write may change errno while the interrupted code is between a failing call and its reading
    // of errno, so errno is put back. A write that fails because the pipe is full leaves a byte
    // already waiting there.
    const int savedErrno = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(int(signalEnd), &byte, 1);
    errno = savedErrno;
}

bool Platform::waitWake(std::intptr_t waitEnd, int timeoutMs)
{
    pollfd fd{int(waitEnd), POLLIN, 0};
    // poll returns 0 on a time-out and a positive count when a byte waits, and both count as
    // success. An interruption by a stop signal (EINTR) also counts as success. A negative
    // timeoutMs waits without limit.
    return ::poll(&fd, 1, timeoutMs) >= 0 || errno == EINTR;
}

void Platform::sleepMs(int ms)
{
    ::usleep(useconds_t(ms) * 1000);
}

#endif
