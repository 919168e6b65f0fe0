// The whole main window against kt22-sim, in real time: the port panel opens the simulator's line,
// the buttons send through the request cycle, and the replies are decoded and logged.

#include "codec/crc16.h"
#include "codec/hextext.h"
#include "frmmain.h"
#include "frmmainui.h"
#include "recordingmessagesink.h"
#include "request/monitor.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"
#include "simprocess.h"
#include "testenv.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestE2eWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void resetWithinTwoSecondsOfStart();
    void identifierReadShowsFourMonitorLines();
    void splitReplyIsDecodedOnce();
    void badCrcReplyIsNeitherDecodedNorLogged();
    void newLineSettingsTakeEffectAtRestart();
    void lateReplyIsNotTakenForTheNextRequest();
    void silentStationGetsNoReplyLine();

private:
    // The window on COM<port> at `baud`, stop bits and parity positions; the port is open.
    void openWindow(int port, const QString &baud, int stopBit = 0, int parity = 0);
    void press(const char *name);
    QString text(const char *name) const;

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<SimProcess> sim;
    RecordingMessageSink messages;
    std::unique_ptr<frmMain> window;
    Ui::frmMain *ui = nullptr;
};

void TestE2eWindow::initTestCase()
{
    env = std::make_unique<TestEnv>();
}

void TestE2eWindow::cleanup()
{
    window.reset();
    sim.reset();
    messages.clear();
}

void TestE2eWindow::openWindow(int port, const QString &baud, int stopBit, int parity)
{
    window = std::make_unique<frmMain>(&messages);
    ui = window->ui();
    const int entry = ui->ComboPort->findText(QStringLiteral("COM%1").arg(port));
    QVERIFY2(entry >= 0, "the simulator's port is listed");
    ui->ComboPort->setCurrentIndex(entry);
    ui->Combt->setCurrentIndex(ui->Combt->findText(baud));
    ui->StopBit->setCurrentIndex(stopBit);
    ui->Parity->setCurrentIndex(parity);
    ui->cmdOpenPort->click();
    QVERIFY(window->comm()->PortOpen());
    ui->Slaveaddr->setText(QStringLiteral("1"));
}

void TestE2eWindow::press(const char *name)
{
    window->findChild<QPushButton *>(QLatin1String(name))->click();
}

QString TestE2eWindow::text(const char *name) const
{
    return window->findChild<QLineEdit *>(QLatin1String(name))->text();
}

void TestE2eWindow::resetWithinTwoSecondsOfStart()
{
    sim = std::make_unique<SimProcess>();
    // The window stays open for the whole test, however slow the machine (the 2 s window itself is
    // the simulator's model, tested in tst_modulemodel).
    QVERIFY2(sim->start({QStringLiteral("--port"), QStringLiteral("11"), QStringLiteral("--reset-window-ms"),
                         QStringLiteral("60000")}),
             qPrintable(sim->errorText()));
    openWindow(11, QStringLiteral("9600"));
    press("Command22");
    QTRY_COMPARE_WITH_TIMEOUT(messages.texts(), QStringList{QStringLiteral("复位成功")}, 3000);
    QCOMPARE(sim->logLines().last(), GetHEXString(appendCrc(QByteArray::fromHex("0106010 9AA55"))));
}

void TestE2eWindow::identifierReadShowsFourMonitorLines()
{
    sim = std::make_unique<SimProcess>();
    QVERIFY2(sim->start({QStringLiteral("--port"), QStringLiteral("12")}), qPrintable(sim->errorText()));
    openWindow(12, QStringLiteral("9600"));
    press("Command23"); // CLR
    press("Command58");
    QCOMPARE(text("random_ID"), QStringLiteral(" "));
    QTRY_VERIFY_WITH_TIMEOUT(text("random_ID") != QLatin1String(" "), 3000);
    bool ok = false;
    const int id = text("random_ID").toInt(&ok);
    QVERIFY(ok);

    const QString request = GetHEXString(appendCrc(QByteArray::fromHex("010300210001")));
    QCOMPARE(sim->logLines(), QStringList{request});
    QByteArray body = QByteArray::fromHex("010302");
    body.append(char(id >> 8));
    body.append(char(id & 0xFF));
    const QString reply = GetHEXString(appendCrc(body));
    QCOMPARE(window->monitor()->text(),
             QStringLiteral(" 发送: \r\n") + request + QStringLiteral("\r\n接收: \r\n") + reply + QStringLiteral("\r\n"));
    QVERIFY(messages.messages.isEmpty());
}

