#pragma once
// The main window: the fixed layout of the Designer form, the serial port object, the port panel
// with its persisted choice, and the timers of the request cycle.

#include <QTimer>
#include <QWidget>
#include <memory>

class cComm;
class MessageSink;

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

    // Traffic is logged in the monitor only while this is true; set when the window loads.
    bool AllowMonitor = false;

public slots:
    // ComboPort and 打开 are usable exactly when no port is open, 关闭 exactly when one is.
    void SetButtonState();

protected:
    void closeEvent(QCloseEvent *e) override;

private slots:
    void cmdOpenPort_Click();
    void cmdClosePort_Click();

private:
    void setupForm();
    void Form_Load();
    void fillPortList();
    void restoreBaudrate();
    void setLineParametersEnabled(bool enabled);
    void Form_Unload();

    std::unique_ptr<Ui::frmMain> m_ui;
    std::unique_ptr<MessageSink> m_ownMessages;
    MessageSink *m_messages = nullptr;
    std::unique_ptr<cComm> oComm;
    QTimer m_timerPCComm;
    QTimer m_Timer1;
};
