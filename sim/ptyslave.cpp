#include "ptyslave.h"

#include "codec/crc16.h"
#include "codec/hextext.h"
#include "modulemodel.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {
qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}
} // namespace

PtySlave::PtySlave(ModuleModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_models{model}
{
    m_silenceTimer.setSingleShot(true);
    m_silenceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_silenceTimer, &QTimer::timeout, this, &PtySlave::silenceElapsed);
    m_pumpTimer.setSingleShot(true);
    m_pumpTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_pumpTimer, &QTimer::timeout, this, &PtySlave::pump);
    m_noiseTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_noiseTimer, &QTimer::timeout, this, &PtySlave::noise);
}

PtySlave::~PtySlave()
{
    delete m_readNotifier;
    delete m_writeNotifier;
    delete m_watchNotifier;
    if (m_watchFd >= 0)
        ::close(m_watchFd);
    PtyLine::close(m_pty);
}

QString PtySlave::setLogFile(const QString &path)
{
    m_log.close();
    m_log.setFileName(path);
    if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return QStringLiteral("cannot write the log %1: %2").arg(path, m_log.errorString());
    return QString();
}

QString PtySlave::open()
{
    m_pty = PtyLine::open();
    if (!m_pty.error.isEmpty())
        return m_pty.error;
    if (!PtyLine::configure(m_pty.slave, quint32(m_model->lineBaudRate()), m_model->lineStopCode() != 0))
        return QStringLiteral("cannot set the line settings of %1").arg(m_pty.slavePath);

    m_readNotifier = new QSocketNotifier(m_pty.master, QSocketNotifier::Read);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtySlave::readMaster);
    m_writeNotifier = new QSocketNotifier(m_pty.master, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtySlave::pump);

    // Closes of the device, by anyone.
    m_watchFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watchFd >= 0 && ::inotify_add_watch(m_watchFd, QFile::encodeName(m_pty.slavePath).constData(), IN_CLOSE) >= 0) {
        m_watchNotifier = new QSocketNotifier(m_watchFd, QSocketNotifier::Read);
        connect(m_watchNotifier, &QSocketNotifier::activated, this, &PtySlave::readOpensAndCloses);
    } else {
        fprintf(stderr, "kt22-sim: cannot watch %s for closes (%s); a program killed while it holds the line "
                        "leaves it held until the simulator restarts\n",
                qPrintable(m_pty.slavePath), strerror(errno));
    }
    if (m_faults.noiseMs > 0)
        m_noiseTimer.start(m_faults.noiseMs);
    return QString();
}

namespace {
// Whether a process other than this one has `device` open (as far as /proc shows it: the processes
// of other users are hidden from a simulator that does not run as root).
bool openElsewhere(const QByteArray &device)
{
    const pid_t self = ::getpid();
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return true; // cannot tell: leave the flag
    bool found = false;
    while (const dirent *process = ::readdir(proc)) {
        char *end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self)
            continue;
        const QByteArray fdFolder = QByteArray("/proc/") + process->d_name + "/fd";
        DIR *fds = ::opendir(fdFolder.constData());
        if (!fds)
            continue;
        while (const dirent *fd = ::readdir(fds)) {
            char target[PATH_MAX];
            const QByteArray link = fdFolder + '/' + fd->d_name;
            const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
            if (n == device.size() && std::memcmp(target, device.constData(), size_t(n)) == 0) {
                found = true;
                break;
            }
        }
        ::closedir(fds);
        if (found)
            break;
    }
    ::closedir(proc);
    return found;
}
} // namespace

