// The main window's load and its port panel against pseudo-terminals linked as COMn: the list, the
// 打开/关闭 states (including failed opens), and the persisted choice.

#include "settings/toolsettings.h"
#include "fonts.h"
#include "frmmain.h"
#include "frmsplash.h"
#include "autodetect/autodetectfrontend.h"
#include "autodetect/cautocomm.h"
#include "module1.h"
#include "portholder.h"
#include "ptyport.h"
#include "recordingmessagesink.h"
#include "panels/monitor.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "testenv.h"
#include "frmmainui.h"
#include "testmain.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <poll.h>
#include <QSettings>
#include <QStandardItemModel>
#include <QTest>
#include <memory>

class tst_PortPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadWithoutStoredChoice();
    void loadWithoutPorts();
    void openAndClose_data();
    void openAndClose();
    void openFailsWhenDeviceIsGone();
    void openRefusesAnotherDevice_data();
    void openRefusesAnotherDevice();
    void openRefusesNameOutsideTheRule();
    void listRefreshesWhenOpened();
    void choiceSurvivesRestart();
    void portNameWinsOverPosition_data();
    void portNameWinsOverPosition();
    void badStoredValues_data();
    void badStoredValues();
    void unloadClosesPort();
    void scanButtonStaysDisabledWhenPortVanishes();
    void consoleLinkIsWarnedAndNeverProbed();
    void busyPortIsListedAsBusy();
    void rememberedBusyPortStaysChosen();
    void rememberedPortGoneSelectsNothing();
    void startUpShowsMainWindow();

private:
    // Links a fresh pseudo-terminal as COM<number>.
    PtyPort *addPort(int number)
    {
        auto pty = std::make_unique<PtyPort>();
        if (!pty->isValid() || pty->linkAs(m_env->portsDir(), number).isEmpty())
            return nullptr;
        m_ptys.push_back(std::move(pty));
        return m_ptys.back().get();
    }
    // The machine's own serial devices (which would take free numbers) stay out of the lists: the
    // test environment confines the map to the links of the test's ports folder. (Sealing every
    // other number with a link that leads nowhere did the same before, and made each listing build
    // the map of a hundred links for each of the hundred numbers.) Call before the load.
    void keepMachinePortsOut()
    {
        QVERIFY2(PortMap::systemDevices().isEmpty(), "the port map is confined to the ports folder");
    }
    // The device of COM<number> goes away; the number stays taken.
    void unplug(int number)
    {
        const QString link = m_env->portsDir() + QStringLiteral("/COM%1").arg(number);
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/kt22-test-port"), link));
    }
    void writeSettingsText(const QByteArray &text)
    {
        const QString path = ToolSettings::filePath();
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    static QString stored(const QString &key)
    {
        QSettings settings(ToolSettings::filePath(), QSettings::IniFormat);
        return settings.value(QStringLiteral("Config/") + key).toString();
    }
    static QStringList entries(const Ui::frmMain *ui)
    {
        QStringList out;
        for (int i = 0; i < ui->ComboPort->count(); ++i)
            out << ui->ComboPort->itemText(i);
        return out;
    }
    // 打开, 关闭, ComboPort, the three line-parameter lists, Command1
    static QList<bool> enabledStates(const Ui::frmMain *ui)
    {
        return {ui->cmdOpenPort->isEnabled(), ui->cmdClosePort->isEnabled(), ui->ComboPort->isEnabled(),
                ui->Combt->isEnabled(), ui->StopBit->isEnabled(), ui->Parity->isEnabled(),
                ui->Command1->isEnabled()};
    }

    std::unique_ptr<TestEnv> m_env;
    std::vector<std::unique_ptr<PtyPort>> m_ptys;
    RecordingMessageSink m_sink;
};

void tst_PortPanel::initTestCase()
{
    installFontSubstitutions();
}

void tst_PortPanel::init()
{
    m_env = std::make_unique<TestEnv>();
    m_sink.clear();
}

void tst_PortPanel::cleanup()
{
    m_ptys.clear();
    m_env.reset();
}

