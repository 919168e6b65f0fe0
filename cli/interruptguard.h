#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP end a run between two steps, whatever the command: what the
// run changed on the module is put back, what was done so far is reported and kept, the port is
// closed and its lock removed, and kt22ctl exits with 128 + the signal's number (130, 143, 129).
//
// One flag for the whole program, holding the first signal that came: a run inside another (the
// loop check of 'line', a command on each station of a list) sees the same signal as the one around
// it, and only the outermost guard clears the flag when it begins (kt22ctl keeps one guard around
// the whole command, so that no signal finds the default action, which would end the program with
// the port held). A guard may keep a pipe that the handler writes a byte to: a wait on it
// (waitUntil, or a QSocketNotifier on wakeDescriptor) ends at once, without wake-ups of its own.
// Signals are not restarted, so a blocking read from the terminal ends too.

#include <QDeadlineTimer>
#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <unistd.h>

namespace InterruptState {
inline volatile std::sig_atomic_t flag = 0; // the first signal's number; 0: none
inline volatile std::sig_atomic_t wakeWriteEnd = -1;
inline int depth = 0;
inline constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe: a store and a write(), with errno as it was.
inline void onInterrupt(int number)
{
    const int savedErrno = errno;
    if (flag == 0)
        flag = number;
    if (const int fd = wakeWriteEnd; fd >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}
} // namespace InterruptState

class InterruptGuard
{
public:
    struct Options
    {
        bool wakePipe = false; // the handler wakes waitUntil / a notifier on wakeDescriptor()
    };

    InterruptGuard() : InterruptGuard(Options{}) {}
    explicit InterruptGuard(Options options) : m_wake(options.wakePipe)
    {
        if (InterruptState::depth++ == 0)
            InterruptState::flag = 0;
        if (m_wake) {
            if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
                m_pipe[0] = m_pipe[1] = -1;
            m_oldWake = InterruptState::wakeWriteEnd;
            InterruptState::wakeWriteEnd = m_pipe[1];
        }
        struct sigaction action = {};
        action.sa_handler = InterruptState::onInterrupt;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(InterruptState::Signals); ++i)
            ::sigaction(InterruptState::Signals[i], &action, &m_old[i]);
    }

    ~InterruptGuard()
    {
        for (std::size_t i = 0; i < std::size(InterruptState::Signals); ++i)
            ::sigaction(InterruptState::Signals[i], &m_old[i], nullptr);
        if (m_wake) {
            InterruptState::wakeWriteEnd = m_oldWake;
            for (int fd : m_pipe) {
                if (fd >= 0)
                    ::close(fd);
            }
        }
        --InterruptState::depth;
    }

    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

    // The read end of the wake pipe (-1 without one): readable once a stop was asked for.
    int wakeDescriptor() const { return m_pipe[0]; }

    // Waits until `deadline` or a stop; true when a stop was asked for. Without a pipe it looks in
    // short steps.
    bool waitUntil(const QDeadlineTimer &deadline) const
    {
        while (!InterruptState::flag) {
            const qint64 left = deadline.remainingTime();
            if (left == 0)
                break;
            if (m_pipe[0] < 0) {
                ::usleep(useconds_t(left < 0 ? 10000 : qMin<qint64>(left, 10) * 1000));
                continue;
            }
            pollfd fd{m_pipe[0], POLLIN, 0};
            const int n = ::poll(&fd, 1, int(left < 0 ? 60000 : qMin<qint64>(left, 60000)));
            if (n < 0 && errno != EINTR)
                break;
        }
        return InterruptState::flag != 0;
    }

private:
    bool m_wake = false;
    int m_pipe[2] = {-1, -1};
    int m_oldWake = -1;
    struct sigaction m_old[std::size(InterruptState::Signals)] = {};
};

// Whether a signal (Ctrl-C, SIGTERM, SIGHUP) asked the running command to stop.
inline bool interrupted()
{
    return InterruptState::flag != 0;
}

// The signal that asked for the stop; 0 when none came.
inline int interruptSignal()
{
    return InterruptState::flag;
}

// "Ctrl-C", "SIGTERM", "SIGHUP": the signal as a technician knows it.
inline QString interruptName(int number = interruptSignal())
{
    switch (number) {
    case SIGINT:
        return QStringLiteral("Ctrl-C");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(number);
    }
}
