#pragma once
// The operating system's own calls, in one place: files and their kinds, terminals and device
// numbers, processes and their groups, the signals that ask a run to stop. Every other source of
// the tree goes through these functions and includes no system header; platform_posix.cpp holds
// the POSIX (Linux) implementation, platform_windows.cpp the Win32 one. QtCore only.
//
// Where an answer does not exist on a system (a device number, an owner's uid, a process group on
// Windows), the function says "nothing" and its callers take the safe way, as noted below.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class QProcess;

namespace Platform {

// ---- Errors

// The system's text for an error number (errno, or GetLastError on Windows).
QString errorText(int error);

// ---- Files

enum class FileKind { Regular, Folder, CharacterDevice, BlockDevice, Fifo, Socket, Link, Other };

struct FileEntry
{
    FileKind kind = FileKind::Other;
    qint64 owner = -1;        // the owner's user id; -1 where the system has none
    qint64 size = 0;          // of a link: the length of its text
    int permissions = 0;      // the permission bits (07777)
    bool stickyShared = false; // a folder that everyone may write to, with the sticky bit (/tmp)
};

// What is at `path`: the link itself when `followLinks` is false. Nothing when nothing is there or
// it cannot be looked at (the error number in *error).
std::optional<FileEntry> fileEntry(const QString &path, bool followLinks, int *error = nullptr);

// The text of the link at `path` exactly as written; nothing when it cannot be read.
std::optional<QString> linkText(const QString &path);

// The effective user id of this program; -1 where the system has none.
qint64 effectiveUserId();

// The permission bits a new file gets (0666 without the umask).
int newFilePermissions();

// Sets the permission bits of an open file; an empty text, or the reason it failed.
QString setPermissions(int fileHandle, int permissions);

// Puts an open file's bytes on the disk; an empty text, or the reason it failed.
QString syncToDisk(int fileHandle);

// Gives `to` the file named `from` in one step, replacing whatever `to` names then (a link there
// is replaced, never followed); an empty text, or the reason it failed.
QString replaceFile(const QString &from, const QString &to);

// A second name `to` for the file `from`; false where the file system has no such names.
bool hardLink(const QString &from, const QString &to);

// ---- Terminals, standard streams and devices

enum class Stream { Input, Output, Error };

// Whether the stream is a terminal that someone types at or reads.
bool isTerminal(Stream stream);

// One line of the standard input, its line end included; nothing at its end, on an error, or when
// a stop signal ended the wait (the handlers below are installed without restart).
std::optional<QByteArray> readInputLine();

struct DeviceNumber
{
    unsigned int major = 0;
    unsigned int minor = 0;
};

// The device number of the character device that `path` names (links followed); nothing for any
// other file and on a system without device numbers.
std::optional<DeviceNumber> characterDevice(const QString &path);

// Whether the device at `path` answers as a terminal; nothing when it cannot be opened to ask.
std::optional<bool> opensAsTerminal(const QString &path);

enum class DeviceHold {
    NotHeld,   // opened and let go again, or not to be opened for another reason
    Busy,      // the open was refused as busy
    Exclusive, // opened, but another program holds it in exclusive mode
};
DeviceHold deviceHold(const QString &path);

// Whether the open port behind `handle` (QSerialPort::handle()) is a pseudo-terminal.
bool isPseudoTerminal(qintptr handle);

// Whether the terminal behind `handle` hung up (its device gone, or the master side closed).
bool terminalHungUp(qintptr handle);

// ---- Processes

qint64 processId();

// Whether a process with this id runs (also one of another user's).
bool processAlive(qint64 pid);

// The login name of this program's user; empty when the system has none.
QString loginName();

// The process that `process` starts gets a group of its own, so that endProcessGroup ends it with
// everything it started (and the terminal's Ctrl-C reaches only this program). Call before start().
void startInOwnGroup(QProcess &process);

// Ends the group that the process `pid` leads (see startInOwnGroup) at once. Where the system has
// no such groups (Windows), nothing: QProcess::kill() still ends the process itself.
void endProcessGroup(qint64 pid);

// ---- Signals that ask a run to stop

// Ctrl-C, a hang-up of the terminal, a request to terminate: their numbers are the same on every
// system (the exit code is 128 + the number).
inline constexpr int InterruptSignal = 2;
inline constexpr int HangUpSignal = 1;
inline constexpr int TerminateSignal = 15;
inline constexpr int StopSignals[] = {InterruptSignal, TerminateSignal, HangUpSignal};

// The handler of the stop signals while this object lives; the ones before are put back after.
// The handler runs in signal context: it may only store to lock-free atomics and call
// signalWake(). A blocking system call that it interrupts is not restarted.
class StopHandlers
{
public:
    using Handler = void (*)(int signalNumber);
    explicit StopHandlers(Handler handler);
    ~StopHandlers();
    StopHandlers(const StopHandlers &) = delete;
    StopHandlers &operator=(const StopHandlers &) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

// A wake-up that a stop handler gives and a wait takes: a pipe on POSIX, an event on Windows.
struct Wake
{
    std::intptr_t waitEnd = -1;
    std::intptr_t signalEnd = -1;
};
std::optional<Wake> openWake();
void closeWake(const Wake &wake);
// Async-signal-safe; errno as it was.
void signalWake(std::intptr_t signalEnd);
// Waits up to `timeoutMs` for the wake; false on an error other than an interruption.
bool waitWake(std::intptr_t waitEnd, int timeoutMs);

void sleepMs(int ms);

} // namespace Platform
