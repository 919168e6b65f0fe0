#include "cautocomm.h"

#include "codec/hextext.h"
#include "codec/number.h"
#include "serial/ccomm.h"

#include <QCoreApplication>
#include <QTimer>

const QString cAutoComm::BaudListText =
    QStringLiteral("300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200");

cAutoComm::cAutoComm(QObject *parent)
    : QObject(parent)
    , oTimer(new QTimer(this))
    , m_baudList(initArr_Long(BaudListText).value_or(QList<qint32>()))
{
    // Every step stops the timer first and arms it again when the scan goes on: one tick per start.
    oTimer->setSingleShot(true);
    // The windows are short (100 ms at the faster rates): no coarse rounding of 5 %.
    oTimer->setTimerType(Qt::PreciseTimer);
    oTimer->setInterval(SettleMs);
    connect(oTimer, &QTimer::timeout, this, &cAutoComm::tick);
}

cAutoComm::~cAutoComm()
{
    cancelScan();
}

void cAutoComm::InitComm(cComm *oFrmComm, QTimer *oFrmTimer, const QByteArray &arrSendBuff)
{
    // A scan of an earlier InitComm ends here without closing anything twice.
    m_scanning = false;
    ++m_generation;
    oTimer->stop();

    if (oFrmComm)
        oFrmComm->CloseComm();
    if (oFrmTimer) {
        oFrmTimer->stop();
        oFrmTimer->setInterval(SettleMs);
    }
    oTimer->setInterval(SettleMs);

    if (oComm && oComm != oFrmComm)
        disconnect(oComm, nullptr, this, nullptr);
    oComm = oFrmComm;
    if (oComm)
        connect(oComm, &cComm::OnComm, this, &cAutoComm::onCommNotice, Qt::UniqueConnection);

    m_probe = arrSendBuff;
    m_state = Idle;
    m_port = 0;
    m_baudIndex = -1;
}

void cAutoComm::StartAutoDetect()
{
    if (!oComm)
        return; // nothing to scan with before InitComm
    m_state = NextProbe;
    m_port = 0;
    m_baudIndex = -1;
    m_scanning = true;
    ++m_generation;
    oTimer->start(); // interval as left by InitComm: the first probe 300 ms from now
}

int cAutoComm::Baudrate() const
{
    if (m_baudIndex < 0 || m_baudIndex >= m_baudList.size())
        return 0;
    return m_baudList.at(m_baudIndex);
}

int cAutoComm::timerInterval() const
{
    return oTimer->interval();
}

bool cAutoComm::timerActive() const
{
    return oTimer->isActive();
}

int cAutoComm::probeWindowMs(qsizetype frameBytes, int baudrate)
{
    if (baudrate <= 0)
        return MinWindowMs;
    const double ms = roundHalfEven(double(frameBytes) * 10.0 / double(baudrate) * 4.5 * 1000.0);
    return ms < MinWindowMs ? MinWindowMs : int(qMin(ms, double(INT_MAX)));
}

int cAutoComm::burstGraceMs() const
{
    const int silence = oComm ? oComm->silenceMs() : 100;
    // OnComm comes on the first poll more than `silence` after the poll that read the last bytes.
    return silence + 3 * cComm::PollIntervalMs;
}

void cAutoComm::onCommNotice()
{
    // Bytes that end before any probe went out (a burst of the window's own port, closed by InitComm)
    // or after the scan are no answer to anything.
    if (!m_scanning || m_port == 0)
        return;
    // The end of a burst whose bytes were all thrown away at the start of a probe: nothing to take.
    if (oComm && oComm->DataLen() == 0)
        return;
    oTimer->stop();
    oTimer->start(SettleMs);
    m_state = ReplyReceived;
}

void cAutoComm::cancelScan()
{
    if (!m_scanning)
        return;
    m_scanning = false;
    ++m_generation;
    oTimer->stop();
    m_state = Idle;
    if (oComm)
        oComm->CloseComm();
}

void cAutoComm::tick()
{
    // A tick that comes while a step lets the event loop run: that step sets the timer itself when
    // it goes on, so this one is dropped.
    if (m_inStep)
        return;
    oTimer->stop();
    if (!m_scanning)
        return;
    if (!oComm) {
        // The port object is gone (its owner is closing): nothing left to scan with.
        finish();
        return;
    }

    const QPointer<cAutoComm> self(this);
    m_inStep = true;
    switch (m_state) {
    case NextProbe:
        stepNextProbe();
        break;
    case AwaitReply:
        stepAwaitReply();
        break;
    case ReplyReceived:
        stepReplyReceived();
        break;
    case Idle:
        break;
    }
    if (self)
        m_inStep = false;
}

