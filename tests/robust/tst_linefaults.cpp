// Line faults, end to end against kt22-sim in real time: the simulator is killed (SIGKILL, the
// device vanishes as when a USB adapter is pulled out) while the port is merely open, while a
// request is pending, and just before a write. The window must neither crash nor hang, its port
// panel must show no open port, a failed write must never be logged as sent, and opening again must
// work once a new simulator brings the line back. kt22ctl must end with exit code 2 or 3 and one
// line on stderr.

#include "frmmain.h"
#include "buildpath.h"
#include "frmmainui.h"
#include "recordingmessagesink.h"
#include "simprocess.h"
#include "testenv.h"
#include "testmain.h"

#include "panels/monitor.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestLineFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void windowSurvivesLoss_data();
    void windowSurvivesLoss();
    void writeAfterLossIsNotLogged();
    void ctlLosesLine_data();
    void ctlLosesLine();
    void ctlStaleLinkIsPortNotOpened();

private:
    void openWindow(int port);
    bool startSim(int port, const QStringList &extra = {});
    void pullAdapter(int port);
    void readIdentifier();

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<SimProcess> sim;
    RecordingMessageSink messages;
    std::unique_ptr<frmMain> window;
};

void TestLineFaults::initTestCase()
{
    env = std::make_unique<TestEnv>();
}

void TestLineFaults::cleanup()
{
    window.reset();
    sim.reset();
    messages.clear();
    // A killed simulator leaves its link behind; the system may give its terminal number to the next
    // simulator, which then refuses a link that looks taken. Each test starts with an empty folder.
    QDir ports(env->portsDir());
    for (const QString &name : ports.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        ports.remove(name);
}

bool TestLineFaults::startSim(int port, const QStringList &extra)
{
    sim = std::make_unique<SimProcess>();
    if (!sim->start(QStringList{QStringLiteral("--port"), QString::number(port)} + extra)) {
        qWarning("%s", qPrintable(sim->errorText()));
        return false;
    }
    return true;
}

// The simulator ends with SIGKILL, as when the adapter is pulled out: its terminal goes and its link
// stays behind. That link names the terminal's number (/dev/pts/N), which the system hands to the
// next process that asks for a terminal; on a busy machine that may be any process at any moment,
// and the link would then lead to a live terminal that is not the module's. So the link is pointed
// at a device that nothing creates: it stays what the test means, a link whose device has gone.
void TestLineFaults::pullAdapter(int port)
{
    const QString link = env->portsDir() + QStringLiteral("/COM%1").arg(port);
    QVERIFY(QFileInfo(link).isSymLink());
    sim->kill();
    QVERIFY(!sim->isRunning());
    QVERIFY(QFile::remove(link));
    QVERIFY(QFile::link(env->configHome() + QStringLiteral("/unplugged/ttyUSB%1").arg(port), link));
}

void TestLineFaults::openWindow(int port)
{
    Ui::frmMain *ui = window->ui();
    const int entry = ui->ComboPort->findText(QStringLiteral("COM%1").arg(port));
    QVERIFY2(entry >= 0, "the simulator's port is listed");
    ui->ComboPort->setCurrentIndex(entry);
    ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("9600")));
    ui->cmdOpenPort->click();
    QVERIFY(window->comm()->PortOpen());
    QVERIFY(!ui->cmdOpenPort->isEnabled());
    ui->Slaveaddr->setText(QStringLiteral("1"));
}

void TestLineFaults::readIdentifier()
{
    QSignalSpy processed(window->cycle(), &RequestCycle::replyProcessed);
    window->ui()->Command58->click();
    QTRY_COMPARE_WITH_TIMEOUT(processed.size(), 1, 3000);
    bool ok = false;
    window->ui()->random_ID->text().toInt(&ok);
    QVERIFY(ok);
}

// pending: a request is out when the line goes (the simulator hears it but stays silent).
void TestLineFaults::windowSurvivesLoss_data()
{
    QTest::addColumn<bool>("pending");
    QTest::newRow("port open, idle") << false;
    QTest::newRow("request pending") << true;
}

