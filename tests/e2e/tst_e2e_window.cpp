// The whole main window against kt22-sim, in real time: the port panel opens the simulator's line,
// the buttons send through the request cycle, and the replies are decoded and logged.

#include "codec/crc16.h"
#include "codec/hextext.h"
#include "panels/monitor.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"
#include "simprocess.h"
#include "testenv.h"
#include "testmain.h"
#include "windowrig.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

class TestE2eWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void resetWithinTwoSecondsOfStart();
    void identifierReadShowsFourMonitorLines();
    void splitReplyIsDecodedOnce();
    void badCrcReplyIsShownNotDecoded();
    void newLineSettingsTakeEffectAtRestart();
    void lateReplyIsNotTakenForTheNextRequest();
    void silentStationGetsNoReplyLine();
    void twoModulesAnswerTheBroadcast_data();
    void twoModulesAnswerTheBroadcast();

private:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<SimProcess> sim;
    WindowRig rig;
};

void TestE2eWindow::initTestCase()
{
    env = std::make_unique<TestEnv>();
}

void TestE2eWindow::cleanup()
{
    rig.close();
    rig.messages.clear();
    sim.reset();
}

void TestE2eWindow::resetWithinTwoSecondsOfStart()
{
    sim = std::make_unique<SimProcess>();
    // The window stays open for the whole test, however slow the machine (the 2 s window itself is
    // the simulator's model, tested in tst_modulemodel).
    QVERIFY2(sim->start({QStringLiteral("--port"), QStringLiteral("11"), QStringLiteral("--reset-window-ms"),
                         QStringLiteral("60000")}),
             qPrintable(sim->errorText()));
    QVERIFY2(rig.open(11, QStringLiteral("9600")), qPrintable(rig.error));
    rig.press("Command22");
    QTRY_COMPARE_WITH_TIMEOUT(rig.messages.texts(), QStringList{QStringLiteral("复位成功")}, 3000);
    QCOMPARE(sim->logLines().last(), GetHEXString(appendCrc(QByteArray::fromHex("0106010 9AA55"))));
}

void TestE2eWindow::identifierReadShowsFourMonitorLines()
{
    sim = std::make_unique<SimProcess>();
    QVERIFY2(sim->start({QStringLiteral("--port"), QStringLiteral("12")}), qPrintable(sim->errorText()));
    QVERIFY2(rig.open(12, QStringLiteral("9600")), qPrintable(rig.error));
    rig.press("Command23"); // CLR
    rig.press("Command58");
    QCOMPARE(rig.text("random_ID"), QStringLiteral(" "));
    QTRY_VERIFY_WITH_TIMEOUT(rig.text("random_ID") != QLatin1String(" "), 3000);
    bool ok = false;
    const int id = rig.text("random_ID").toInt(&ok);
    QVERIFY(ok);

    const QString request = GetHEXString(appendCrc(QByteArray::fromHex("010300210001")));
    QCOMPARE(sim->logLines(), QStringList{request});
    QByteArray body = QByteArray::fromHex("010302");
    body.append(char(id >> 8));
    body.append(char(id & 0xFF));
    const QString reply = GetHEXString(appendCrc(body));
    QCOMPARE(rig.window->monitor()->text(),
             QStringLiteral(" 发送: \r\n") + request + QStringLiteral("\r\n接收: \r\n") + reply + QStringLiteral("\r\n"));
    QVERIFY(rig.messages.messages.isEmpty());
}

void TestE2eWindow::splitReplyIsDecodedOnce()
{
    sim = std::make_unique<SimProcess>();
    QVERIFY2(sim->start({QStringLiteral("--port"), QStringLiteral("13"), QStringLiteral("--split-ms"), QStringLiteral("150")}),
             qPrintable(sim->errorText()));
    QVERIFY2(rig.open(13, QStringLiteral("9600")), qPrintable(rig.error));
    QSignalSpy processed(rig.window->cycle(), &RequestCycle::replyProcessed);
    rig.press("Command20");
    QTRY_COMPARE_WITH_TIMEOUT(processed.size(), 1, 3000);
    QCOMPARE(rig.text("fhGPRSaddr"), QStringLiteral("1"));
    // A second read, itself split: had the first reply's second half been taken on its own, it would
    // be logged before this reply, or spoil it.
    QSignalSpy dropped(rig.window->cycle(), &RequestCycle::replyDropped);
    rig.press("Command58");
    QTRY_COMPARE_WITH_TIMEOUT(processed.size(), 2, 3000);
    QVERIFY(rig.text("random_ID") != QLatin1String(" "));
    QCOMPARE(dropped.size(), 0);
    QCOMPARE(rig.window->monitor()->text().count(QStringLiteral("接收: ")), 2);
}

