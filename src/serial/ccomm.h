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

    void InitObject(QTimer *timer);
    int GetComPortList(QList<qint32> &outComPortList);
    int OpenComm(int ComPort, int Baudrate, int StopBit, int Parity);
    void CloseComm();
    bool PortOpen() const;
    // Writes the whole frame within the write time-out. True when every byte went out; OnSend is
    // raised only then.
    bool SendData(const QByteArray &arrData);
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
    void OnComm();
    void OnSend(const QByteArray &sendBytes);
    // The device of the open port went away (USB adapter pulled, the other side of a pseudo-terminal
    // closed). The port has been closed (PortOpen false) before this is raised; raised once per loss.
    void portLost();

private:
    void portGone();

    struct Private;
    std::unique_ptr<Private> d;
};