void tst_PortPanel::loadWithoutStoredChoice()
{
    PtyPort *com12 = addPort(12);
    PtyPort *com3 = addPort(3);
    QVERIFY(com12 && com3);
    keepMachinePortsOut();

    frmMain w(&m_sink);
    const Ui::frmMain *ui = w.ui();
    QCOMPARE(entries(ui), (QStringList{"COM3", "COM12"}));
    // Each entry tells which device it stands for.
    QCOMPARE(ui->ComboPort->itemData(0, Qt::ToolTipRole).toString(), com3->slavePath());
    QCOMPARE(ui->ComboPort->itemData(1, Qt::ToolTipRole).toString(), com12->slavePath());
    QCOMPARE(ui->ComboPort->currentIndex(), 0);
    QCOMPARE(ui->Combt->currentText(), QStringLiteral("300"));
    QCOMPARE(ui->StopBit->currentText(), QStringLiteral("1"));
    QCOMPARE(ui->Parity->currentText(), QStringLiteral("None"));
    QCOMPARE(enabledStates(ui), (QList<bool>{true, false, true, true, true, true, true}));
    QVERIFY(ui->Command1->isHidden());
    QVERIFY(!w.comm()->PortOpen());
    QCOMPARE(w.replyTimer()->interval(), 300);
    QVERIFY(!w.replyTimer()->isActive());
    QVERIFY(!w.timerPCComm()->isActive());
    QCoreApplication::processEvents();
    QVERIFY(m_sink.messages.isEmpty());
    // Loading stores nothing.
    QVERIFY(!QFile::exists(ToolSettings::filePath()));
}

void tst_PortPanel::loadWithoutPorts()
{
    writeSettingsText("[Config]\nComPort=1\nBaudrate=5\n");
    keepMachinePortsOut();
    frmMain w(&m_sink);
    const Ui::frmMain *ui = w.ui();
    QCOMPARE(ui->ComboPort->count(), 0);
    // The stored baud rate is restored all the same.
    QCOMPARE(ui->Combt->currentText(), QStringLiteral("9600"));

    // The warning comes once the window is up, not from inside the load.
    QVERIFY(m_sink.messages.isEmpty());
    QTRY_COMPARE(m_sink.messages.size(), 1);
    QCOMPARE(m_sink.messages[0].text, QStringLiteral("未发现串口!"));
    QCOMPARE(m_sink.messages[0].title, QStringLiteral("警告"));
    QCOMPARE(m_sink.messages[0].icon, MessageSink::Icon::Information);

    // 打开 with an empty list does nothing.
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(!w.comm()->PortOpen());
    QCOMPARE(enabledStates(ui), (QList<bool>{true, false, true, true, true, true, true}));
    QCOMPARE(stored(QStringLiteral("ComPort")), QStringLiteral("1"));
    QCOMPARE(stored(QStringLiteral("Baudrate")), QStringLiteral("5"));
    QCOMPARE(m_sink.messages.size(), 1);
}

void tst_PortPanel::openAndClose_data()
{
    QTest::addColumn<int>("portIndex");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<int>("stopBit");
    QTest::addColumn<int>("parity");
    QTest::addColumn<bool>("opens");

    QTest::newRow("COM12 9600 8N1") << 1 << "9600" << 0 << 0 << true;
    QTest::newRow("COM3 115200 2 stop bits") << 0 << "115200" << 1 << 0 << true;
    QTest::newRow("COM3 300 even parity") << 0 << "300" << 0 << 2 << true;
    QTest::newRow("43000 has no code") << 0 << "43000" << 0 << 0 << false;
    QTest::newRow("56000 has no code") << 1 << "56000" << 0 << 0 << false;
}

