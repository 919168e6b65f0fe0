/*
 * A signal handler writes the signal's number as one byte into a non-blocking pipe; a socket
 * notifier on the read end wakes the event loop, which drains the bytes and emits received for
 * each one, outside the handler.
 */
#include "signalwatcher.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int pipeFds[2] = {-1, -1};
constexpr int Watched[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1};

void onSignal(int number)
{
    // The write can change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = char(number);
    // Nothing to do when the pipe is full: a signal is already waiting there.
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &byte, 1);
    errno = saved;
}
} // namespace

SignalWatcher::SignalWatcher(QObject *parent)
    : QObject(parent)
{
    // Non-blocking, so neither a full pipe in the handler nor the drain loop can hang.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : Watched) {
        if (::sigaction(number, &action, nullptr) != 0)
            return;
    }
    m_notifier = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::readPipe);
}

SignalWatcher::~SignalWatcher()
{
    for (int number : Watched)
        ::signal(number, SIG_DFL);
    delete m_notifier;
    m_notifier = nullptr;
    for (int &fd : pipeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SignalWatcher::readPipe()
{
    char byte = 0;
    while (::read(pipeFds[0], &byte, 1) == 1)
        emit received(int(quint8(byte)));
}

#include "moc_signalwatcher.cpp"