void PtySlave::readOpensAndCloses()
{
    // The events only say that someone closed the device (identical events may be merged, so
    // they cannot be counted); who still holds it is looked up.
    alignas(inotify_event) char buffer[4096];
    bool closed = false;
    for (;;) {
        const ssize_t n = ::read(m_watchFd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_Q_OVERFLOW))
                closed = true;
            at += ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
        }
    }
    // The last program has closed the line: the exclusive flag goes with it, as on a real tty. A
    // program that closes the line the ordinary way has cleared the flag itself; only then is
    // /proc looked through, which takes a while and must not delay the replies of every close.
    int exclusive = 0;
    if (closed && ::ioctl(m_pty.slave, TIOCGEXCL, &exclusive) == 0 && exclusive
        && !openElsewhere(QFile::encodeName(m_pty.slavePath)))
        ::ioctl(m_pty.slave, TIOCNXCL);
}

void PtySlave::noise()
{
    if (m_queuedBytes > 0 && m_writeNotifier->isEnabled())
        return; // nobody reads the line
    // A fixed pseudo-random sequence: runs repeat.
    m_noiseState = m_noiseState * 1103515245u + 12345u;
    queueNow(QByteArray(1, char((m_noiseState >> 16) & 0xFF)));
}

int PtySlave::silenceMs() const
{
    // A character is 11 bit times in Modbus RTU timing.
    const int rate = qMax(1, m_model->lineBaudRate());
    return int(std::ceil(3.5 * 11 * 1000.0 / rate)) + SilenceMarginMs;
}