void TestE2eWindow::splitReplyIsDecodedOnce()
{
    sim = std::make_unique<SimProcess>();
    QVERIFY2(sim->start({QStringLiteral("--port"), QStringLiteral("13"), QStringLiteral("--split-ms"), QStringLiteral("150")}),
             qPrintable(sim->errorText()));
    openWindow(13, QStringLiteral("9600"));
    QSignalSpy processed(window->cycle(), &RequestCycle::replyProcessed);
    press("Command20");
    QTRY_COMPARE_WITH_TIMEOUT(processed.size(), 1, 3000);
    QCOMPARE(text("fhGPRSaddr"), QStringLiteral("1"));
    QTest::qWait(800);
    QCOMPARE(processed.size(), 1);
    QCOMPARE(window->monitor()->text().count(QStringLiteral("接收: ")), 1);
}

void TestE2eWindow::badCrcReplyIsNeitherDecodedNorLogged()
{
    sim = std::make_unique<SimProcess>();
    QVERIFY2(sim->start({QStringLiteral("--port"), QStringLiteral("14"), QStringLiteral("--bad-crc-every"), QStringLiteral("1")}),
             qPrintable(sim->errorText()));
    openWindow(14, QStringLiteral("9600"));
    QSignalSpy processed(window->cycle(), &RequestCycle::replyProcessed);
    press("Command58");
    QTRY_COMPARE_WITH_TIMEOUT(sim->logLines().size(), 1, 3000);
    QTest::qWait(1000); // the reply arrived, was cut by silence, waited for and dropped
    QCOMPARE(processed.size(), 0);
    QCOMPARE(text("random_ID"), QStringLiteral(" "));
    QVERIFY(!window->monitor()->text().contains(QStringLiteral("接收: ")));
    QCOMPARE(window->comm()->DataLen(), 0);
}

void TestE2eWindow::newLineSettingsTakeEffectAtRestart()
{
    sim = std::make_unique<SimProcess>();
    QVERIFY2(sim->start({QStringLiteral("--port"), QStringLiteral("15")}), qPrintable(sim->errorText()));
    openWindow(15, QStringLiteral("9600"));
    QSignalSpy processed(window->cycle(), &RequestCycle::replyProcessed);
    auto exchange = [&](const char *button) {
        const qsizetype before = processed.size();
        press(button);
        QTRY_COMPARE_WITH_TIMEOUT(processed.size(), before + 1, 3000);
    };

    // A new station address takes effect at once (the echo still comes from the old one).
    ui->fhGPRSaddr->setText(QStringLiteral("5"));
    exchange("Command21");
    ui->Slaveaddr->setText(QStringLiteral("5"));
    exchange("Command20");
    QCOMPARE(ui->fhGPRSaddr->text(), QStringLiteral("5"));

    ui->bt->setCurrentIndex(ui->bt->findText(QStringLiteral("19200")));
    exchange("Command6");
    ui->usart_PS->setCurrentIndex(2); // EVEN
    exchange("Command60");
    ui->usart_stop->setCurrentIndex(2); // 2.0
    exchange("Command64");
    // Until the restart the module still answers at 9600 8N1.
    exchange("Command7");
    QCOMPARE(ui->bt->currentText(), QStringLiteral("19200"));
    exchange("Command59");

    // At the old settings there is no answer any more.
    press("Command58");
    QTest::qWait(900);
    QCOMPARE(ui->random_ID->text(), QStringLiteral(" "));

    // At the new ones the module answers.
    ui->cmdClosePort->click();
    window.reset();
    openWindow(15, QStringLiteral("19200"), 1, 2);
    ui->Slaveaddr->setText(QStringLiteral("5"));
    QSignalSpy again(window->cycle(), &RequestCycle::replyProcessed);
    press("Command57");
    QTRY_COMPARE_WITH_TIMEOUT(again.size(), 1, 3000);
    QCOMPARE(ui->usart_PS->currentText(), QStringLiteral("EVEN"));
    press("Command65");
    QTRY_COMPARE_WITH_TIMEOUT(again.size(), 2, 3000);
    QCOMPARE(ui->usart_stop->currentText(), QStringLiteral("2.0"));
    QCOMPARE(again.first().at(1).toByteArray().at(0), char(5)); // from station 5
}

