#pragma once
// A flood on a pseudo-terminal: the master side written from a thread of its own, as fast as the
// slave side takes it. Shared by the flood tests and the lateness benchmark.

#include <QByteArray>
#include <QElapsedTimer>
#include <QtGlobal>

#include <atomic>
#include <poll.h>
#include <thread>
#include <unistd.h>

// Writes from the master side in its own thread, as fast as the slave side takes it, until `total`
// bytes went out or `durationMs` passed (whichever is given), or stop is set.
class Flooder
{
public:
    Flooder(int fd, qint64 total, int durationMs)
        : m_thread([this, fd, total, durationMs] {
            QByteArray chunk(4096, char(0x55));
            QElapsedTimer clock;
            clock.start();
            while (!m_stop) {
                if (total > 0 && written >= total)
                    break;
                if (durationMs > 0 && clock.elapsed() >= durationMs)
                    break;
                pollfd pfd{fd, POLLOUT, 0};
                if (::poll(&pfd, 1, 50) <= 0)
                    continue;
                const qint64 want = total > 0 ? qMin<qint64>(chunk.size(), total - written) : chunk.size();
                const ssize_t n = ::write(fd, chunk.constData(), size_t(want));
                if (n > 0)
                    written += n;
            }
            done = true;
        })
    {
    }
    ~Flooder()
    {
        m_stop = true;
        m_thread.join();
    }

    std::atomic<qint64> written{0};
    std::atomic<bool> done{false};

private:
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