void TestE2eWindow::badCrcReplyIsShownNotDecoded()
{
    sim = std::make_unique<SimProcess>();
    QVERIFY2(sim->start({QStringLiteral("--port"), QStringLiteral("14"), QStringLiteral("--bad-crc-every"), QStringLiteral("1")}),
             qPrintable(sim->errorText()));
    QVERIFY2(rig.open(14, QStringLiteral("9600")), qPrintable(rig.error));
    QSignalSpy processed(rig.window->cycle(), &RequestCycle::replyProcessed);
    QSignalSpy dropped(rig.window->cycle(), &RequestCycle::replyDropped);
    rig.press("Command58");
    // The reply arrives, is cut by silence, waited for and dropped.
    QTRY_COMPARE_WITH_TIMEOUT(dropped.size(), 1, 3000);
    QCOMPARE(sim->logLines().size(), 1);
    const QByteArray bytes = dropped.first().at(1).toByteArray();
    QCOMPARE(bytes.left(3), QByteArray::fromHex("010302"));
    QCOMPARE(dropped.first().at(2).toInt(), int(RequestCycle::Drop::BadCrc));
    QCOMPARE(processed.size(), 0);
    QCOMPARE(rig.text("random_ID"), QStringLiteral(" "));
    QVERIFY(rig.window->monitor()->text().endsWith(QStringLiteral("接收: \r\n") + GetHEXString(bytes)
                                                   + QStringLiteral("\r\n未采用: CRC校验错误\r\n")));
    QCOMPARE(rig.window->comm()->DataLen(), 0);
}

void TestE2eWindow::newLineSettingsTakeEffectAtRestart()
{
    sim = std::make_unique<SimProcess>();
    QVERIFY2(sim->start({QStringLiteral("--port"), QStringLiteral("15")}), qPrintable(sim->errorText()));
    QVERIFY2(rig.open(15, QStringLiteral("9600")), qPrintable(rig.error));
    QSignalSpy processed(rig.window->cycle(), &RequestCycle::replyProcessed);
    auto exchange = [&](const char *button) {
        const qsizetype before = processed.size();
        rig.press(button);
        QTRY_COMPARE_WITH_TIMEOUT(processed.size(), before + 1, 3000);
    };

    // A new station address takes effect at once (the echo still comes from the old one).
    rig.ui->fhGPRSaddr->setText(QStringLiteral("5"));
    exchange("Command21");
    rig.ui->Slaveaddr->setText(QStringLiteral("5"));
    exchange("Command20");
    QCOMPARE(rig.ui->fhGPRSaddr->text(), QStringLiteral("5"));

    rig.ui->bt->setCurrentIndex(rig.ui->bt->findText(QStringLiteral("19200")));
    exchange("Command6");
    rig.ui->usart_PS->setCurrentIndex(2); // EVEN
    exchange("Command60");
    rig.ui->usart_stop->setCurrentIndex(2); // 2.0
    exchange("Command64");
    // Until the restart the module still answers at 9600 8N1.
    exchange("Command7");
    QCOMPARE(rig.ui->bt->currentText(), QStringLiteral("19200"));
    exchange("Command59");

    // At the old settings there is no answer any more: not a byte until the no-reply bound.
    QSignalSpy noReply(rig.window->cycle()->noReplyTimer(), &QTimer::timeout);
    rig.press("Command58");
    QTRY_COMPARE_WITH_TIMEOUT(noReply.size(), 1, 5000);
    QVERIFY(rig.window->monitor()->text().endsWith(RequestCycle::NoReplyLine + QStringLiteral("\r\n")));
    QCOMPARE(rig.ui->random_ID->text(), QStringLiteral(" "));

    // At the new ones the module answers.
    rig.ui->cmdClosePort->click();
    rig.close();
    QVERIFY2(rig.open(15, QStringLiteral("19200"), 1, 2), qPrintable(rig.error));
    rig.ui->Slaveaddr->setText(QStringLiteral("5"));
    QSignalSpy again(rig.window->cycle(), &RequestCycle::replyProcessed);
    rig.press("Command57");
    QTRY_COMPARE_WITH_TIMEOUT(again.size(), 1, 3000);
    QCOMPARE(rig.ui->usart_PS->currentText(), QStringLiteral("EVEN"));
    rig.press("Command65");
    QTRY_COMPARE_WITH_TIMEOUT(again.size(), 2, 3000);
    QCOMPARE(rig.ui->usart_stop->currentText(), QStringLiteral("2.0"));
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
    QVERIFY2(rig.open(16, QStringLiteral("9600")), qPrintable(rig.error));
    QSignalSpy ignored(rig.window->cycle(), &RequestCycle::replyDropped);
    rig.ui->Slaveaddr->setText(QStringLiteral("0"));
    rig.press("Command58");
    QTRY_VERIFY_WITH_TIMEOUT(rig.window->monitor()->text().contains(RequestCycle::NoReplyLine), 5000);
    rig.ui->Slaveaddr->setText(QStringLiteral("5"));
    rig.press("Command20");
    QCOMPARE(rig.text("fhGPRSaddr"), QStringLiteral(" "));
    QTRY_COMPARE_WITH_TIMEOUT(ignored.size(), 1, 10000);
    const QByteArray late = ignored.first().at(1).toByteArray();
    QCOMPARE(late.left(3), QByteArray::fromHex("010302"));
    QVERIFY(rig.window->monitor()->text().contains(QStringLiteral("接收: \r\n") + GetHEXString(late)
                                                   + QStringLiteral("\r\n未采用: 来自其他站地址 1\r\n")));
    QCOMPARE(rig.text("fhGPRSaddr"), QStringLiteral(" ")); // not the identifier
    QCOMPARE(rig.text("random_ID"), QStringLiteral(" "));  // the identifier read was not pending any more

    rig.ui->Slaveaddr->setText(QStringLiteral("1"));
    rig.press("Command20");
    QTRY_COMPARE_WITH_TIMEOUT(rig.text("fhGPRSaddr"), QStringLiteral("1"), 10000);
    QCOMPARE(ignored.size(), 1);
    QVERIFY(rig.messages.messages.isEmpty());
}

