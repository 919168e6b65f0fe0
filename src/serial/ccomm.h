#pragma once
// The window's serial port object: opens one numbered port, writes whole frames, polls for incoming
// bytes on a timer that its owner hands in, and cuts the incoming stream into frames by silence.
// It knows nothing of Modbus.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>

class QTimer;
class SerialLayer;

class cComm : public QObject
{
    Q_OBJECT
public:
    // Result codes of OpenComm.
    enum OpenResult { Opened = 0, OpenFailed = 1, AlreadyOpen = 2, BadBaudrate = 3 };

    static constexpr int RecvCapacity = 20480;
    static constexpr int ReadChunkSize = 1024;
    static constexpr int PollIntervalMs = 50;

    // Without a layer the real serial ports are used.
    explicit cComm(QObject *parent = nullptr);
    explicit cComm(std::unique_ptr<SerialLayer> layer, QObject *parent = nullptr);
    ~cComm() override;

    // Millisecond clock for the end-of-frame silence; monotonic by default. Tests drive their own.
    void setClock(std::function<qint64()> clock);

    // Binds the owner's timer to the receive poll: stopped, 50 ms. Called once, before anything else.
    void InitObject(QTimer *timer);
    // Tries to open the ports 1 … 100 and closes each again; their numbers, ascending, fill the first
    // elements of the 100-element list, the rest stay 0. Returns how many opened. A port that this
    // object has open counts as there and is left open; a console that a link names counts as there
    // and is not opened. A port that another program holds is not opened (the layer refuses it).
    int GetComPortList(QList<qint32> &outComPortList);
    // StopBit: 0 one, 1 two; Parity: 0 none, 1 odd, 2 even (other values keep the stored code).
    // Returns an OpenResult; on Opened the poll runs, on OpenFailed it is stopped.
    int OpenComm(int ComPort, int Baudrate, int StopBit, int Parity);
    // Closes the port. The poll keeps running, so a burst in progress still ends with one OnComm.
    void CloseComm();
    bool PortOpen() const;
    // True when port `ComPort` names a system console: GetComPortList lists it without opening it,
    // and the scan does not probe it; it is opened only when the user chooses it.
    bool isConsole(int ComPort) const;
    // Writes the whole frame within the write time-out. True when every byte went out; OnSend is
    // raised only then.
    bool SendData(const QByteArray &arrData);
    // Every byte collected since the last call, and empties the collection. With nothing collected
    // it gives one element: the first byte left in the buffer (0 at first).
    QByteArray GetData();
    int DataLen() const;

    int portNumber() const;
    int silenceMs() const;
    // Bytes thrown away because they arrived while the receive buffer was full.
    qint64 droppedBytes() const;

public slots:
    // One receive poll; connected to the owner's timer by InitObject.
    void pollTick();

signals:
    // A burst of received bytes has ended: more than 100 ms without a byte.
    void OnComm();
    // Raised by SendData after a frame went out whole.
    void OnSend(const QByteArray &sendBytes);
    // The device of the open port went away (USB adapter pulled, the other side of a pseudo-terminal
    // closed). The port has been closed (PortOpen false) before this is raised; raised once per loss,
    // from the poll or from a SendData that failed because of it.
    void portLost();

private:
    void portGone();

    struct Private;
    std::unique_ptr<Private> d;
};
