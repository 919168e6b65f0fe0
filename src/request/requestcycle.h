#pragma once
// The window's request and reply cycle: one outstanding request at a time.
//
// A button handler sets the code of the reply it awaits (PendingCommand) and hands its command text
// to SendCommand, which appends the CRC, sends the frame and logs it. The port object raises OnComm
// once the line has been silent for more than 100 ms; the cycle then waits a further 300 ms with the
// reply timer, takes the bytes, runs the decoder registered for the pending code when they are the
// answer to the request (below), and logs them.
//
// Only a reply that answers the last request is decoded, by the same check that kt22ctl applies
// (ModbusRequest::checkReply): the request's station (any station when the request went to station
// 0, the broadcast address), its function code or that function's exception, the length and byte
// count the request implies, the CRC and, for a write, the echo. Exactly one reply, once: bytes
// beyond the reply (a second module answering within the same wait) or a reply arriving after the
// request was already answered are refused too. Every reply received is logged under 接收; one that
// is refused is followed by one line that says why (DropLine), and nothing is decoded from it.
// Before any request has gone out, no reply is decoded.
//
// When no byte at all has come back within the no-reply bound (NoReplyMs, 1 s by default) after a
// request, the monitor gets the line "接收: 无应答", once per request; a request sent while the
// previous one still waits takes over the wait. Never while a scan runs, nor once the port is closed.
//
// Decoders are registered per code by the panels. A decoder reads positions of the whole reply
// (station address at 0, function code at 1, byte count at 2, data from 3); it must check the length
// before reading and leave its controls untouched for a reply too short for it.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class cComm;
class MonitorSink;
class MessageSink;
class QTimer;

class RequestCycle : public QObject
{
    Q_OBJECT
public:
    using Decoder = std::function<void(const QByteArray &reply)>;
    // The station box's text as the user left it (the window binds the box: panels/stationbox.h).
    using StationSource = std::function<QString()>;

    static constexpr int ScanRunning = -1;
    static constexpr int ReplyWaitMs = 300;
    static constexpr int DefaultNoReplyMs = 1000;

    static const QString PortClosedText;    // "串口未打开!"
    static const QString BadStationText;    // refusal for a station box that names no station
    static const QString BadCommandText;    // refusal for command text that is not hex bytes
    static const QString NoReplyLine;       // "接收: 无应答"

    // Why a reply was refused.
    enum class Drop {
        None,          // taken
        TwoReplies,    // more than one reply: bytes beyond a whole reply that are a reply themselves,
                       // or a reply to a request that was already answered
        BadCrc,        // the CRC over the reply is wrong
        WrongLength,   // too short, longer than the reply, or another byte count than was asked for
        OtherStation,  // from another station than the one asked
        NotTheAnswer,  // another function code, or a write's echo that names another register or value
        NothingAsked,  // no request awaits a reply
    };
    struct Verdict {
        Drop drop = Drop::None;
        int station = -1; // the station byte of the reply, when it has one
    };

    // The verdict on `reply`, all bytes taken at the end of one wait, for the request that went out as
    // `request` (the whole frame with its CRC; empty when none went out).
    static Verdict judge(const QByteArray &request, const QByteArray &reply);
    // Whether `reply` is taken as the answer to `request`.
    static bool answers(const QByteArray &request, const QByteArray &reply) { return judge(request, reply).drop == Drop::None; }
    // The monitor line that follows a refused reply's 接收 line, in the window's language.
    static QString DropLine(const Verdict &verdict);

    // `replyTimer` is the window's Timer1; it is set to 300 ms, single tick per start, disabled.
    RequestCycle(cComm *comm, QTimer *replyTimer, MonitorSink *monitor, MessageSink *messages,
                 StationSource station, QObject *parent = nullptr);

    void registerDecoder(int code, Decoder decoder);
    bool hasDecoder(int code) const;

    int PendingCommand() const { return m_pending; }
    void setPendingCommand(int code) { m_pending = code; }

    // The station text: HexByte of the station box, "00" … "FF". Nothing when the box does not hold a
    // whole number from 0 to 255 (a wrapped "256" would silently reach every module as 0).
    std::optional<QString> stationText() const;

    // Station text + fragment, then SendCommand. Refuses (message, nothing sent) a bad station box.
    // Returns true when the frame went out.
    bool sendRequest(const QString &fragment);

    // Command text (station first, no CRC) as a frame with CRC. Returns true when it went out; with
    // the port closed the message "串口未打开!" is shown and nothing is sent or logged.
    bool SendCommand(const QString &text);

    // A panel's message, a refusal or any other: a message box with only OK, no icon, the
    // program's title.
    void inform(const QString &text);

    void AppendMonitor(const QString &line);
    bool AllowMonitor() const { return m_allowMonitor; }
    void setAllowMonitor(bool allow) { m_allowMonitor = allow; }

    const QByteArray &RecvFrame() const { return m_recvFrame; }

    // The no-reply bound in milliseconds; the timer that measures it (single shot, started by each
    // request that went out).
    void setNoReplyMs(int ms);
    int noReplyMs() const;
    QTimer *noReplyTimer() const { return m_noReplyTimer; }

    MonitorSink *monitor() const { return m_monitor; }
    cComm *comm() const { return m_comm; }
    MessageSink *messages() const { return m_messages; }
    QTimer *replyTimer() const { return m_timer; }

public slots:
    // The port object's end-of-frame event: (re)start the reply wait unless a scan runs.
    void onComm();
    // Tick of the reply timer: one tick per start, then ProcessReply unless a scan runs.
    void onReplyTimer();
    // Takes the collected bytes, checks them, decodes and logs.
    void ProcessReply();
    // The no-reply bound has passed since the last request: logs "接收: 无应答" unless a byte came.
    void onNoReplyTimer();

signals:
    // A reply passed the checks and was decoded (or had no decoder) and logged.
    void replyProcessed(int code, const QByteArray &reply);
    // Bytes taken at the end of a wait that are not taken as the answer (`drop`, a Drop): logged with
    // the reason, not decoded.
    void replyDropped(int code, const QByteArray &bytes, int drop);

private:
    cComm *m_comm;
    QTimer *m_timer;
    MonitorSink *m_monitor;
    MessageSink *m_messages;
    StationSource m_station;
    QHash<int, Decoder> m_decoders;
    QByteArray m_recvFrame;
    QByteArray m_lastRequest;  // the last frame that went out
    bool m_answered = false;   // a reply to it was taken
    QTimer *m_noReplyTimer;
    bool m_byteSinceRequest = false;
    int m_pending = 0;
    bool m_allowMonitor = true;
};