void tst_PortPanel::openAndClose()
{
    QFETCH(int, portIndex);
    QFETCH(QString, baud);
    QFETCH(int, stopBit);
    QFETCH(int, parity);
    QFETCH(bool, opens);

    QVERIFY(addPort(3) && addPort(12));
    keepMachinePortsOut();
    frmMain w(&m_sink);
    Ui::frmMain *ui = w.ui();
    ui->ComboPort->setCurrentIndex(portIndex);
    ui->Combt->setCurrentText(baud);
    QCOMPARE(ui->Combt->currentText(), baud);
    ui->StopBit->setCurrentIndex(stopBit);
    ui->Parity->setCurrentIndex(parity);

    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QCOMPARE(w.comm()->PortOpen(), opens);
    if (opens) {
        QCOMPARE(w.comm()->portNumber(), portIndex == 0 ? 3 : 12);
        QVERIFY(w.timerPCComm()->isActive()); // the receive poll runs
        QCOMPARE(enabledStates(ui), (QList<bool>{false, true, false, false, false, false, false}));
        // Traffic of the open port is logged in the monitor.
        const QString before = w.monitor()->text();
        QTest::mouseClick(w.findChild<QPushButton *>(QStringLiteral("Command58")), Qt::LeftButton);
        QVERIFY(w.monitor()->text().startsWith(before + QStringLiteral("发送: \r\n")));
    } else {
        // No message; the buttons show that no port is open, and the line parameters stay locked.
        QCOMPARE(enabledStates(ui), (QList<bool>{true, false, true, false, false, false, false}));
    }
    QVERIFY(m_sink.messages.isEmpty());
    // The choice is stored whether or not the port opened.
    QCOMPARE(stored(QStringLiteral("ComPort")), QString::number(portIndex));
    QCOMPARE(stored(QStringLiteral("Baudrate")), QString::number(ui->Combt->currentIndex()));

    if (opens) {
        QTest::mouseClick(ui->cmdClosePort, Qt::LeftButton);
        QVERIFY(!w.comm()->PortOpen());
        QCOMPARE(enabledStates(ui), (QList<bool>{true, false, true, true, true, true, true}));
        // The port is free again: it opens a second time.
        QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
        QVERIFY(w.comm()->PortOpen());
    }
}

// The device of a listed entry goes away after the list was made: 打开 refuses with a message,
// opens nothing, stores nothing and refreshes the list; the other port still opens.
void tst_PortPanel::openFailsWhenDeviceIsGone()
{
    PtyPort *com3 = addPort(3);
    QVERIFY(com3 && addPort(4));
    keepMachinePortsOut();
    frmMain w(&m_sink);
    Ui::frmMain *ui = w.ui();
    QCOMPARE(entries(ui), (QStringList{"COM3", "COM4"}));
    // The adapter is unplugged after the list was made.
    unplug(3);
    ui->ComboPort->setCurrentIndex(0);
    ui->Combt->setCurrentText(QStringLiteral("9600"));

    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(!w.comm()->PortOpen());
    QCOMPARE(m_sink.texts(), QStringList{frmMain::portChangedText(QStringLiteral("COM3"), com3->slavePath(), QString())});
    QVERIFY(m_sink.texts().first().contains(com3->slavePath()));
    QCOMPARE(m_sink.messages.first().icon, MessageSink::Icon::Warning);
    QCOMPARE(entries(ui), QStringList{"COM4"});
    QCOMPARE(enabledStates(ui), (QList<bool>{true, false, true, true, true, true, true}));
    QVERIFY(!QFile::exists(ToolSettings::filePath()));

    // The other port opens with the same line parameters; after 关闭 everything is usable again.
    ui->ComboPort->setCurrentIndex(0);
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(w.comm()->PortOpen());
    QCOMPARE(w.comm()->portNumber(), 4);
    QCOMPARE(enabledStates(ui), (QList<bool>{false, true, false, false, false, false, false}));
    QTest::mouseClick(ui->cmdClosePort, Qt::LeftButton);
    QCOMPARE(enabledStates(ui), (QList<bool>{true, false, true, true, true, true, true}));
    QCOMPARE(m_sink.messages.size(), 1);
}

// The window reads an entry by the one rule of port names, as kt22ctl --port does: "COM07" is not
// taken for COM7 (nor any other port); 打开 says so and opens nothing.
void tst_PortPanel::openRefusesNameOutsideTheRule()
{
    PtyPort *com7 = addPort(7);
    QVERIFY(com7);
    frmMain w(&m_sink);
    Ui::frmMain *ui = w.ui();
    QCOMPARE(entries(ui), QStringList{"COM7"});
    ui->ComboPort->addItem(QStringLiteral("COM07"), com7->slavePath());
    ui->ComboPort->setItemData(1, com7->slavePath(), Qt::ToolTipRole);
    ui->ComboPort->setCurrentIndex(1);

    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(!w.comm()->PortOpen());
    QCOMPARE(m_sink.texts(), QStringList{frmMain::notAPortNameText(QStringLiteral("COM07"))});
    QCOMPARE(m_sink.messages.first().icon, MessageSink::Icon::Warning);
    QVERIFY(!QFile::exists(ToolSettings::filePath()));
    QCOMPARE(enabledStates(ui), (QList<bool>{true, false, true, true, true, true, true}));

    // Its own name opens it.
    ui->ComboPort->setCurrentIndex(0);
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(w.comm()->PortOpen());
    QCOMPARE(w.comm()->portNumber(), 7);
}