// A module that answers 2.5 s late. The identifier read goes to station 0; when the window has
// said that no reply came, the station read goes to station 5. The identifier's late reply (from
// station 1) is logged but never shown as the station; a read to station 1 then shows the right one.
void TestE2eWindow::lateReplyIsNotTakenForTheNextRequest()
{
    sim = std::make_unique<SimProcess>();
    QVERIFY2(sim->start({QStringLiteral("--port"), QStringLiteral("16"), QStringLiteral("--delay-ms"), QStringLiteral("2500")}),
             qPrintable(sim->errorText()));
    openWindow(16, QStringLiteral("9600"));
    QSignalSpy ignored(window->cycle(), &RequestCycle::replyIgnored);
    ui->Slaveaddr->setText(QStringLiteral("0"));
    press("Command58");
    QTRY_VERIFY_WITH_TIMEOUT(window->monitor()->text().contains(RequestCycle::NoReplyLine), 5000);
    ui->Slaveaddr->setText(QStringLiteral("5"));
    press("Command20");
    QCOMPARE(text("fhGPRSaddr"), QStringLiteral(" "));
    QTRY_COMPARE_WITH_TIMEOUT(ignored.size(), 1, 10000);
    const QByteArray late = ignored.first().at(1).toByteArray();
    QCOMPARE(late.left(3), QByteArray::fromHex("010302"));
    QVERIFY(window->monitor()->text().contains(QStringLiteral("接收: \r\n") + GetHEXString(late)));
    QCOMPARE(text("fhGPRSaddr"), QStringLiteral(" ")); // not the identifier
    QCOMPARE(text("random_ID"), QStringLiteral(" "));  // the identifier read was not pending any more

    ui->Slaveaddr->setText(QStringLiteral("1"));
    press("Command20");
    QTRY_COMPARE_WITH_TIMEOUT(text("fhGPRSaddr"), QStringLiteral("1"), 10000);
    QCOMPARE(ignored.size(), 1);
    QVERIFY(messages.messages.isEmpty());
}

// A station that nothing answers: after the request the monitor says once that no reply came.
void TestE2eWindow::silentStationGetsNoReplyLine()
{
    sim = std::make_unique<SimProcess>();
    QVERIFY2(sim->start({QStringLiteral("--port"), QStringLiteral("17")}), qPrintable(sim->errorText()));
    openWindow(17, QStringLiteral("9600"));
    press("Command23"); // CLR
    ui->Slaveaddr->setText(QStringLiteral("7"));
    press("Command58");
    const QString request = GetHEXString(appendCrc(QByteArray::fromHex("070300210001")));
    QTRY_COMPARE_WITH_TIMEOUT(window->monitor()->text(),
                              QStringLiteral(" 发送: \r\n") + request + QStringLiteral("\r\n接收: 无应答\r\n"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(sim->logLines(), QStringList{request}, 3000);
    QVERIFY(messages.messages.isEmpty()); // no message box
    QVERIFY(!ui->cmdOpenPort->isEnabled() && ui->cmdClosePort->isEnabled());
}

QTEST_MAIN(TestE2eWindow)
#include "tst_e2e_window.moc"