// Two modules answer the identifier read to station 0, the second some time after the first. No
// identifier is shown unless it came from one module alone; every reply is shown and the monitor
// says that two replies came.
void TestE2eWindow::twoModulesAnswerTheBroadcast_data()
{
    QTest::addColumn<int>("laterMs");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("firstTaken"); // the first reply was taken alone before the second came
    QTest::newRow("together") << 0 << 18 << false;
    QTest::newRow("30 ms later") << 30 << 19 << false;
    // Long after the reply wait that took the first (100 ms of silence and 300 ms): the second
    // comes to a request already answered.
    QTest::newRow("1500 ms later") << 1500 << 20 << true;
}

void TestE2eWindow::twoModulesAnswerTheBroadcast()
{
    QFETCH(int, laterMs);
    QFETCH(int, port);
    QFETCH(bool, firstTaken);
    sim = std::make_unique<SimProcess>();
    QVERIFY2(sim->start({QStringLiteral("--port"), QString::number(port), QStringLiteral("--stations"), QStringLiteral("1,2"),
                         QStringLiteral("--later-ms"), QString::number(laterMs)}),
             qPrintable(sim->errorText()));
    QVERIFY2(rig.open(port, QStringLiteral("9600")), qPrintable(rig.error));
    QSignalSpy processed(rig.window->cycle(), &RequestCycle::replyProcessed);
    QSignalSpy dropped(rig.window->cycle(), &RequestCycle::replyDropped);
    rig.ui->Slaveaddr->setText(QStringLiteral("0"));
    rig.press("Command58");
    QTRY_COMPARE_WITH_TIMEOUT(dropped.size(), 1, 5000);
    QCOMPARE(dropped.first().at(2).toInt(), int(RequestCycle::Drop::TwoReplies));
    const QString monitor = rig.window->monitor()->text();
    QVERIFY(monitor.endsWith(QStringLiteral("\r\n未采用: 收到两个应答\r\n")));
    // Both identifiers (0x1A2B from station 1, 0x1A2C from station 2) are in the monitor.
    QVERIFY(monitor.contains(QStringLiteral("01 03 02 1A 2B")));
    QVERIFY(monitor.contains(QStringLiteral("02 03 02 1A 2C")));
    // The first module's identifier when its reply was taken alone, never the second's.
    QCOMPARE(processed.size(), firstTaken ? 1 : 0);
    QCOMPARE(rig.text("random_ID"), firstTaken ? QStringLiteral("6699") : QStringLiteral(" "));
    QVERIFY(rig.messages.messages.isEmpty());
}

// A station that nothing answers: after the request the monitor says once that no reply came.
void TestE2eWindow::silentStationGetsNoReplyLine()
{
    sim = std::make_unique<SimProcess>();
    QVERIFY2(sim->start({QStringLiteral("--port"), QStringLiteral("17")}), qPrintable(sim->errorText()));
    QVERIFY2(rig.open(17, QStringLiteral("9600")), qPrintable(rig.error));
    rig.press("Command23"); // CLR
    rig.ui->Slaveaddr->setText(QStringLiteral("7"));
    rig.press("Command58");
    const QString request = GetHEXString(appendCrc(QByteArray::fromHex("070300210001")));
    QTRY_COMPARE_WITH_TIMEOUT(rig.window->monitor()->text(),
                              QStringLiteral(" 发送: \r\n") + request + QStringLiteral("\r\n接收: 无应答\r\n"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(sim->logLines(), QStringList{request}, 3000);
    QVERIFY(rig.messages.messages.isEmpty()); // no message box
    QVERIFY(!rig.ui->cmdOpenPort->isEnabled() && rig.ui->cmdClosePort->isEnabled());
}

KT22_TEST_MAIN(TestE2eWindow)
#include "tst_e2e_window.moc"