// What happened to the link COM1 between the listing and 打开. In no case is a device opened: not the
// new target, and not a system port that would otherwise take the freed number.
void tst_PortPanel::openRefusesAnotherDevice_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("link removed") << "removed";
    QTest::newRow("link leads nowhere") << "dangling";
    QTest::newRow("link points at another device") << "retargeted";
}

void tst_PortPanel::openRefusesAnotherDevice()
{
    QFETCH(QString, change);
    PtyPort *com1 = addPort(1);
    PtyPort other;
    QVERIFY(com1 && other.isValid());
    keepMachinePortsOut();
    frmMain w(&m_sink);
    Ui::frmMain *ui = w.ui();
    QCOMPARE(entries(ui), QStringList{"COM1"});
    const QString link = m_env->portsDir() + QStringLiteral("/COM1");
    QVERIFY(QFile::remove(link));
    QString now;
    if (change == QLatin1String("removed")) {
        now = PortMap::devicePath(1); // the freed number may go to a device of the system
    } else if (change == QLatin1String("dangling")) {
        QVERIFY(QFile::link(QStringLiteral("/nonexistent/kt22-test-port"), link));
    } else if (change == QLatin1String("retargeted")) {
        QVERIFY(QFile::link(other.slavePath(), link));
        now = other.slavePath();
    }
    ui->ComboPort->setCurrentIndex(0);
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);

    QVERIFY(!w.comm()->PortOpen());
    QCOMPARE(m_sink.texts(), QStringList{frmMain::portChangedText(QStringLiteral("COM1"), com1->slavePath(), now)});
    QVERIFY(!QFile::exists(ToolSettings::filePath()));
    QCOMPARE(enabledStates(ui), (QList<bool>{true, false, true, true, true, true, true}));
    // The list shows the line as it is now.
    const int entry = entries(ui).indexOf(QStringLiteral("COM1"));
    QCOMPARE(entry >= 0, !now.isEmpty());
    if (entry >= 0)
        QCOMPARE(ui->ComboPort->itemData(entry, Qt::ToolTipRole).toString(), now);
    if (change == QLatin1String("retargeted")) {
        QCOMPARE(entries(ui), QStringList{"COM1"});
        QCOMPARE(ui->ComboPort->currentIndex(), 0);
        QCOMPARE(ui->ComboPort->itemData(0, Qt::ToolTipRole).toString(), now);
        // Now that the list shows it, 打开 opens the new device.
        QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
        QVERIFY(w.comm()->PortOpen());
        QCOMPARE(m_sink.messages.size(), 1);
    }
}

// Opening the list with the mouse lists the ports anew: a port linked since the load appears, one
// whose device went away leaves, and the chosen port stays chosen. With a port open, nothing changes.
void tst_PortPanel::listRefreshesWhenOpened()
{
    PtyPort *com2 = addPort(2);
    QVERIFY(com2 && addPort(6));
    const QString com5Link = m_env->portsDir() + QStringLiteral("/COM5");
    keepMachinePortsOut();
    frmMain w(&m_sink);
    Ui::frmMain *ui = w.ui();
    QCOMPARE(entries(ui), (QStringList{"COM2", "COM6"}));
    ui->ComboPort->setCurrentIndex(1);

    PtyPort com5;
    QVERIFY(com5.isValid());
    QVERIFY(QFile::link(com5.slavePath(), com5Link));
    unplug(2);
    QTest::mouseClick(ui->ComboPort, Qt::LeftButton);
    ui->ComboPort->hidePopup();
    QCOMPARE(entries(ui), (QStringList{"COM5", "COM6"}));
    QCOMPARE(ui->ComboPort->currentText(), QStringLiteral("COM6"));
    QCOMPARE(ui->ComboPort->itemData(0, Qt::ToolTipRole).toString(), com5.slavePath());

    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(w.comm()->PortOpen());
    unplug(5);
    QTest::mouseClick(ui->ComboPort, Qt::LeftButton); // disabled while a port is open
    QCOMPARE(entries(ui), (QStringList{"COM5", "COM6"}));
    QVERIFY(m_sink.messages.isEmpty());
}

