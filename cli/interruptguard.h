#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP end a run between two steps, whatever the command: what the
// run changed on the module is put back, what was done so far is reported and kept, the port is
// closed and its lock removed, and kt22ctl exits with 128 + the signal's number (130, 143, 129).
//
// One flag for the whole program, holding the first signal that came: a run inside another (the
// loop check of 'line', a command on each station of a list) sees the same signal as the one around
// it, and only the outermost guard clears the flag when it begins (kt22ctl keeps one guard around
// the whole command, so that no signal finds the default action, which would end the program with
// the port held). A guard may keep a wake-up that the handler gives: a wait on it (waitUntil) ends
// at once, without wake-ups of its own. Signals are not restarted, so a blocking read from the
// terminal ends too.

#include "platform/platform.h"

#include <QDeadlineTimer>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <optional>

namespace InterruptState {
inline std::atomic<int> flag = 0; // the first signal's number; 0: none
inline std::atomic<std::intptr_t> wakeSignalEnd = -1;
inline int depth = 0;
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::intptr_t>::is_always_lock_free,
              "the handler may only touch lock-free atomics");

// Async-signal-safe: a store and a wake.
inline void onInterrupt(int number)
{
    int none = 0;
    flag.compare_exchange_strong(none, number);
    Platform::signalWake(wakeSignalEnd.load());
}
} // namespace InterruptState

class InterruptGuard
{
public:
    struct Options
    {
        bool wakePipe = false; // the handler wakes waitUntil at once
    };

    InterruptGuard() : InterruptGuard(Options{}) {}
    explicit InterruptGuard(Options options) : m_keepsWake(options.wakePipe)
    {
        if (InterruptState::depth++ == 0)
            InterruptState::flag = 0;
        if (m_keepsWake) {
            m_wake = Platform::openWake();
            m_oldWake = InterruptState::wakeSignalEnd.exchange(m_wake ? m_wake->signalEnd : std::intptr_t(-1));
        }
        m_handlers.emplace(InterruptState::onInterrupt);
    }

    ~InterruptGuard()
    {
        m_handlers.reset();
        if (m_keepsWake) {
            InterruptState::wakeSignalEnd = m_oldWake;
            if (m_wake)
                Platform::closeWake(*m_wake);
        }
        --InterruptState::depth;
    }

    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

    // Waits until `deadline` or a stop; true when a stop was asked for. Without a wake-up it looks
    // in short steps.
    bool waitUntil(const QDeadlineTimer &deadline) const
    {
        while (!InterruptState::flag) {
            const qint64 left = deadline.remainingTime();
            if (left == 0)
                break;
            if (!m_wake) {
                Platform::sleepMs(int(left < 0 ? 10 : qMin<qint64>(left, 10)));
                continue;
            }
            if (!Platform::waitWake(m_wake->waitEnd, int(left < 0 ? 60000 : qMin<qint64>(left, 60000))))
                break;
        }
        return InterruptState::flag != 0;
    }

private:
    bool m_keepsWake = false;
    std::optional<Platform::Wake> m_wake;
    std::intptr_t m_oldWake = -1;
    std::optional<Platform::StopHandlers> m_handlers;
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
    case Platform::InterruptSignal:
        return QStringLiteral("Ctrl-C");
    case Platform::TerminateSignal:
        return QStringLiteral("SIGTERM");
    case Platform::HangUpSignal:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(number);
    }
}
