/*
 * Drives one numbered port through a SerialLayer. OpenComm stores the line settings in
 * PortSettings, opens the port, configures it with SetupPort and starts the owner's timer. Each
 * tick of that timer runs pollTick, which appends what the layer has read to the fixed RecvBuffer,
 * notes the time, and raises OnComm once the line has been quiet for more than SilenceMs. GetData
 * then hands out the collected bytes and resets DataLen. SendData widens the write time-out for
 * one frame and restores it afterwards. A lost device, seen by the poll or by a failed write,
 * closes the port and raises portLost. Without a timer bound by InitObject, OpenComm still opens
 * the port but nothing polls it.
 */
#include "ccomm.h"

#include "codec/number.h"
#include "global.h"
#include "linemode.h"
#include "portlayer.h"
#include "seriallayer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <cstring>

namespace {

using namespace LineMode;

// The QElapsedTimer is captured by value, so each returned clock counts from its own creation.
// Only differences between two readings are used.
std::function<qint64()> monotonicClock()
{
    QElapsedTimer timer;
    timer.start();
    return [timer] { return timer.elapsed(); };
}

} // namespace

// Holds all of the object's state behind the pointer d.
struct cComm::Private
{
    std::unique_ptr<SerialLayer> layer;
    std::function<qint64()> clock;

    // ReadChunk is scratch space for one read. RecvBuffer is fixed at RecvCapacity bytes, and only
    // its first DataLen bytes are collected data.
    QByteArray ReadChunk;
    QByteArray RecvBuffer;
    int DataLen = 0;
    qint64 LastRecvTick = 0;
    // True while no burst is pending. pollTick clears it on any received byte and sets it again
    // when it raises OnComm, so each burst gives a single OnComm.
    bool FrameDone = true;
    int SilenceMs = 100;
    qint64 dropped = 0;

    struct {
        bool PortOpen = false;
        qint32 PortNumber = 1;
        qint16 BaudCode = 12;
        qint16 ParityCode = ParityNone;
        qint16 DataBitsCode = DataBits8;
        qint16 StopBitsCode = StopBits1;
        qint16 DtrOn = 1;
        qint16 RtsOn = 1;
    } PortSettings;

    QPointer<QTimer> oTimer;

    // Speed for the time-out rules: what the port reports, or the rate of the stored code when the
    // port reports nothing usable.
    qint32 currentBaud()
    {
        // At 9600 bit/s the port reports 9600. A port that reports 0 or an error falls back to its
        // stored code, and then to 9600.
        const qint32 reported = layer->baud(PortSettings.PortNumber);
        if (reported > 0)
            return reported;
        const qint32 fromCode = CodeToBaud(PortSettings.BaudCode);
        return fromCode > 0 ? fromCode : 9600;
    }

    bool SetupPort()
    {
        const int port = PortSettings.PortNumber;
        // Example: ParityEven 24 | DataBits8 3 | StopBits2 4 gives the mode 31.
        const int mode = PortSettings.ParityCode | PortSettings.DataBitsCode | PortSettings.StopBitsCode;
        if (layer->ioctl(port, PortSettings.BaudCode, mode) != 0)
            return false;
        if (layer->flowCtrl(port, 0) != 0)
            return false;
        if (layer->setDtr(port, PortSettings.DtrOn) != 0)
            return false;
        if (layer->setRts(port, PortSettings.RtsOn) != 0)
            return false;
        // Three bit times, at least 100 ms: 100 ms for every rate of the table.
        double w = roundHalfEven(1000.0 / currentBaud());
        // At 50 bit/s, the slowest rate, one bit lasts 20 ms. Times 3 that is 60, which is raised
        // to 100. Faster rates give less before the floor.
        if (w < 1)
            w = 1;
        w *= 3;
        if (w < 100)
            w = 100;
        layer->setWriteTimeout(port, qint32(w));
        return true;
    }
};

cComm::cComm(QObject *parent)
    : cComm(nullptr, parent)
{
}

cComm::cComm(std::unique_ptr<SerialLayer> layer, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    // With no layer given, the real ports are driven through PortLayer.
    d->layer = layer ? std::move(layer) : std::make_unique<PortLayer>();
    d->clock = monotonicClock();
    d->SilenceMs = 100;
    // Both buffers are sized up front, so pollTick can read into data() and memcpy into place
    // without growing them.
    d->ReadChunk = QByteArray(ReadChunkSize, '\0');
    d->RecvBuffer = QByteArray(RecvCapacity, '\0');
    d->FrameDone = true;
}

cComm::~cComm()
{
    // QPointer is null if the owner has already deleted its timer.
    if (d->oTimer)
        d->oTimer->stop();
    CloseComm();
}

void cComm::setClock(std::function<qint64()> clock)
{
    // An empty function restores the default monotonic clock.
    d->clock = clock ? std::move(clock) : monotonicClock();
}

void cComm::InitObject(QTimer *timer)
{
    // Unbinding the previous timer leaves a single source of polls when the timer is changed.
    if (d->oTimer)
        disconnect(d->oTimer, &QTimer::timeout, this, &cComm::pollTick);
    d->oTimer = timer;
    if (!timer)
        return;
    timer->stop();
    timer->setInterval(PollIntervalMs);
    // UniqueConnection means binding the same timer twice still connects pollTick only once.
    connect(timer, &QTimer::timeout, this, &cComm::pollTick, Qt::UniqueConnection);
}

