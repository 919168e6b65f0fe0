#pragma once
// The main window's side of the port scan: the button Command1 ("自动查找", kept hidden by the form),
// the probe request, and the handlers of the engine's events, which log the scan in the monitor and
// select the port and baud rate that answered in ComboPort and Combt. The port stays closed and
// nothing is stored: the technician opens the port with 打开.
//
// Controls are found on the form by their object names: Command1, ComboPort, Combt, bt (lists and
// button), CH1, just1, fhGPRSaddr (text boxes). The monitor and PendingCommand belong to the cycle.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class cAutoComm;
class cComm;
class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;
class RequestCycle;

class AutoDetectFrontEnd : public QObject
{
    Q_OBJECT
public:
    // The probe: station 0 (every module answers it), read five holding registers from register 0.
    static const QString ProbeCommandText; // "00 03 00 00 00 05"

    AutoDetectFrontEnd(QWidget *form, RequestCycle &cycle, cComm &comm, QObject *parent = nullptr);
    ~AutoDetectFrontEnd() override;

    // The probe frame: the probe request with its CRC, 00 03 00 00 00 05 84 18.
    static QByteArray probeFrame();

    // Monitor lines of the scan.
    static QString startLine(int port, int baudrate);
    static QString endLine(int port, int baudrate, bool isOK);
    static QString recvLine(const QString &hexText);
    static const QString DoneLine; // "检测完成!"

    // The engine of the running scan, or null.
    cAutoComm *oAC() const;

public slots:
    // Starts a scan: clears the boxes that a later read fills, builds the probe, disables Command1,
    // sets PendingCommand to -1 and hands the window's port object and Timer1 to a new engine.
    void startScan();
    // Ends a running scan and releases the engine (the window calls this while it unloads).
    void releaseScan();

signals:
    // The scan has ended and its last line is in the monitor.
    void scanFinished();

private slots:
    void oAC_StartDetect(int CurCommPort, int CurBaudrate);
    void oAC_RecvData(QByteArray &outData, bool &isContinue);
    void oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
    void oAC_AllOK();

private:
    RequestCycle &m_cycle;
    QPointer<cComm> m_comm;
    QPointer<cAutoComm> m_oAC;
    QPushButton *Command1;
    QComboBox *ComboPort;
    QComboBox *Combt;
    QComboBox *bt;
    QLineEdit *CH1;
    QLineEdit *just1;
    QLineEdit *fhGPRSaddr;
};
