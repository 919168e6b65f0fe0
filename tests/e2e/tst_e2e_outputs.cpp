// The analog-output panel end to end: the panel on the request cycle, a real port object on the
// simulator's pseudo-terminal (linked as COM7), real timers. Values written are read back in every
// unit, and the simulator's log holds exactly the frames the buttons sent.

#include "../panels/panelform.h"
#include "codec/crc16.h"
#include "codec/hextext.h"
#include "simcycle.h"
#include "testenv.h"
#include "panels/analogoutputs.h"
#include "testmain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// Drives the analog-output panel against the simulator over a real port. initTestCase starts the
// line once and builds the panels form with the panel bound to the line's request cycle, so every
// test shares one simulator whose log keeps growing. Each test therefore notes the log's size
// first and compares only the lines added after it. A test picks a channel in DACch and a unit
// with the two checkboxes, types into a box, and clicks a command button through exchange(), which
// returns the decoded reply's bytes.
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
    SimCycle line;
    std::unique_ptr<QWidget> form;
    std::unique_ptr<AnalogOutputPanel> panel;
    QComboBox *DACch = nullptr;
    QCheckBox *AD_OR_MA = nullptr;
    QCheckBox *V_OR_I = nullptr;
};

void TestE2eOutputs::initTestCase()
{
    // A failure here stops the whole run, with the line's own reason as the message.
    QVERIFY2(line.start(ComPort), qPrintable(line.error));
    form = makePanelsForm();
    panel = std::make_unique<AnalogOutputPanel>(form.get(), *line.cycle);
    DACch = form->findChild<QComboBox *>(QStringLiteral("DACch"));
    AD_OR_MA = form->findChild<QCheckBox *>(QStringLiteral("AD_OR_MA"));
    V_OR_I = form->findChild<QCheckBox *>(QStringLiteral("V_OR_I"));
}

void TestE2eOutputs::cleanupTestCase()
{
    // The panel holds a reference to *line.cycle, so it goes first, then the cycle, and only then
    // is the port closed and the simulator stopped.
    panel.reset();
    line.cycle.reset();
    if (line.comm)
        line.comm->CloseComm();
    QVERIFY(line.sim.stop());
}

void TestE2eOutputs::init()
{
    // Only the messages are reset; the simulator log and the widgets' texts carry over from the
    // previous test.
    line.messages.clear();
}

QByteArray TestE2eOutputs::exchange(const char *name)
{
    return line.exchange(button(name));
}

void TestE2eOutputs::setUnit(bool physical, bool milliamperes)
{
    // physical checked shows values in volts or milliamperes, with milliamperes choosing which;
    // unchecked shows the plain register number.
    AD_OR_MA->setChecked(physical);
    V_OR_I->setChecked(milliamperes);
}

void TestE2eOutputs::outputValueInVoltsReadBackAsRawAndVolts()
{
    const int logBefore = line.sim.logLines().size();
    DACch->setCurrentIndex(1); // CH2
    setUnit(true, false);
    box("DAC1")->setText(QStringLiteral("5"));
    // 5 V on CH2 goes out as 07 D0, that is 2000, to register 01 A5, and the module echoes the
    // write unchanged.
    QCOMPARE(exchange("Command13"), QByteArray::fromHex("010601A507D09BB9")); // the write is echoed

    setUnit(false, false);
    QCOMPARE(exchange("Command14"), QByteArray::fromHex("01030207D0") + QByteArray::fromHex("BBE8"));
    // The raw read shows the same 2000 that the write carried.
    QCOMPARE(box("DAC1")->text(), QStringLiteral("2000"));

    setUnit(true, false);
    QVERIFY(!exchange("Command14").isEmpty());
    // The same register read in volts gives 5.0000, so 2000 raw and 5 V are one value in two
    // units.
    QCOMPARE(box("DAC1")->text(), QStringLiteral("5.0000"));

    QCOMPARE(line.sim.logLines().mid(logBefore),
             (QStringList{QStringLiteral("01 06 01 A5 07 D0 9B B9"), QStringLiteral("01 03 01 A5 00 01 95 D5"),
                          QStringLiteral("01 03 01 A5 00 01 95 D5")}));
    QVERIFY(line.monitor->text().contains(
        QStringLiteral("发送: \r\n01 06 01 A5 07 D0 9B B9\r\n接收: \r\n01 06 01 A5 07 D0 9B B9\r\n")));
    QVERIFY(line.messages.messages.isEmpty());
}

