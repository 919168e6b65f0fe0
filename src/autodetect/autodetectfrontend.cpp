/*
 * Runs the port scan behind Command1 with a cAutoComm engine. startScan blanks the result boxes,
 * builds the probe with its CRC, marks the cycle's pending command and hands the window's port
 * object and reply timer to a new engine. The engine's events arrive through direct connections:
 * lines go to the monitor, an answer selects its port and rate, and AllOK releases the engine,
 * re-enables the button and emits scanFinished.
 */
#include "autodetectfrontend.h"

#include "cautocomm.h"
#include "codec/crc16.h"
#include "codec/hextext.h"
#include "panels/formcontrols.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"
#include "settings/portname.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QCoreApplication>

const QString AutoDetectFrontEnd::ProbeCommandText = QStringLiteral("00 03 00 00 00 05");
const QString AutoDetectFrontEnd::DoneLine = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "检测完成!"));

AutoDetectFrontEnd::AutoDetectFrontEnd(QWidget *form, RequestCycle &cycle, cComm &comm, QObject *parent)
    : QObject(parent)
    , m_cycle(cycle)
    , m_comm(&comm)
    , Command1(formControl<QPushButton>(form, "Command1"))
    , ComboPort(formControl<QComboBox>(form, "ComboPort"))
    , Combt(formControl<QComboBox>(form, "Combt"))
    , bt(formControl<QComboBox>(form, "bt"))
    , CH1(formControl<QLineEdit>(form, "CH1"))
    , just1(formControl<QLineEdit>(form, "just1"))
    , fhGPRSaddr(formControl<QLineEdit>(form, "fhGPRSaddr"))
{
    connect(Command1, &QPushButton::clicked, this, &AutoDetectFrontEnd::startScan);
}

AutoDetectFrontEnd::~AutoDetectFrontEnd()
{
    releaseScan();
}

cAutoComm *AutoDetectFrontEnd::oAC() const
{
    return m_oAC;
}

QByteArray AutoDetectFrontEnd::probeFrame()
{
    // A probe text that fails to parse gives an empty body, not an error.
    QByteArray frame = GetByteArrForHexString(ProbeCommandText, QLatin1Char(' ')).value_or(QByteArray());
    const qsizetype bodySize = frame.size();
    // Room for the CRC; GetCRC gets bodySize so the two new bytes stay outside it, and the low
    // byte goes first.
    frame.resize(bodySize + 2);
    quint8 crcL = 0, crcH = 0;
    GetCRC(frame, bodySize, crcL, crcH);
    frame[bodySize] = char(crcL);
    frame[bodySize + 1] = char(crcH);
    return frame;
}

QString AutoDetectFrontEnd::startLine(int port, int baudrate)
{
    return QCoreApplication::translate("kt22", "开始检测: COM-%1, 波特率 = %2").arg(port).arg(baudrate);
}

QString AutoDetectFrontEnd::endLine(int port, int baudrate, bool isOK)
{
    return QCoreApplication::translate("kt22", "完成检测: COM-%1, 波特率 = %2, ").arg(port).arg(baudrate)
           + (isOK ? QCoreApplication::translate("kt22", "通讯正常") : QCoreApplication::translate("kt22", "通讯超时"));
}

QString AutoDetectFrontEnd::recvLine(const QString &hexText)
{
    return QCoreApplication::translate("kt22", "收到: ") + QStringLiteral("\r\n    ") + hexText;
}

void AutoDetectFrontEnd::startScan()
{
    if (!m_comm)
        return;

    // Blanked so that values read before the scan are not taken for its result.
    CH1->setText(QStringLiteral(" "));
    just1->setText(QStringLiteral(" "));
    fhGPRSaddr->setText(QStringLiteral(" "));
    bt->setCurrentIndex(0);

    const QByteArray probe = probeFrame();

    Command1->setEnabled(false);
    m_cycle.setPendingCommand(RequestCycle::ScanRunning);

    // A scan still running from an earlier start ends before its engine is replaced.
    releaseScan();
    m_oAC = new cAutoComm(this);
    // Direct connections run the handlers inside the engine's step, which is why releaseScan must
    // check inStep.
    connect(m_oAC, &cAutoComm::StartDetect, this, &AutoDetectFrontEnd::oAC_StartDetect, Qt::DirectConnection);
    connect(m_oAC, &cAutoComm::RecvData, this, &AutoDetectFrontEnd::oAC_RecvData, Qt::DirectConnection);
    connect(m_oAC, &cAutoComm::EndDetect, this, &AutoDetectFrontEnd::oAC_EndDetect, Qt::DirectConnection);
    connect(m_oAC, &cAutoComm::AllOK, this, &AutoDetectFrontEnd::oAC_AllOK, Qt::DirectConnection);

    // InitComm closes the window's port and stops its reply timer before the engine takes them
    // over.
    m_oAC->InitComm(m_comm, m_cycle.replyTimer(), probe);
    m_oAC->StartAutoDetect();
}

void AutoDetectFrontEnd::releaseScan()
{
    if (!m_oAC)
        return;
    cAutoComm *engine = m_oAC;
    // Cleared and disconnected before cancelScan, so nothing the engine does afterwards reaches
    // these handlers or finds it here.
    m_oAC = nullptr;
    disconnect(engine, nullptr, this, nullptr);
    engine->cancelScan();
    if (engine->inStep()) {
        // Released from inside one of its own steps (its AllOK, or the window closing while the step
        // lets events run): it must outlive that step, and outlive us if need be.
        engine->setParent(nullptr);
        engine->deleteLater();
    } else {
        // Outside a step nothing on the stack still uses the engine, so it is deleted at once.
        delete engine;
    }
}

void AutoDetectFrontEnd::oAC_StartDetect(int CurCommPort, int CurBaudrate)
{
    m_cycle.AppendMonitor(startLine(CurCommPort, CurBaudrate));
}

void AutoDetectFrontEnd::oAC_RecvData(QByteArray &outData, bool &isContinue)
{
    m_cycle.AppendMonitor(recvLine(GetHEXString(outData)));
    // False ends the scan at the first answer: the engine finishes and emits AllOK.
    isContinue = false;
    if (!m_oAC)
        return;

    // The port by its name: the list holds only the ports found at start-up, so a position would name
    // another port whenever a lower one is missing. No such entry: nothing is selected.
    ComboPort->setCurrentIndex(ComboPort->findText(PortName::of(m_oAC->ComPort()),
                                                   Qt::MatchExactly | Qt::MatchCaseSensitive));

    // Rates are matched by value after trimming, so engine rate 9600 selects an item " 9600"; no
    // match gives -1, which clears the selection.
    int found = -1;
    for (int i = 0; i < Combt->count(); ++i) {
        bool ok = false;
        const int rate = Combt->itemText(i).trimmed().toInt(&ok);
        if (ok && rate == m_oAC->Baudrate()) {
            found = i;
            break;
        }
    }
    Combt->setCurrentIndex(found);
}

void AutoDetectFrontEnd::oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK)
{
    m_cycle.AppendMonitor(endLine(CurCommPort, CurBaudrate, isOK));
}

void AutoDetectFrontEnd::oAC_AllOK()
{
    // DoneLine keeps the source text, marked with QT_TRANSLATE_NOOP, so it is translated here when
    // it is used.
    m_cycle.AppendMonitor(QCoreApplication::translate("kt22", DoneLine.toUtf8().constData()));
    releaseScan();
    Command1->setEnabled(true);
    emit scanFinished();
}

#include "moc_autodetectfrontend.cpp"
