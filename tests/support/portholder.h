#pragma once
// Another program that holds a serial device: a child process that opens the device and takes it
// exclusively (TIOCEXCL), as terminal programs and serial libraries do, and keeps it until the
// object ends; then it clears the exclusive mode again (TIOCNXCL) as they do when they close it. The
// child does nothing but system calls between fork and its end, and keeps none of the test's other
// descriptors: a terminal that the test closes meanwhile goes at once. Its pipes are close-on-exec,
// so a program that the test starts while it holds (kt22ctl, the simulator) keeps neither end.

#include <QFile>
#include <QString>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class PortHolder
{
public:
    // exclusive: take the device with TIOCEXCL; otherwise just keep it open.
    explicit PortHolder(const QString &device, bool exclusive = true)
    {
        const QByteArray path = QFile::encodeName(device);
        int ready[2];
        int stay[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(stay, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only the two pipe ends it uses stay open (as descriptors 3 and 4).
            const int answerFd = ::fcntl(ready[1], F_DUPFD, 10);
            const int stayFd = ::fcntl(stay[0], F_DUPFD, 10);
            if (answerFd < 0 || stayFd < 0 || ::dup2(answerFd, 3) != 3 || ::dup2(stayFd, 4) != 4)
                ::_exit(2);
            ::close_range(5, ~0U, 0);
            ready[1] = 3;
            stay[0] = 4;
            const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const bool ok = fd >= 0 && (!exclusive || ::ioctl(fd, TIOCEXCL) == 0);
            const char answer = ok ? '1' : '0';
            if (::write(ready[1], &answer, 1) != 1)
                ::_exit(2);
            char c;
            while (::read(stay[0], &c, 1) > 0) {
            }
            // Lets go as serial programs do when they close the device.
            if (ok && exclusive)
                ::ioctl(fd, TIOCNXCL);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stay[0]);
        m_stay = stay[1];
        char answer = '0';
        m_holding = m_pid > 0 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
        ::close(ready[0]);
    }
    ~PortHolder() { release(); }
    PortHolder(const PortHolder &) = delete;
    PortHolder &operator=(const PortHolder &) = delete;

    bool isHolding() const { return m_holding; }
    qint64 pid() const { return m_pid; }

    // The holder lets go and ends.
    void release()
    {
        if (m_stay >= 0)
            ::close(m_stay);
        m_stay = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        m_holding = false;
    }

private:
    pid_t m_pid = -1;
    int m_stay = -1;
    bool m_holding = false;
};