void tst_PortPanel::choiceSurvivesRestart()
{
    QVERIFY(addPort(2) && addPort(3));
    keepMachinePortsOut();
    {
        frmMain w(&m_sink);
        Ui::frmMain *ui = w.ui();
        ui->ComboPort->setCurrentIndex(1); // COM3, the second entry
        ui->Combt->setCurrentText(QStringLiteral("38400"));
        QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
        QVERIFY(w.comm()->PortOpen());
    }
    QCOMPARE(stored(QStringLiteral("ComPort")), QStringLiteral("1"));
    QCOMPARE(stored(QStringLiteral("ComPortName")), QStringLiteral("COM3"));
    QCOMPARE(stored(QStringLiteral("Baudrate")), QStringLiteral("7"));
    {
        frmMain w(&m_sink);
        QCOMPARE(w.ui()->ComboPort->currentText(), QStringLiteral("COM3"));
        QCOMPARE(w.ui()->Combt->currentText(), QStringLiteral("38400"));
        // Stop bits and parity are not kept.
        QCOMPARE(w.ui()->StopBit->currentIndex(), 0);
        QCOMPARE(w.ui()->Parity->currentIndex(), 0);
    }
    // One port left: COM3 moved to position 0, and its stored name finds it there.
    unplug(2);
    {
        frmMain w(&m_sink);
        QCOMPARE(entries(w.ui()), QStringList{"COM3"});
        QCOMPARE(w.ui()->ComboPort->currentText(), QStringLiteral("COM3"));
    }
    // Without the name (a file from an older version), position 1 is beyond the list, so nothing is
    // selected.
    QSettings(ToolSettings::filePath(), QSettings::IniFormat).remove(QStringLiteral("Config/ComPortName"));
    {
        frmMain w(&m_sink);
        QCOMPARE(entries(w.ui()), QStringList{"COM3"});
        QCOMPARE(w.ui()->ComboPort->currentIndex(), -1);
        QCOMPARE(w.ui()->ComboPort->currentText(), QString());
        // and 打开 does nothing
        QTest::mouseClick(w.ui()->cmdOpenPort, Qt::LeftButton);
        QVERIFY(!w.comm()->PortOpen());
        QCOMPARE(w.ui()->Combt->isEnabled(), true);
    }
}

// stored: the settings text; the list holds COM2, COM5 and COM8. The name is preferred when listed,
// the position is the fall-back.
void tst_PortPanel::portNameWinsOverPosition_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("selected");
    QTest::newRow("name listed, position elsewhere") << QByteArray("[Config]\nComPort=0\nComPortName=COM8\n") << "COM8";
    QTest::newRow("name listed, position beyond") << QByteArray("[Config]\nComPort=7\nComPortName=COM5\n") << "COM5";
    // The remembered port is gone: another port at its position is not chosen in its place.
    QTest::newRow("name not listed") << QByteArray("[Config]\nComPort=1\nComPortName=COM3\n") << "";
    QTest::newRow("name garbage") << QByteArray("[Config]\nComPort=2\nComPortName=\"COM8, x\"\n") << "COM8";
    QTest::newRow("no name (older file)") << QByteArray("[Config]\nComPort=1\n") << "COM5";
    QTest::newRow("neither usable") << QByteArray("[Config]\nComPort=x\nComPortName=COM9\n") << "";
}

void tst_PortPanel::portNameWinsOverPosition()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, selected);
    QVERIFY(addPort(2) && addPort(5) && addPort(8));
    keepMachinePortsOut();
    writeSettingsText(settings);
    frmMain w(&m_sink);
    QCOMPARE(w.ui()->ComboPort->currentText(), selected);
}