void TestLineFaults::windowSurvivesLoss()
{
    QFETCH(bool, pending);
    const int port = pending ? 32 : 31;
    QVERIFY(startSim(port, pending ? QStringList{QStringLiteral("--silent")} : QStringList{}));
    window = std::make_unique<frmMain>(&messages);
    openWindow(port);
    if (QTest::currentTestFailed())
        return;
    Ui::frmMain *ui = window->ui();
    QSignalSpy lost(window->comm(), &cComm::portLost);
    QSignalSpy processed(window->cycle(), &RequestCycle::replyProcessed);
    const QString device = ui->ComboPort->currentData(Qt::ToolTipRole).toString();
    ui->Command23->click(); // CLR

    if (pending) {
        ui->Command58->click();
        QTRY_COMPARE_WITH_TIMEOUT(sim->logLines().size(), 1, 3000);
        QCOMPARE(ui->random_ID->text(), QStringLiteral(" "));
    }
    pullAdapter(port);
    if (QTest::currentTestFailed())
        return;

    // The window notices the loss once and closes the port (how late its event loop runs meanwhile
    // is measured by bench_lateness).
    QVERIFY(lost.wait(5000));
    QCOMPARE(lost.size(), 1);
    QVERIFY(!window->comm()->PortOpen());
    QVERIFY(ui->cmdOpenPort->isEnabled());
    QVERIFY(ui->ComboPort->isEnabled());
    QVERIFY(!ui->cmdClosePort->isEnabled());
    QCOMPARE(processed.size(), 0);
    QVERIFY(!ui->txtMonitor->toPlainText().contains(QStringLiteral("接收: ")));
    QVERIFY(messages.messages.isEmpty());
    // One line says that the port was lost, after the request that got no outcome; the no-reply
    // bound that runs out later adds nothing.
    const QString lostLine = frmMain::portLostLine(QStringLiteral("COM%1").arg(port), device);
    QTRY_VERIFY(!window->cycle()->noReplyTimer()->isActive());
    QStringList lines = ui->txtMonitor->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (pending) {
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QStringLiteral(" 发送: "));
    } else {
        QCOMPARE(lines.size(), 1);
    }
    QCOMPARE(lines.last().trimmed(), lostLine);

    // A button now says that the port is not open and sends nothing.
    const QString monitorBefore = ui->txtMonitor->toPlainText();
    ui->Command20->click();
    QCOMPARE(messages.texts(), QStringList{RequestCycle::PortClosedText});
    QCOMPARE(ui->txtMonitor->toPlainText(), monitorBefore);
    messages.clear();

    // Opening the dead port fails cleanly; once the line is back it opens and works.
    ui->cmdOpenPort->click();
    QVERIFY(!window->comm()->PortOpen());
    QVERIFY(ui->cmdOpenPort->isEnabled());
    // with a message that names the port whose device has gone
    QCOMPARE(messages.texts().size(), 1);
    QVERIFY(messages.texts().first().startsWith(QStringLiteral("COM%1 (").arg(port)));
    messages.clear();
    // The stale link stays until somebody removes it; the technician does before the new line.
    QVERIFY(QFile::remove(env->portsDir() + QStringLiteral("/COM%1").arg(port)));
    QVERIFY(startSim(port));
    // The dead entry left the list at the refused 打开; opening the list shows the port again.
    QTest::mouseClick(ui->ComboPort, Qt::LeftButton);
    ui->ComboPort->hidePopup();
    openWindow(port);
    if (QTest::currentTestFailed())
        return;
    readIdentifier();
}

void TestLineFaults::writeAfterLossIsNotLogged()
{
    QVERIFY(startSim(33));
    window = std::make_unique<frmMain>(&messages);
    openWindow(33);
    if (QTest::currentTestFailed())
        return;
    Ui::frmMain *ui = window->ui();
    QSignalSpy lost(window->comm(), &cComm::portLost);
    QSignalSpy sent(window->comm(), &cComm::OnSend);
    ui->Command23->click(); // CLR

    // The device is gone before the window had a chance to notice: the write itself meets the loss.
    sim->kill();
    ui->Command58->click();
    QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 2000);
    QCOMPARE(sent.size(), 0);
    // Nothing is logged as sent; one line says that the port was lost.
    QCOMPARE(ui->txtMonitor->toPlainText(),
             QStringLiteral(" ") + frmMain::portLostLine(QStringLiteral("COM33"), ui->ComboPort->currentData(Qt::ToolTipRole).toString())
                 + QStringLiteral("\n"));
    QVERIFY(!window->comm()->PortOpen());
    QVERIFY(ui->cmdOpenPort->isEnabled());
}

// kt22ctl as a child process loses its line in the middle of a transaction.
void TestLineFaults::ctlLosesLine_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("read") << QStringLiteral("get id");
    QTest::newRow("write") << QStringLiteral("set output 1 2000raw");
}

void TestLineFaults::ctlLosesLine()
{
    QFETCH(QString, command);
    QVERIFY(startSim(34, {QStringLiteral("--silent")}));
    QProcess ctl;
    ctl.start(buildPath(KT22CTL_PATH),
              QStringList{QStringLiteral("--port"), QStringLiteral("COM34"), QStringLiteral("--station"),
                          QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("3000"),
                          QStringLiteral("--retries"), QStringLiteral("1")}
                  + command.split(QLatin1Char(' ')));
    QVERIFY(ctl.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(sim->logLines().size(), 1, 5000);
    sim->kill();
    QVERIFY2(ctl.waitForFinished(15000), "kt22ctl ends after losing its line");
    QCOMPARE(ctl.exitStatus(), QProcess::NormalExit);
    const int code = ctl.exitCode();
    const QString err = QString::fromUtf8(ctl.readAllStandardError());
    // A lost line is exit 2, before the time-out (3 s, two tries) could have passed.
    QVERIFY2(code == 2, qPrintable(QStringLiteral("exit %1: %2").arg(code).arg(err)));
    const QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().startsWith(QLatin1String("kt22ctl: ")));
    QVERIFY2(lines.first().contains(QLatin1String("COM34")), qPrintable(lines.first()));
    QVERIFY(!lines.first().contains(QLatin1String("no reply")));
    QVERIFY(ctl.readAllStandardOutput().isEmpty());
}

// After the adapter was pulled the link in the ports folder dangles: the port cannot be opened.
void TestLineFaults::ctlStaleLinkIsPortNotOpened()
{
    QVERIFY(startSim(35));
    pullAdapter(35);
    if (QTest::currentTestFailed())
        return;
    QProcess ctl;
    ctl.start(buildPath(KT22CTL_PATH), {QStringLiteral("--port"), QStringLiteral("COM35"), QStringLiteral("get"),
                                             QStringLiteral("id")});
    QVERIFY(ctl.waitForFinished(15000));
    QCOMPARE(ctl.exitCode(), 2);
    const QStringList lines = QString::fromUtf8(ctl.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.first().contains(QLatin1String("COM35")));
}

KT22_TEST_MAIN(TestLineFaults)
#include "tst_linefaults.moc"
