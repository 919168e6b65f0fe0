// The Win32 implementation of platform.h. Windows has no device numbers, no owners' uids by number,
// no process groups that can be ended at once and no signals but the console's control events;
// the functions say so, and their callers take the safe way.

#include "platform.h"

#ifdef _WIN32

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <iterator>
#include <string>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>

namespace {

std::wstring native(const QString &path)
{
    // The wide string with backslashes goes to the Win32 ...W functions.
    return QDir::toNativeSeparators(path).toStdWString();
}

HANDLE osHandle(int fileHandle)
{
    // _get_osfhandle maps the C runtime's descriptor to the Win32 handle behind it, which
    // FlushFileBuffers needs.
    return reinterpret_cast<HANDLE>(_get_osfhandle(fileHandle));
}

} // namespace

QString Platform::errorText(int error)
{
    wchar_t *text = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, which it returns through
    // the cast pointer. The count leaves out the terminating zero; trimmed removes the line break
    // that ends the message.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, DWORD(error), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    // When the system has no text for the number, n is 0 and the number itself is shown instead.
    const QString out = n ? QString::fromWCharArray(text, int(n)).trimmed() : QStringLiteral("error %1").arg(error);
    LocalFree(text);
    return out;
}

std::optional<Platform::FileEntry> Platform::fileEntry(const QString &path, bool followLinks, int *error)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(native(path).c_str(), GetFileExInfoStandard, &data)) {
        if (error)
            *error = int(GetLastError());
        return std::nullopt;
    }
    FileEntry e;
    // A reparse point counts as a link only when links are not followed; otherwise its folder
    // attribute decides between Folder and Regular. No other kind is ever reported.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && !followLinks)
        e.kind = FileKind::Link;
    else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        e.kind = FileKind::Folder;
    else
        e.kind = FileKind::Regular;
    if (e.kind == FileKind::Link)
        e.size = QFileInfo(path).symLinkTarget().size();
    else
        e.size = (qint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // Only the read-only attribute becomes bits: 0444 when it is set, 0666 otherwise. owner stays
    // -1 and stickyShared stays false.
    e.permissions = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    return e;
}

std::optional<QString> Platform::linkText(const QString &path)
{
    const QString target = QFileInfo(path).symLinkTarget();
    if (target.isEmpty())
        return std::nullopt;
    return QDir::fromNativeSeparators(target);
}

qint64 Platform::effectiveUserId()
{
    return -1;
}

int Platform::newFilePermissions()
{
    return 0666;
}

QString Platform::setPermissions(int fileHandle, int permissions)
{
    // Only "read-only" exists; a file written here stays writable.
    Q_UNUSED(fileHandle)
    Q_UNUSED(permissions)
    return QString();
}

QString Platform::syncToDisk(int fileHandle)
{
    return FlushFileBuffers(osHandle(fileHandle)) ? QString() : errorText(int(GetLastError()));
}