void tst_PortPanel::badStoredValues_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<int>("portIndex");
    QTest::addColumn<int>("baudIndex");

    QTest::newRow("absent") << QByteArray() << 0 << 0;
    QTest::newRow("other section only") << QByteArray("[Module]\nResetGuard=1\n") << 0 << 0;
    QTest::newRow("valid") << QByteArray("[Config]\nComPort=1\nBaudrate=11\n") << 1 << 11;
    QTest::newRow("spaces") << QByteArray("[Config]\nComPort=\" 1\"\nBaudrate=\"3 \"\n") << 1 << 3;
    QTest::newRow("not numbers") << QByteArray("[Config]\nComPort=abc\nBaudrate=x9\n") << -1 << 0;
    QTest::newRow("fractions") << QByteArray("[Config]\nComPort=0.5\nBaudrate=2.5\n") << -1 << 0;
    QTest::newRow("empty") << QByteArray("[Config]\nComPort=\nBaudrate=\n") << -1 << 0;
    QTest::newRow("negative") << QByteArray("[Config]\nComPort=-1\nBaudrate=-1\n") << -1 << 0;
    QTest::newRow("beyond the lists") << QByteArray("[Config]\nComPort=2\nBaudrate=12\n") << -1 << 0;
    QTest::newRow("huge") << QByteArray("[Config]\nComPort=99999999999\nBaudrate=4294967296\n") << -1 << 0;
    QTest::newRow("list value") << QByteArray("[Config]\nComPort=1, 2\nBaudrate=3, 4\n") << -1 << 0;
}

void tst_PortPanel::badStoredValues()
{
    QFETCH(QByteArray, settings);
    QFETCH(int, portIndex);
    QFETCH(int, baudIndex);

    QVERIFY(addPort(5) && addPort(6));
    keepMachinePortsOut();
    if (!settings.isEmpty())
        writeSettingsText(settings);
    frmMain w(&m_sink);
    QCOMPARE(w.ui()->ComboPort->count(), 2);
    QCOMPARE(w.ui()->ComboPort->currentIndex(), portIndex);
    QCOMPARE(w.ui()->Combt->currentIndex(), baudIndex);
    QCoreApplication::processEvents();
    QVERIFY(m_sink.messages.isEmpty());
}

void tst_PortPanel::unloadClosesPort()
{
    QVERIFY(addPort(7));
    keepMachinePortsOut();
    auto *w = new frmMain(&m_sink);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QTest::mouseClick(w->ui()->cmdOpenPort, Qt::LeftButton);
    cComm *comm = w->comm();
    QVERIFY(comm->PortOpen());
    QPointer<frmMain> guard(w);
    w->close();
    QVERIFY(!comm->PortOpen()); // closed by the unload, before the window goes
    QTRY_VERIFY(guard.isNull());
    // The device is free for the next user.
    cComm other;
    QCOMPARE(other.OpenComm(7, 9600, 0, 0), int(cComm::Opened));
    other.CloseComm();
}

// The scan's port vanishes while a probe waits for its answer: the window closes the port, but the
// scan button stays disabled until the engine reports the end of the scan.
void tst_PortPanel::scanButtonStaysDisabledWhenPortVanishes()
{
    PtyPort *com1 = addPort(1);
    QVERIFY(com1);
    keepMachinePortsOut();
    frmMain w(&m_sink);
    const Ui::frmMain *ui = w.ui();
    QSignalSpy lost(w.comm(), &cComm::portLost);
    QSignalSpy finished(w.autoDetect(), &AutoDetectFrontEnd::scanFinished);
    w.autoDetect()->startScan();
    QVERIFY(!ui->Command1->isEnabled());
    // The probe at 300 bit/s is out on COM1; its window is 1.2 s long.
    QTRY_VERIFY_WITH_TIMEOUT(w.comm()->PortOpen(), 5000);
    // The link leads nowhere before the device goes: once the window has closed the port, the
    // system hands the terminal's number to the next process that asks for one (another test's
    // simulator), and the scan, which goes on to COM1's next rates, would open that terminal.
    unplug(1);
    com1->closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 5000);
    QVERIFY(!w.comm()->PortOpen());
    // Disabled at every moment until the end is reported.
    while (finished.isEmpty()) {
        QVERIFY(!ui->Command1->isEnabled());
        QVERIFY(finished.wait(50) || w.autoDetect()->oAC());
    }
    QVERIFY(ui->Command1->isEnabled());
    const QString monitor = ui->txtMonitor->toPlainText();
    QVERIFY2(monitor.contains(QStringLiteral("完成检测: COM-1, 波特率 = 300, 通讯超时")), qPrintable(monitor));
    QVERIFY(monitor.endsWith(QStringLiteral("检测完成!\n")));
    // The scan reports the attempt itself; no line of the panel's own port comes in between.
    QVERIFY(!monitor.contains(QStringLiteral("串口已断开")));
    QCOMPARE(enabledStates(ui), (QList<bool>{true, false, true, true, true, true, true}));
}

