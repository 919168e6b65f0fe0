// The analog-output panel end to end: the panel on the request cycle, a real port object on the
// simulator's pseudo-terminal (linked as COM7), real timers. Values written are read back in every
// unit, and the simulator's log holds exactly the frames the buttons sent.

#include "../panels/tst_analogoutputs_form.h"
#include "recordingmessagesink.h"
#include "simprocess.h"
#include "testenv.h"
#include "panels/analogoutputs.h"
#include "request/monitor.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

class TestE2eOutputs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void outputValueInVoltsReadBackAsRawAndVolts();
    void powerOnValueInMilliamperes();
    void calibrationNegative();
    void refusalSendsNothing();

private:
    // Clicks `name` and waits for the reply to be decoded and logged; the reply's bytes.
    QByteArray exchange(const char *name);
    QPushButton *button(const char *name) const { return form->findChild<QPushButton *>(QLatin1String(name)); }
    QLineEdit *box(const char *name) const { return form->findChild<QLineEdit *>(QLatin1String(name)); }
    void setUnit(bool physical, bool milliamperes);

    static constexpr int ComPort = 7;

    TestEnv env;
    SimProcess sim;
    QTimer pollTimer;
    QTimer replyTimer;
    QPlainTextEdit monitorBox;
    QLineEdit stationBox;
    RecordingMessageSink messages;
    std::unique_ptr<cComm> comm;
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<RequestCycle> cycle;
    std::unique_ptr<QWidget> form;
    std::unique_ptr<AnalogOutputPanel> panel;
    QComboBox *DACch = nullptr;
    QCheckBox *AD_OR_MA = nullptr;
    QCheckBox *V_OR_I = nullptr;
};

void TestE2eOutputs::initTestCase()
{
    QVERIFY2(sim.start({QStringLiteral("--port"), QString::number(ComPort)}), qPrintable(sim.errorText()));
    QCOMPARE(sim.comPort(), ComPort);

    comm = std::make_unique<cComm>();
    comm->InitObject(&pollTimer);
    QCOMPARE(comm->OpenComm(ComPort, 9600, 0, 0), int(cComm::Opened));
    stationBox.setText(QStringLiteral("1"));
    monitor = std::make_unique<Monitor>(&monitorBox);
    cycle = std::make_unique<RequestCycle>(comm.get(), &replyTimer, monitor.get(), &messages, &stationBox);
    form = makeAnalogOutputsForm();
    panel = std::make_unique<AnalogOutputPanel>(form.get(), *cycle);
    DACch = form->findChild<QComboBox *>(QStringLiteral("DACch"));
    AD_OR_MA = form->findChild<QCheckBox *>(QStringLiteral("AD_OR_MA"));
    V_OR_I = form->findChild<QCheckBox *>(QStringLiteral("V_OR_I"));
}

void TestE2eOutputs::cleanupTestCase()
{
    panel.reset();
    cycle.reset();
    if (comm)
        comm->CloseComm();
    QVERIFY(sim.stop());
}

void TestE2eOutputs::init()
{
    messages.clear();
}

QByteArray TestE2eOutputs::exchange(const char *name)
{
    QSignalSpy processed(cycle.get(), &RequestCycle::replyProcessed);
    button(name)->click();
    // About 100 ms of silence, then the 300 ms wait.
    if (!processed.wait(5000))
        return QByteArray();
    return processed.first().at(1).toByteArray();
}

void TestE2eOutputs::setUnit(bool physical, bool milliamperes)
{
    AD_OR_MA->setChecked(physical);
    V_OR_I->setChecked(milliamperes);
}

void TestE2eOutputs::outputValueInVoltsReadBackAsRawAndVolts()
{
    const int logBefore = sim.logLines().size();
    DACch->setCurrentIndex(1); // CH2
    setUnit(true, false);
    box("DAC1")->setText(QStringLiteral("5"));
    QCOMPARE(exchange("Command13"), QByteArray::fromHex("010601A507D09BB9")); // the write is echoed

    setUnit(false, false);
    QCOMPARE(exchange("Command14"), QByteArray::fromHex("01030207D0") + QByteArray::fromHex("BBE8"));
    QCOMPARE(box("DAC1")->text(), QStringLiteral("2000"));

    setUnit(true, false);
    QVERIFY(!exchange("Command14").isEmpty());
    QCOMPARE(box("DAC1")->text(), QStringLiteral("5.0000"));

    QCOMPARE(sim.logLines().mid(logBefore),
             (QStringList{QStringLiteral("01 06 01 A5 07 D0 9B B9"), QStringLiteral("01 03 01 A5 00 01 95 D5"),
                          QStringLiteral("01 03 01 A5 00 01 95 D5")}));
    QVERIFY(monitor->text().contains(
        QStringLiteral("发送: \r\n01 06 01 A5 07 D0 9B B9\r\n接收: \r\n01 06 01 A5 07 D0 9B B9\r\n")));
    QVERIFY(messages.messages.isEmpty());
}

void TestE2eOutputs::powerOnValueInMilliamperes()
{
    const int logBefore = sim.logLines().size();
    DACch->setCurrentIndex(2); // CH3
    setUnit(true, true);
    box("init_data")->setText(QStringLiteral("12"));
    QVERIFY(!exchange("Command37").isEmpty());

    box("init_data")->setText(QStringLiteral("0"));
    QVERIFY(!exchange("Command36").isEmpty());
    QCOMPARE(box("init_data")->text(), QStringLiteral("12.0000"));
    setUnit(false, true);
    QVERIFY(!exchange("Command36").isEmpty());
    QCOMPARE(box("init_data")->text(), QStringLiteral("2400"));

    QCOMPARE(sim.logLines().mid(logBefore),
             (QStringList{QStringLiteral("01 06 01 F6 09 60 6E 7C"), QStringLiteral("01 03 01 F6 00 01 65 C4"),
                          QStringLiteral("01 03 01 F6 00 01 65 C4")}));
    QVERIFY(messages.messages.isEmpty());
}

void TestE2eOutputs::calibrationNegative()
{
    const int logBefore = sim.logLines().size();
    DACch->setCurrentIndex(0); // CH1
    setUnit(true, false);      // the trim is shown as the plain register value in any unit
    box("just1")->setText(QStringLiteral("-5"));
    QVERIFY(!exchange("Command3").isEmpty());
    box("just1")->setText(QStringLiteral("0"));
    QVERIFY(!exchange("Command2").isEmpty());
    QCOMPARE(box("just1")->text(), QStringLiteral("-5"));

    QCOMPARE(sim.logLines().mid(logBefore),
             (QStringList{QStringLiteral("01 06 01 B8 FF FB 08 60"), QStringLiteral("01 03 01 B8 00 01 05 D3")}));
    QVERIFY(messages.messages.isEmpty());
}

// A refused entry reaches neither the line nor the simulator.
void TestE2eOutputs::refusalSendsNothing()
{
    const int logBefore = sim.logLines().size();
    DACch->setCurrentIndex(0);
    setUnit(true, false);
    box("DAC1")->setText(QStringLiteral("200"));
    button("Command13")->click();
    box("just1")->setText(QStringLiteral("127.4"));
    button("Command3")->click();
    QCOMPARE(messages.texts(),
             (QStringList{AnalogOutputPanel::OutputOutOfRangeText, QStringLiteral("数据超范围（-128~127）")}));
    QTest::qWait(200);
    QCOMPARE(sim.logLines().size(), logBefore);
}

QTEST_MAIN(TestE2eOutputs)
#include "tst_e2e_outputs.moc"