void cAutoComm::stepNextProbe()
{
    const QPointer<cAutoComm> self(this);
    const quint64 generation = m_generation;
    const int lastIndex = int(m_baudList.size()) - 1;

    if (m_baudIndex == lastIndex || m_port == 0) {
        m_baudIndex = -1;
        ++m_port;
        if (m_port > LastPort) {
            finish();
            emit AllOK();
            return;
        }
    }
    ++m_baudIndex;
    const int p = m_port;
    const int b = Baudrate();
    m_graceUsed = false;

    emit StartDetect(p, b);
    if (!stillRunning(self, generation))
        return;

    oComm->CloseComm();
    if (!letEventsRun())
        return;
    // A system console is never probed (a ports-folder link may name one): it counts as a port
    // that does not open.
    if (!oComm->isConsole(p))
        oComm->OpenComm(p, b, 0, 0); // one stop bit, no parity; a refusal shows in PortOpen

    if (oComm->PortOpen()) {
        // Bytes collected before this probe (a reply to an earlier request, the rest of a burst
        // whose probe has timed out) are no answer to it: they would stretch its window and be
        // shown with its answer.
        if (oComm->DataLen() > 0)
            oComm->GetData();
        oComm->SendData(m_probe); // a failed write simply gets no answer
        if (!letEventsRun())
            return;
        m_state = AwaitReply;
        arm(probeWindowMs(m_probe.size(), b));
        return;
    }

    // The port does not exist, is busy, or refuses the rate: its remaining rates are skipped.
    emit EndDetect(p, b, false);
    if (!stillRunning(self, generation))
        return;
    m_baudIndex = lastIndex;
    arm(PauseMs);
    m_state = NextProbe;
}

void cAutoComm::stepAwaitReply()
{
    // The port is read once more before deciding: an answer that began in the last moments of the
    // window sits in the driver's buffer, where the port object's poll has not yet seen it.
    if (!m_graceUsed && oComm->PortOpen()) {
        const QPointer<cAutoComm> self(this);
        const quint64 generation = m_generation;
        oComm->pollTick();
        if (!stillRunning(self, generation))
            return;
        if (m_state != AwaitReply)
            return; // that read ended a burst: its completion notice took over
    }
    // An answer that began inside the window belongs to this probe even when the port object has
    // not yet seen its end: wait once more for the completion notice.
    if (!m_graceUsed && oComm->DataLen() > 0) {
        m_graceUsed = true;
        arm(burstGraceMs());
        return;
    }

    oComm->CloseComm();
    arm(PauseMs);
    m_state = NextProbe;
    emit EndDetect(m_port, Baudrate(), false);
}

void cAutoComm::stepReplyReceived()
{
    const QPointer<cAutoComm> self(this);
    const quint64 generation = m_generation;

    m_recvBytes = oComm->GetData();
    m_continue = false;
    oComm->CloseComm();

    emit RecvData(m_recvBytes, m_continue);
    if (!stillRunning(self, generation))
        return;
    emit EndDetect(m_port, Baudrate(), true);
    if (!stillRunning(self, generation))
        return;

    if (!m_continue) {
        finish();
        emit AllOK();
        return;
    }
    arm(PauseMs);
    m_state = NextProbe;
}

void cAutoComm::arm(int intervalMs)
{
    oTimer->stop();
    oTimer->start(intervalMs);
}

void cAutoComm::finish()
{
    oTimer->stop();
    m_scanning = false;
    ++m_generation;
    m_state = Idle;
}

bool cAutoComm::letEventsRun()
{
    const QPointer<cAutoComm> self(this);
    const quint64 generation = m_generation;
    QCoreApplication::processEvents();
    if (!self)
        return false;
    if (!oComm) {
        // The port object went away meanwhile (its owner is closing): the scan ends quietly.
        finish();
        return false;
    }
    return stillRunning(self, generation);
}

bool cAutoComm::stillRunning(const QPointer<cAutoComm> &self, quint64 generation)
{
    // Reads the engine only through `self`: after a handler deleted it, `this` must not be used.
    // A handler may also have released the port object.
    return self && self->m_generation == generation && self->m_scanning && self->oComm;
}

#include "moc_cautocomm.cpp"