// A link to a system console (here a pseudo-terminal named in the test's console list) is listed,
// opened after a warning when the user opens it, and never probed by a scan.
void tst_PortPanel::consoleLinkIsWarnedAndNeverProbed()
{
    PtyPort *com2 = addPort(2);
    QVERIFY(com2);
    keepMachinePortsOut();
    QVERIFY(m_env->setConsoles({com2->slavePath().mid(QStringLiteral("/dev/").size())}));
    frmMain w(&m_sink);
    const Ui::frmMain *ui = w.ui();
    QCOMPARE(entries(ui), QStringList{"COM2"});
    QVERIFY(w.comm()->isConsole(2));

    // A scan sends nothing there.
    QSignalSpy finished(w.autoDetect(), &AutoDetectFrontEnd::scanFinished);
    w.autoDetect()->startScan();
    QVERIFY(finished.wait(10000));
    QVERIFY(ui->txtMonitor->toPlainText().contains(QStringLiteral("开始检测: COM-2, 波特率 = 300\n完成检测: COM-2, 波特率 = 300, 通讯超时\n开始检测: COM-3")));
    pollfd pfd{com2->master(), POLLIN, 0};
    QCOMPARE(::poll(&pfd, 1, 0), 0);

    // 打开 says what it is, then opens it: the user asked for it.
    QVERIFY(m_sink.messages.isEmpty());
    ui->cmdOpenPort->click();
    QCOMPARE(m_sink.texts(), QStringList{frmMain::consoleWarningText(QStringLiteral("COM2"), com2->slavePath())});
    QCOMPARE(m_sink.messages[0].icon, MessageSink::Icon::Warning);
    QVERIFY(w.comm()->PortOpen());
}

// A port that another program holds is not opened to list it, and so not listed.
// A port that another program holds is listed, but cannot be chosen or opened; why is in its
// tooltip and, once, in the monitor.
void tst_PortPanel::busyPortIsListedAsBusy()
{
    PtyPort *com4 = addPort(4);
    PtyPort *com5 = addPort(5);
    QVERIFY(com4 && com5);
    keepMachinePortsOut();
    PortHolder holder(com4->slavePath());
    QVERIFY(holder.isHolding());
    frmMain w(&m_sink);
    Ui::frmMain *ui = w.ui();
    QCOMPARE(entries(ui), (QStringList{"COM4", "COM5"}));
    auto *model = qobject_cast<QStandardItemModel *>(ui->ComboPort->model());
    QVERIFY(model);
    QVERIFY(!model->item(0)->isEnabled());
    QVERIFY(model->item(1)->isEnabled());
    const QString tip = ui->ComboPort->itemData(0, Qt::ToolTipRole).toString();
    QVERIFY2(tip.startsWith(QStringLiteral("COM4 (%1) 被其他程序占用，不能打开 (busy: ").arg(com4->slavePath())), qPrintable(tip));
    QCOMPARE(ui->ComboPort->itemData(1, Qt::ToolTipRole).toString(), com5->slavePath());
    QCOMPARE(w.monitor()->text().count(tip), 1);
    // The first entry (no stored choice) is the busy one: 打开 cannot open it.
    QCOMPARE(ui->ComboPort->currentIndex(), 0);
    QVERIFY(!ui->cmdOpenPort->isEnabled());
    w.refreshPortList();
    QCOMPARE(w.monitor()->text().count(tip), 1); // said once while it stays busy
    ui->ComboPort->setCurrentIndex(1);
    QVERIFY(ui->cmdOpenPort->isEnabled());

    holder.release();
    ui->ComboPort->setCurrentIndex(0);
    w.refreshPortList();
    QCOMPARE(entries(ui), (QStringList{"COM4", "COM5"}));
    QVERIFY(model->item(0)->isEnabled());
    QCOMPARE(ui->ComboPort->itemData(0, Qt::ToolTipRole).toString(), com4->slavePath());
    QCOMPARE(ui->ComboPort->currentText(), QStringLiteral("COM4"));
    QVERIFY(ui->cmdOpenPort->isEnabled());
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(w.comm()->PortOpen());
    QVERIFY(m_sink.messages.isEmpty());
}