QString Platform::replaceFile(const QString &from, const QString &to)
{
    // MOVEFILE_REPLACE_EXISTING lets an existing `to` be replaced, and MOVEFILE_WRITE_THROUGH
    // returns only once the move has reached the disk.
    return MoveFileExW(native(from).c_str(), native(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? QString()
               : errorText(int(GetLastError()));
}

bool Platform::hardLink(const QString &from, const QString &to)
{
    // CreateHardLinkW takes the new name first and the existing file second, the reverse of this
    // function's arguments.
    return CreateHardLinkW(native(to).c_str(), native(from).c_str(), nullptr) != 0;
}

bool Platform::isTerminal(Stream stream)
{
    FILE *file = stream == Stream::Input ? stdin : stream == Stream::Output ? stdout : stderr;
    // _isatty is nonzero for any character device, so output redirected to a device such as NUL
    // also counts as a terminal.
    return _isatty(_fileno(file)) != 0;
}

std::optional<QByteArray> Platform::readInputLine()
{
    QByteArray line;
    char buffer[1024];
    // fgets stops after a newline or when the buffer is full, so a long line is joined from
    // several pieces until one ends with '\n'. At the end of input, a last line without a newline
    // is still returned.
    while (std::fgets(buffer, int(sizeof buffer), stdin)) {
        line += buffer;
        if (line.endsWith('\n'))
            return line;
    }
    if (line.isEmpty())
        return std::nullopt;
    return line;
}

std::optional<Platform::DeviceNumber> Platform::characterDevice(const QString &path)
{
    Q_UNUSED(path)
    return std::nullopt;
}

std::optional<bool> Platform::opensAsTerminal(const QString &path)
{
    Q_UNUSED(path)
    return std::nullopt;
}

Platform::DeviceHold Platform::deviceHold(const QString &path)
{
    // A COM port is opened by one program at a time; a second open fails with "access denied".
    const HANDLE h = CreateFileW(native(QStringLiteral("\\\\.\\") + path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_ACCESS_DENIED ? DeviceHold::Busy : DeviceHold::NotHeld;
    CloseHandle(h);
    return DeviceHold::NotHeld;
}

bool Platform::isPseudoTerminal(qintptr handle)
{
    Q_UNUSED(handle)
    return false;
}

bool Platform::terminalHungUp(qintptr handle)
{
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    // An adapter pulled out: every request on the handle fails until it is closed.
    if (GetCommState(reinterpret_cast<HANDLE>(handle), &dcb))
        return false;
    const DWORD error = GetLastError();
    // Only these three errors count as a hang-up. Any other failure, such as a handle that is not
    // a port, gives false.
    return error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_DEVICE_REMOVED;
}

qint64 Platform::processId()
{
    return qint64(GetCurrentProcessId());
}

bool Platform::processAlive(qint64 pid)
{
    const HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!h)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // A process that has ended can still be opened while a handle to it lives, so its exit code
    // decides: STILL_ACTIVE means it is running.
    const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return running;
}

QString Platform::loginName()
{
    wchar_t name[257];
    DWORD size = DWORD(std::size(name));
    // On success, `size` counts the terminating zero, hence the minus one.
    return GetUserNameW(name, &size) ? QString::fromWCharArray(name, int(size) - 1) : QString();
}

void Platform::startInOwnGroup(QProcess &process)
{
    // A group of its own keeps the console's Ctrl-C from the command; ending it with all it started
    // would take a job object, which QProcess does not give.
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        args->flags |= CREATE_NEW_PROCESS_GROUP;
    });
}

void Platform::endProcessGroup(qint64 pid)
{
    Q_UNUSED(pid)
}

namespace {

// One handler slot for the whole process, shared by the console callback and every StopHandlers
// object. It is atomic because the system calls the callback on a thread of its own.
std::atomic<Platform::StopHandlers::Handler> consoleHandler{nullptr};

BOOL WINAPI onConsoleEvent(DWORD event)
{
    const auto handler = consoleHandler.load();
    // Returning FALSE passes the event on to the next handler in the chain.
    if (!handler)
        return FALSE;
    // The console's events become the three POSIX numbers: Ctrl-C the interrupt, Ctrl-Break and
    // shutdown the terminate request, closing the console and logging off the hang-up.
    switch (event) {
    case CTRL_C_EVENT:
        handler(Platform::InterruptSignal);
        return TRUE;
    case CTRL_BREAK_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        handler(Platform::TerminateSignal);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
        handler(Platform::HangUpSignal);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

struct Platform::StopHandlers::Saved
{
    Handler old = nullptr;
};

Platform::StopHandlers::StopHandlers(Handler handler) : m_saved(std::make_unique<Saved>())
{
    // exchange stores the new handler and returns the previous one. The callback is registered
    // only when no handler was there, so nested objects share a single registration.
    m_saved->old = consoleHandler.exchange(handler);
    if (!m_saved->old)
        SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

Platform::StopHandlers::~StopHandlers()
{
    consoleHandler.store(m_saved->old);
    // The registration is removed only when no handler was there before this object.
    if (!m_saved->old)
        SetConsoleCtrlHandler(onConsoleEvent, FALSE);
}

std::optional<Platform::Wake> Platform::openWake()
{
    // An auto-reset event that starts unset: each wait that it ends resets it again.
    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        return std::nullopt;
    const auto value = reinterpret_cast<std::intptr_t>(event);
    return Wake{value, value};
}

void Platform::closeWake(const Wake &wake)
{
    // Both ends hold the same handle, so it is closed only once.
    if (wake.waitEnd != -1)
        CloseHandle(reinterpret_cast<HANDLE>(wake.waitEnd));
}

void Platform::signalWake(std::intptr_t signalEnd)
{
    if (signalEnd != -1)
        SetEvent(reinterpret_cast<HANDLE>(signalEnd));
}

bool Platform::waitWake(std::intptr_t waitEnd, int timeoutMs)
{
    // A negative time-out waits without limit. A time-out and a signalled event both count as
    // success; only WAIT_FAILED gives false.
    return WaitForSingleObject(reinterpret_cast<HANDLE>(waitEnd), timeoutMs < 0 ? INFINITE : DWORD(timeoutMs)) != WAIT_FAILED;
}

void Platform::sleepMs(int ms)
{
    Sleep(DWORD(ms));
}

#endif