int cComm::GetComPortList(QList<qint32> &outComPortList)
{
    outComPortList = QList<qint32>(100, 0);
    int count = 0;
    for (int n = 1; n <= 100; ++n) {
        // Our own open port is there; probing it would close it under us.
        if (d->PortSettings.PortOpen && n == d->PortSettings.PortNumber) {
            outComPortList[count++] = n;
            continue;
        }
        if (d->layer->isConsole(n)) {
            outComPortList[count++] = n;
            continue;
        }
        // An open result of 0 means success. The port is closed again whether or not it opened.
        if (d->layer->open(n) == 0)
            outComPortList[count++] = n;
        d->layer->close(n);
    }
    return count;
}

int cComm::OpenComm(int ComPort, int Baudrate, int StopBit, int Parity)
{
    auto &s = d->PortSettings;
    if (s.PortOpen)
        return AlreadyOpen;

    s.PortNumber = ComPort;
    // Stop bits and parity below are stored even when this rate is refused.
    s.BaudCode = BaudToCode(Baudrate);
    // Positions of the window's lists; a position that is none keeps the stored code.
    if (StopBit == 0 || StopBit == 1)
        s.StopBitsCode = qint16(stopBitsBits(StopBit + 1));
    // Parity 2 gives 24. Parity 5 gives -1, which keeps the stored parity.
    if (const int parity = parityBits(Parity); parity >= 0)
        s.ParityCode = qint16(parity);

    if (s.BaudCode == -1)
        return BadBaudrate;

    // Stopping first means a failed open leaves the poll stopped.
    if (d->oTimer)
        d->oTimer->stop();
    if (d->layer->open(s.PortNumber) == 0 && d->SetupPort()) {
        s.PortOpen = true;
        if (d->oTimer)
            d->oTimer->start();
        return Opened;
    }
    // This also covers the case where the port opened but SetupPort refused a setting.
    d->layer->close(s.PortNumber);
    return OpenFailed;
}

void cComm::CloseComm()
{
    d->layer->close(d->PortSettings.PortNumber);
    d->PortSettings.PortOpen = false;
}

bool cComm::isConsole(int ComPort) const
{
    return d->layer->isConsole(ComPort);
}

bool cComm::PortOpen() const
{
    return d->PortSettings.PortOpen;
}

bool cComm::SendData(const QByteArray &arrData)
{
    const int port = d->PortSettings.PortNumber;
    // Saved so the SetupPort time-out is back in place after this one write.
    const qint32 saved = d->layer->writeTimeout(port);
    // Time of 512 bits (two bit times per byte of a 256-byte frame), at least 1 ms per bit.
    double msPerBit = 1000.0 / d->currentBaud();
    if (msPerBit < 1)
        msPerBit = 1;
    d->layer->setWriteTimeout(port, qint32(roundHalfEven(msPerBit * 256 * 2)));
    const qint64 written = d->layer->write(port, arrData);
    d->layer->setWriteTimeout(port, saved);

    if (written != arrData.size()) {
        // The PortOpen guard keeps portLost to one per loss, because portGone clears PortOpen.
        if (d->PortSettings.PortOpen && d->layer->deviceLost(port))
            portGone();
        return false;
    }
    emit OnSend(arrData);
    return true;
}

QByteArray cComm::GetData()
{
    // Only the first DataLen bytes are copied. After the reset, the next poll writes over the
    // buffer from its start.
    QByteArray out = d->DataLen == 0 ? d->RecvBuffer.left(1) : d->RecvBuffer.left(d->DataLen);
    d->DataLen = 0;
    return out;
}

int cComm::DataLen() const
{
    return d->DataLen;
}

int cComm::portNumber() const
{
    return d->PortSettings.PortNumber;
}

int cComm::silenceMs() const
{
    return d->SilenceMs;
}

qint64 cComm::droppedBytes() const
{
    return d->dropped;
}

void cComm::pollTick()
{
    const int port = d->PortSettings.PortNumber;
    const qint64 n = d->layer->read(port, d->ReadChunk.data(), ReadChunkSize);
    if (n > 0) {
        // Clamped so a layer that reports more than ReadChunkSize cannot make the copy read past
        // ReadChunk.
        const qint64 got = qMin<qint64>(n, ReadChunkSize);
        // The buffer never grows: what does not fit is counted and thrown away.
        const qint64 room = RecvCapacity - d->DataLen;
        // Example: with DataLen 20000 and 1024 bytes read, room is 480, so 480 are kept and 544
        // are added to dropped.
        const qint64 kept = qMin(got, room);
        if (kept > 0) {
            std::memcpy(d->RecvBuffer.data() + d->DataLen, d->ReadChunk.constData(), size_t(kept));
            d->DataLen += int(kept);
        }
        d->dropped += got - kept;
        d->FrameDone = false;
        // The time is stamped even when every byte was dropped, so a flood into a full buffer
        // keeps the burst open.
        d->LastRecvTick = d->clock();
    }

    if (d->PortSettings.PortOpen && d->layer->deviceLost(port))
        portGone();

    if (d->FrameDone)
        return;
    // With 50 ms ticks: a last byte at t=0 passes the ticks at 50 and 100 (not more than 100) and
    // fires at 150.
    if (d->clock() - d->LastRecvTick > d->SilenceMs) {
        d->FrameDone = true;
        emit OnComm();
    }
}

void cComm::portGone()
{
    // Closing comes first so that portLost handlers already see PortOpen false.
    CloseComm();
    emit portLost();
}

#include "moc_ccomm.cpp"