void TestE2eOutputs::powerOnValueInMilliamperes()
{
    const int logBefore = line.sim.logLines().size();
    DACch->setCurrentIndex(2); // CH3
    setUnit(true, true);
    box("init_data")->setText(QStringLiteral("12"));
    // 12 mA goes out as 09 60, that is 2400, which the raw read below shows.
    QVERIFY(!exchange("Command37").isEmpty());

    // The box is cleared to 0 first so that the 12.0000 afterwards can only have come from the
    // read.
    box("init_data")->setText(QStringLiteral("0"));
    QVERIFY(!exchange("Command36").isEmpty());
    QCOMPARE(box("init_data")->text(), QStringLiteral("12.0000"));
    setUnit(false, true);
    QVERIFY(!exchange("Command36").isEmpty());
    QCOMPARE(box("init_data")->text(), QStringLiteral("2400"));

    QCOMPARE(line.sim.logLines().mid(logBefore),
             (QStringList{QStringLiteral("01 06 01 F6 09 60 6E 7C"), QStringLiteral("01 03 01 F6 00 01 65 C4"),
                          QStringLiteral("01 03 01 F6 00 01 65 C4")}));
    QVERIFY(line.messages.messages.isEmpty());
}

void TestE2eOutputs::calibrationNegative()
{
    const int logBefore = line.sim.logLines().size();
    DACch->setCurrentIndex(0); // CH1
    setUnit(true, false);      // the trim is shown as the plain register value in any unit
    // -5 goes out as FF FB, its 16-bit two's complement.
    box("just1")->setText(QStringLiteral("-5"));
    QVERIFY(!exchange("Command3").isEmpty());
    box("just1")->setText(QStringLiteral("0"));
    QVERIFY(!exchange("Command2").isEmpty());
    // The read gives -5 back, so the register is decoded as signed rather than as 65531.
    QCOMPARE(box("just1")->text(), QStringLiteral("-5"));

    QCOMPARE(line.sim.logLines().mid(logBefore),
             (QStringList{QStringLiteral("01 06 01 B8 FF FB 08 60"), QStringLiteral("01 03 01 B8 00 01 05 D3")}));
    QVERIFY(line.messages.messages.isEmpty());
}

// A refused entry reaches neither the line nor the simulator.
void TestE2eOutputs::refusalSendsNothing()
{
    const int logBefore = line.sim.logLines().size();
    DACch->setCurrentIndex(0);
    setUnit(true, false);
    // 200 V is out of range and is refused with OutputOutOfRangeText; 127.4 is refused with the
    // -128 to 127 message.
    box("DAC1")->setText(QStringLiteral("200"));
    button("Command13")->click();
    box("just1")->setText(QStringLiteral("127.4"));
    button("Command3")->click();
    QCOMPARE(line.messages.texts(),
             (QStringList{AnalogOutputPanel::OutputOutOfRangeText, QStringLiteral("数据超范围（-128~127）")}));
    // A read sent after the refusals is the next frame the simulator sees.
    QVERIFY(!line.request(QStringLiteral(" 03 00 21 00 01")).isEmpty());
    // Retried because the simulator logs on its own; the only new line must be this read, which
    // shows that neither refused click put a frame on the line.
    QTRY_COMPARE_WITH_TIMEOUT(line.sim.logLines().mid(logBefore),
                              QStringList{GetHEXString(appendCrc(QByteArray::fromHex("010300210001")))}, 3000);
}

KT22_TEST_MAIN(TestE2eOutputs)
#include "tst_e2e_outputs.moc"
