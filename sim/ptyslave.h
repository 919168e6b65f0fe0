#pragma once
// The module on the line: a pseudo-terminal whose master side this object reads and writes, cutting
// the incoming bytes into requests (RtuFramer), logging every frame, handing good frames to the
// register model and sending its replies, with optional faults injected.
//
// The module understands the master only while the master's end of the line runs at the module's
// speed, stop bits and 8 data bits, all visible on a pseudo-terminal (parity is not, so it is not
// checked): a real module would receive garbage otherwise. Frames received at the wrong settings
// are still logged. With the check off, every setting is answered.
//
// A program that takes the line exclusively (TIOCEXCL, as serial libraries do) and ends without
// giving it back (killed) leaves the flag on the terminal, which the simulator holds open; a real
// tty drops it at its last close. So does the simulator: at each close of the device it looks for
// another process that still has it open (in /proc) and clears the flag when none has.
//
// Several modules may share the line (addModule): each hears every request and answers what is
// addressed to it, each at its own line settings. When more than one answers, the replies go out one
// right behind the other, as two modules on one bus would send them: written together, not on a
// timer, so that a busy machine cannot spread them apart.

#include "ptyline.h"
#include "rtuframer.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QTimer>

class ModuleModel;
class QSocketNotifier;

class PtySlave : public QObject
{
    Q_OBJECT
public:
    struct Faults
    {
        bool silent = false;  // requests take effect, but nothing is sent
        int badCrcEvery = 0;  // every Nth reply goes out with a broken CRC
        int splitMs = 0;      // each reply goes out in two parts this far apart
        int delayMs = 0;      // each reply starts this long after its request was complete
        bool broadcastWritesSilent = false; // writes to station 0 take effect unanswered, as a
                                            // standard slave does
        bool paceLine = false; // each reply is complete only when the request and the reply would
                               // have crossed a real line at the module's settings
        int echoTwiceMs = -1;  // each reply goes out a second time this long after the first; -1: once
        QList<int> slowStations; // delayMs holds for the modules at these addresses only; empty: all
        int noiseMs = 0;         // a byte of noise on the line every noiseMs, between and within
                                 // replies; 0: a quiet line
        bool lineEcho = false;   // every byte the master sends comes back at once (before any reply)
        int laterMs = -1;        // each further module answering one request starts this long after
                                 // the one before it; -1: right behind it
    };

    // Silence after which buffered bytes that do not form a request are given up: 3.5 character
    // times at the module's rate plus this margin, which absorbs the scheduling of both ends.
    static constexpr int SilenceMarginMs = 20;
    // Replies waiting to be written (nobody reads the line) are not queued beyond this.
    static constexpr int MaxQueuedBytes = 64 * 1024;
    explicit PtySlave(ModuleModel *model, QObject *parent = nullptr);
    ~PtySlave() override;

    // Another module on the same line (not owned). The first module's settings set up the line.
    void addModule(ModuleModel *model) { m_models.append(model); }
    void setFaults(const Faults &faults) { m_faults = faults; }
    // Off: answer whatever speed and stop bits the master uses.
    void setLineCheck(bool on) { m_lineCheck = on; }
    // Every frame received goes to `path` (truncated first). Returns an empty text or the reason.
    QString setLogFile(const QString &path);

    // Creates the pseudo-terminal, set to the module's line settings. Returns an empty text or the reason.
    QString open();
    QString devicePath() const { return m_pty.slavePath; }

    int silenceMs() const;

signals:
    // The line can no longer be used; the owner should end.
    void failed(const QString &reason);

private:
    void readMaster();
    void readOpensAndCloses();
    void silenceElapsed();
    void handleFrame(const QByteArray &frame);
    bool lineMatches(const ModuleModel &model) const;
    // `behindPrevious`: another module's reply to the same request goes out just before this one.
    void send(const QByteArray &reply, bool behindPrevious, int delayMs);
    void queue(const QByteArray &bytes, int gapMs, qint64 notBeforeMs);
    // Goes out at once, even ahead of replies that wait for their time.
    void queueNow(const QByteArray &bytes);
    void pump();
    // One byte of noise, unless the line is backed up.
    void noise();

    struct Chunk
    {
        QByteArray bytes;
        int gapMs = 0;         // pause after the previous chunk
        qint64 notBeforeMs = 0; // not written before this time (nowMs()); 0: no such bound
    };

    ModuleModel *m_model;
    QList<ModuleModel *> m_models; // m_model first
    Faults m_faults;
    bool m_lineCheck = true;
    PtyLine::Pair m_pty;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    int m_watchFd = -1; // inotify on the device: its closes
    QSocketNotifier *m_watchNotifier = nullptr;
    RtuFramer m_framer;
    QTimer m_silenceTimer;
    QTimer m_pumpTimer;
    QTimer m_noiseTimer;
    quint32 m_noiseState = 1;
    qint64 m_paceUs = 0; // line time of the request and reply being sent
    QFile m_log;
    QList<Chunk> m_queue;
    qint64 m_queuedBytes = 0;
    qint64 m_lastChunkDoneMs = 0;
    qint64 m_replies = 0;
};