// The remembered port is held by another program at the next start: it stays the chosen entry,
// marked busy, and the port that now sits at its old position is not chosen in its place.
void tst_PortPanel::rememberedBusyPortStaysChosen()
{
    PtyPort *com4 = addPort(4);
    QVERIFY(addPort(3) && com4 && addPort(5));
    keepMachinePortsOut();
    writeSettingsText("[Config]\nComPort=1\nComPortName=COM4\nBaudrate=5\n");
    PortHolder holder(com4->slavePath());
    QVERIFY(holder.isHolding());
    frmMain w(&m_sink);
    Ui::frmMain *ui = w.ui();
    QCOMPARE(entries(ui), (QStringList{"COM3", "COM4", "COM5"}));
    QCOMPARE(ui->ComboPort->currentText(), QStringLiteral("COM4"));
    QVERIFY(!ui->cmdOpenPort->isEnabled());
    QVERIFY(w.monitor()->text().contains(QStringLiteral("COM4 (%1) 被其他程序占用，不能打开").arg(com4->slavePath())));
    // Even pressed directly, nothing opens and nothing is stored.
    w.metaObject()->invokeMethod(&w, "cmdOpenPort_Click");
    QVERIFY(!w.comm()->PortOpen());
    QCOMPARE(stored(QStringLiteral("ComPortName")), QStringLiteral("COM4"));
}

// The remembered port is gone at the next start: nothing is chosen until the user chooses, and the
// port that now sits at its old position is not opened by 打开.
void tst_PortPanel::rememberedPortGoneSelectsNothing()
{
    QVERIFY(addPort(3) && addPort(5));
    keepMachinePortsOut();
    writeSettingsText("[Config]\nComPort=1\nComPortName=COM4\nBaudrate=5\n");
    frmMain w(&m_sink);
    Ui::frmMain *ui = w.ui();
    QCOMPARE(entries(ui), (QStringList{"COM3", "COM5"}));
    QCOMPARE(ui->ComboPort->currentIndex(), -1);
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(!w.comm()->PortOpen());
    QCOMPARE(stored(QStringLiteral("ComPortName")), QStringLiteral("COM4"));
    // A refresh keeps the choice open too.
    w.refreshPortList();
    QCOMPARE(ui->ComboPort->currentIndex(), -1);
    ui->ComboPort->setCurrentIndex(1);
    QTest::mouseClick(ui->cmdOpenPort, Qt::LeftButton);
    QVERIFY(w.comm()->PortOpen());
    QCOMPARE(stored(QStringLiteral("ComPortName")), QStringLiteral("COM5"));
}

void tst_PortPanel::startUpShowsMainWindow()
{
    QVERIFY(addPort(9));
    keepMachinePortsOut();
    writeSettingsText("[Config]\nComPort=0\nBaudrate=5\n");

    QPointer<frmSplash> splash = Module1::Main();
    QVERIFY(splash);
    splash->timer()->stop(); // the test drives the count
    for (int i = 0; i < 15; ++i)
        splash->tick();
    QPointer<frmMain> main = qobject_cast<frmMain *>(splash->mainWindow());
    QVERIFY(main);
    QVERIFY(main->isVisible());
    QVERIFY(main->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(main->ui()->ComboPort->currentText(), QStringLiteral("COM9"));
    QCOMPARE(main->ui()->Combt->currentText(), QStringLiteral("9600"));
    for (int i = 0; i < 5; ++i)
        splash->tick();
    QTRY_VERIFY(splash.isNull());
    QVERIFY(main);

    QTest::mouseClick(main->ui()->cmdOpenPort, Qt::LeftButton);
    QVERIFY(main->comm()->PortOpen());
    main->close();
    QTRY_VERIFY(main.isNull());
    cComm other;
    QCOMPARE(other.OpenComm(9, 9600, 0, 0), int(cComm::Opened));
}

KT22_TEST_MAIN(tst_PortPanel)
#include "tst_portpanel.moc"
