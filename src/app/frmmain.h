#pragma once
// The main window: the fixed layout of the Designer form, the serial port object, the port panel
// with its persisted choice, and the timers of the request cycle.

#include "settings/toolsettings.h"

#include <QTimer>
#include <QHash>
#include <QWidget>
#include <memory>

class AnalogOutputPanel;
class AutoDetectFrontEnd;
class cComm;
class CommParamsPanel;
class InputConfigPanel;
class MeasurementPanel;
class MessageSink;
class Monitor;
class RequestCycle;

namespace Ui {
class frmMain;
}

class frmMain : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ReplyWaitMs = 300;

    // Without a message sink the window shows real message boxes.
    explicit frmMain(MessageSink *messages = nullptr, QWidget *parent = nullptr);
    ~frmMain() override;

    Ui::frmMain *ui() const { return m_ui.get(); }
    cComm *comm() const { return oComm.get(); }
    MessageSink *messages() const { return m_messages; }
    // Timer1: the reply wait of the request cycle; created disabled, 300 ms.
    QTimer *replyTimer() { return &m_Timer1; }
    // The receive poll, handed to oComm.
    QTimer *timerPCComm() { return &m_timerPCComm; }
    // The request cycle (PendingCommand, SendCommand, reply intake) and the monitor box.
    RequestCycle *cycle() const { return m_cycle.get(); }
    Monitor *monitor() const { return m_monitor.get(); }
    AutoDetectFrontEnd *autoDetect() const { return m_autoDetect.get(); }

    // The refusal of 打开 when the entry's device (`listed`, its tooltip) has gone (`now` empty) or
    // the entry's number now names another device (`now`).
    static QString portChangedText(const QString &entry, const QString &listed, const QString &now);
    // The monitor line when the open port is lost: the entry ("COM3") and its device or address.
    static QString portLostLine(const QString &entry, const QString &device);
    // The warning before a port that names a system console is opened.
    static QString consoleWarningText(const QString &entry, const QString &device);
    // The refusal of 打开 for an entry that is not a port name by the one rule of names ("COM07").
    static QString notAPortNameText(const QString &entry);

public slots:
    // Lists the ports anew, keeping the chosen name when it is still listed. Runs when the list is
    // opened with the mouse, so a port that came back since the load can be chosen.
    void refreshPortList();
    // ComboPort is usable exactly when no port is open, 关闭 exactly when one is; 打开 when no port is
    // open and the chosen entry is not busy.
    void SetButtonState();
    // Whether entry `index` of ComboPort is a port that another program holds (listed, never opened).
    bool isBusyEntry(int index) const;
    // The monitor line for a port that another program holds.
    static QString busyPortLine(const QString &entry, const QString &device, const QString &reason);

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    void clearMonitor();
    // The open port's device went away (a USB adapter pulled out): the panel shows no open port.
    void oComm_portLost();

private:
    void setupForm();
    void Form_Load();
    void createPanels();
    // Fills ComboPort with the ports that open and, marked busy (disabled, the reason in the tooltip
    // and once in the monitor), those that another program holds. Selects `keepName` when listed, else
    // the stored name; the stored position only when no name was stored, so that a remembered port
    // that is gone never makes way for another device at its position.
    void fillPortList(const ToolSettings::Values &settings, bool warnWhenEmpty, const QString &keepName = QString());
    void warnNoPort();
    void restoreBaudrate(const ToolSettings::Values &settings);
    void refusePortChanged(const QString &entry, const QString &listed, const QString &now);
    void setLineParametersEnabled(bool enabled);
    // An auto-detect scan is running (its engine has not reported the end).
    bool scanRunning() const;
    void Form_Unload();

    std::unique_ptr<Ui::frmMain> m_ui;
    std::unique_ptr<MessageSink> m_ownMessages;
    MessageSink *m_messages = nullptr;
    std::unique_ptr<cComm> oComm;
    QTimer m_timerPCComm;
    QTimer m_Timer1;
    std::unique_ptr<Monitor> m_monitor;
    std::unique_ptr<RequestCycle> m_cycle;
    std::unique_ptr<CommParamsPanel> m_commParams;
    std::unique_ptr<AnalogOutputPanel> m_analogOutputs;
    std::unique_ptr<MeasurementPanel> m_measurement;
    std::unique_ptr<InputConfigPanel> m_inputConfig;
    std::unique_ptr<AutoDetectFrontEnd> m_autoDetect;
    // The entry and device of the last port that 打开 opened.
    QString m_openedEntry;
    QString m_openedDevice;
    // The busy ports of the last listing and their reasons, so that each is said once in the monitor.
    QHash<int, QString> m_busyPorts;
};
