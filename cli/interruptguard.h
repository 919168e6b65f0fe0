#pragma once
// Ctrl-C ends a long run (a scan of a bus, a command on each of its stations, the production line, a
// loop check, a watch) between two steps, with what was done so far reported and kept; the handler
// is undone at the end of the run.
//
// One flag for the whole program: a run inside another (the loop check of 'line', a command on each
// station of a list) sees the same Ctrl-C as the one around it, and only the outermost guard clears
// the flag when it begins. A guard may also take SIGTERM, and may keep a pipe that the handler writes
// a byte to: a wait on it (waitUntil, or a QSocketNotifier on wakeDescriptor) ends at once, without
// wake-ups of its own. Signals are not restarted, so a blocking read from the terminal ends too.

#include <QDeadlineTimer>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace InterruptState {
inline volatile std::sig_atomic_t flag = 0;
inline volatile std::sig_atomic_t wakeWriteEnd = -1;
inline int depth = 0;

inline void onInterrupt(int)
{
    flag = 1;
    if (const int fd = wakeWriteEnd; fd >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
}
} // namespace InterruptState

class InterruptGuard
{
public:
    struct Options
    {
        bool terminateToo = false; // SIGTERM stops the run as Ctrl-C does
        bool wakePipe = false;     // the handler wakes waitUntil / a notifier on wakeDescriptor()
    };

    InterruptGuard() : InterruptGuard(Options{}) {}
    explicit InterruptGuard(Options options) : m_terminate(options.terminateToo), m_wake(options.wakePipe)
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
        ::sigaction(SIGINT, &action, &m_oldInt);
        if (m_terminate)
            ::sigaction(SIGTERM, &action, &m_oldTerm);
    }

    ~InterruptGuard()
    {
        ::sigaction(SIGINT, &m_oldInt, nullptr);
        if (m_terminate)
            ::sigaction(SIGTERM, &m_oldTerm, nullptr);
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
    bool m_terminate = false;
    bool m_wake = false;
    int m_pipe[2] = {-1, -1};
    int m_oldWake = -1;
    struct sigaction m_oldInt = {};
    struct sigaction m_oldTerm = {};
};

// Whether Ctrl-C (or, where a guard takes it, SIGTERM) asked the running command to stop.
inline bool interrupted()
{
    return InterruptState::flag != 0;
}