void PtySlave::readMaster()
{
    QByteArray received;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_pty.master, buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            // The slave side is held open here, so this does not happen while the peer comes and
            // goes; stop listening rather than spin on a dead line.
            m_readNotifier->setEnabled(false);
            emit failed(QStringLiteral("reading the line failed: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        }
        break;
    }
    if (received.isEmpty())
        return;
    if (m_faults.lineEcho)
        queueNow(received); // a 2-wire line without echo suppression: the master hears itself

    const QList<QByteArray> frames = m_framer.feed(received);
    for (const QByteArray &frame : frames)
        handleFrame(frame);
    if (m_framer.hasPending())
        m_silenceTimer.start(silenceMs());
    else
        m_silenceTimer.stop();
}

void PtySlave::silenceElapsed()
{
    const QByteArray rest = m_framer.flush();
    if (!rest.isEmpty())
        handleFrame(rest);
}

void PtySlave::handleFrame(const QByteArray &frame)
{
    if (m_log.isOpen()) {
        m_log.write(GetHEXString(frame).toLatin1() + '\n');
        m_log.flush();
    }
    if (!CheckCRC(frame, frame.size()))
        return;
    const quint8 function = frame.size() > 1 ? quint8(frame.at(1)) : 0;
    bool first = true;
    int answered = 0;
    for (ModuleModel *model : std::as_const(m_models)) {
        if (m_lineCheck && !lineMatches(*model))
            continue;
        std::optional<QByteArray> reply = model->handle(frame);
        if (!reply || m_faults.silent)
            continue;
        if (m_faults.broadcastWritesSilent && quint8(frame.at(0)) == 0 && (function == 0x06 || function == 0x10))
            continue;
        ++m_replies;
        if (m_faults.badCrcEvery > 0 && m_replies % m_faults.badCrcEvery == 0)
            (*reply)[reply->size() - 1] = char(quint8(reply->back()) ^ 0xFF);
        m_paceUs = 0;
        if (m_faults.paceLine) {
            // Start bit, 8 data bits, parity bit, stop bits: one character on the line.
            const int bits = 1 + 8 + (model->lineParityCode() != 0 ? 1 : 0) + (model->lineStopCode() != 0 ? 2 : 1);
            // The request, the 3.5 characters of silence that end it, and the reply.
            m_paceUs = qint64(2 * (frame.size() + reply->size()) + 7) * bits * 1000000 / (2 * qMax(1, model->lineBaudRate()));
        }
        const bool slow = m_faults.slowStations.isEmpty() || m_faults.slowStations.contains(model->station());
        int delay = slow ? m_faults.delayMs : 0;
        const bool behind = !first && m_faults.laterMs < 0;
        if (!first && m_faults.laterMs >= 0)
            delay += m_faults.laterMs * answered;
        send(*reply, behind, delay);
        first = false;
        ++answered;
    }
}

bool PtySlave::lineMatches(const ModuleModel &model) const
{
    const auto line = PtyLine::read(m_pty.master);
    if (!line)
        return true; // cannot tell: do not play deaf
    const bool twoStopBits = model.lineStopCode() != 0; // 1.5 and 2 both need the second stop bit
    return line->baud == quint32(model.lineBaudRate()) && line->twoStopBits == twoStopBits
           && line->dataBits == 8;
}

void PtySlave::send(const QByteArray &reply, bool behindPrevious, int delayMs)
{
    qint64 notBefore = delayMs > 0 ? nowMs() + delayMs : 0;
    if (m_paceUs > 0)
        notBefore = qMax(notBefore, nowMs() + (m_paceUs + 999) / 1000);
    if (behindPrevious)
        notBefore = 0; // right behind the reply before it, in the same pass of the queue
    if (m_faults.splitMs > 0 && reply.size() > 1) {
        const qsizetype half = reply.size() / 2;
        queue(reply.left(half), 0, notBefore);
        queue(reply.mid(half), m_faults.splitMs, 0);
    } else {
        queue(reply, 0, notBefore);
    }
    if (m_faults.echoTwiceMs >= 0) {
        // The same reply once more, later, whatever else the line carries meanwhile.
        const qint64 at = qMax(notBefore, nowMs()) + m_faults.echoTwiceMs;
        QTimer::singleShot(int(qMax<qint64>(0, at - nowMs())), Qt::PreciseTimer, this, [this, reply] { queueNow(reply); });
    }
}

void PtySlave::queueNow(const QByteArray &bytes)
{
    // Ahead of a reply that still waits for its time, not behind it; after one being written.
    if (m_queue.isEmpty() || m_queue.first().notBeforeMs <= nowMs() || m_queuedBytes + bytes.size() > MaxQueuedBytes) {
        queue(bytes, 0, 0);
        return;
    }
    m_queue.prepend(Chunk{bytes, 0, 0});
    m_queuedBytes += bytes.size();
    m_pumpTimer.stop();
    if (!m_writeNotifier->isEnabled())
        pump();
}

void PtySlave::queue(const QByteArray &bytes, int gapMs, qint64 notBeforeMs)
{
    if (m_queuedBytes + bytes.size() > MaxQueuedBytes) {
        fprintf(stderr, "kt22-sim: nobody reads the line; reply dropped\n");
        return;
    }
    m_queue.append(Chunk{bytes, gapMs, notBeforeMs});
    m_queuedBytes += bytes.size();
    if (!m_pumpTimer.isActive() && !m_writeNotifier->isEnabled())
        pump();
}

void PtySlave::pump()
{
    m_writeNotifier->setEnabled(false);
    while (!m_queue.isEmpty()) {
        Chunk &chunk = m_queue.first();
        if (chunk.notBeforeMs > 0) {
            const qint64 wait = chunk.notBeforeMs - nowMs();
            if (wait > 0) {
                m_pumpTimer.start(int(wait));
                return;
            }
            chunk.notBeforeMs = 0;
        }
        if (chunk.gapMs > 0) {
            const qint64 wait = m_lastChunkDoneMs + chunk.gapMs - nowMs();
            if (wait > 0) {
                m_pumpTimer.start(int(wait));
                return;
            }
            chunk.gapMs = 0;
        }
        const ssize_t n = ::write(m_pty.master, chunk.bytes.constData(), size_t(chunk.bytes.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                m_writeNotifier->setEnabled(true);
                return;
            }
            fprintf(stderr, "kt22-sim: writing the line failed: %s\n", strerror(errno));
            m_queue.clear();
            m_queuedBytes = 0;
            return;
        }
        chunk.bytes.remove(0, n);
        m_queuedBytes -= n;
        if (chunk.bytes.isEmpty()) {
            m_queue.removeFirst();
            m_lastChunkDoneMs = nowMs();
        }
    }
}

#include "moc_ptyslave.cpp"
