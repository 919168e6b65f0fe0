#pragma once
// Ctrl-C ends a long run (a scan of a bus, a command on each of its stations) between two
// transactions, with what was done so far reported; the handler is undone at the end of the run.

#include <csignal>

namespace InterruptState {
inline volatile std::sig_atomic_t flag = 0;
inline void onInterrupt(int)
{
    flag = 1;
}
} // namespace InterruptState

class InterruptGuard
{
public:
    InterruptGuard()
    {
        InterruptState::flag = 0;
        struct sigaction action = {};
        action.sa_handler = InterruptState::onInterrupt;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &m_old);
    }
    ~InterruptGuard() { ::sigaction(SIGINT, &m_old, nullptr); }
    InterruptGuard(const InterruptGuard &) = delete;
    InterruptGuard &operator=(const InterruptGuard &) = delete;

private:
    struct sigaction m_old = {};
};

inline bool interrupted()
{
    return InterruptState::flag != 0;
}
