#pragma once
// The auto-detect engine: looks for a module that answers on serial ports 1 to 16.
//
// On each port it tries the baud rates of its list from the slowest up. For every pair of port and
// rate it opens the port through the owner's port object, sends the probe frame that the owner gave
// it, and waits a window that depends on the rate for any answer. Any bytes at all count as an
// answer; nothing is checked. Progress is reported through the signals StartDetect, EndDetect,
// RecvData and AllOK, which must be connected directly: they run synchronously inside the engine's
// step, and RecvData hands out its arguments by reference so that a handler can set isContinue to
// true to let the scan go on with the next rate.
//
// The engine is a state machine driven by the ticks of its own single-shot timer and by the port
// object's completion notice OnComm. Its own timer keeps the pacing out of reach of the owner's reply
// timer, which InitComm merely stops and sets to 300 ms. Tests drive the step with tick() and
// onCommNotice() and read the armed interval with timerInterval().
//
// Three points where the engine goes beyond the plain state machine:
// - an answer that has begun when a window closes gets one extra wait (burstGraceMs()), so that a
//   prompt module at 4800 bit/s and above, whose frame the port object declares complete only after
//   100 ms of silence, is reported at its own rate and not at the next one. The port is read once
//   more at the close, so this holds wherever in the window the answer begins, also in the last
//   moments before the close, which the port object's 50 ms poll has not yet seen;
// - bytes collected before a probe starts are thrown away, so they neither stretch its window nor
//   appear in its answer, and a completion notice with nothing collected is no answer;
// - a port that names a system console (cComm::isConsole) is never opened: it counts as a port that
//   does not open.
//
// Releasing the engine ends its scan (its timer stops, the port it opened is closed). Inside one of
// the engine's own signals release it with deleteLater(): the step that raised the signal is still
// running. The engine also survives being deleted while it lets the event loop run.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class cComm;
class QTimer;

class cAutoComm : public QObject
{
    Q_OBJECT
public:
    enum State { Idle = 0, NextProbe = 1, AwaitReply = 2, ReplyReceived = 3 };
    Q_ENUM(State)

    static constexpr int FirstPort = 1;
    static constexpr int LastPort = 16;
    // Wait before the first probe, and between the completion notice and taking the answer.
    static constexpr int SettleMs = 300;
    // Pause between two attempts.
    static constexpr int PauseMs = 10;
    // Shortest probe window.
    static constexpr int MinWindowMs = 100;
    // The probe rates, slowest first.
    static const QString BaudListText;

    explicit cAutoComm(QObject *parent = nullptr);
    ~cAutoComm() override;

    // Takes the owner's port object (whose port is closed here), stops the owner's timer and sets it
    // to 300 ms, and keeps a copy of the probe frame. The engine is then Idle at port 0.
    void InitComm(cComm *oFrmComm, QTimer *oFrmTimer, const QByteArray &arrSendBuff);
    // Starts the scan: the first probe goes out 300 ms later.
    void StartAutoDetect();

    // The port being probed; 0 before the first port, 17 after a scan that ran out of ports.
    int ComPort() const { return m_port; }
    // The rate being probed (the entry of the list at BaudIndex); 0 while BaudIndex is outside it.
    int Baudrate() const;

    State DetectState() const { return m_state; }
    int BaudIndex() const { return m_baudIndex; }
    const QList<qint32> &BaudList() const { return m_baudList; }
    const QByteArray &ProbeFrame() const { return m_probe; }
    // True from StartAutoDetect until AllOK or cancelScan.
    bool isScanning() const { return m_scanning; }
    // True while a tick step runs (the engine must then be released with deleteLater).
    bool inStep() const { return m_inStep; }

    // The engine's timer: the interval last armed and whether it is counting.
    int timerInterval() const;
    bool timerActive() const;

    // The window in milliseconds for a probe of `frameBytes` bytes at `baudrate` bit/s: four and a
    // half times the frame's time on the line (ten bits per byte), rounded half to even, at least
    // 100 ms.
    static int probeWindowMs(qsizetype frameBytes, int baudrate);

    // Extra wait when a window closes while an answer is still coming in: long enough for the port
    // object to see the end of the burst (its silence and two polls) and raise OnComm.
    int burstGraceMs() const;

public slots:
    // One step of the scan, run on every tick of the engine's timer.
    void tick();
    // The port object's completion notice: the answer is taken 300 ms later.
    void onCommNotice();
    // Ends a running scan at once: the timer stops, no further signal is raised, and a port that the
    // scan had opened is closed. Nothing happens when no scan runs.
    void cancelScan();

signals:
    void RecvData(QByteArray &outData, bool &isContinue);
    void StartDetect(int CurCommPort, int CurBaudrate);
    void EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    void AllOK();

private:
    void stepNextProbe();
    void stepAwaitReply();
    void stepReplyReceived();
    void arm(int intervalMs);
    void finish();
    // Lets pending window and timer events run once. False when the engine or its scan did not
    // survive that.
    bool letEventsRun();
    static bool stillRunning(const QPointer<cAutoComm> &self, quint64 generation);

    QPointer<cComm> oComm;
    QTimer *oTimer; // the engine's own timer, a child of the engine
    State m_state = Idle;
    QList<qint32> m_baudList;
    int m_port = 0;
    int m_baudIndex = 0;
    QByteArray m_probe;
    QByteArray m_recvBytes;
    bool m_continue = false;
    bool m_scanning = false;
    bool m_inStep = false;
    bool m_graceUsed = false;
    quint64 m_generation = 0; // changes whenever a scan is started or cancelled
};
