// The input-module panels end to end: the measurement and input-configuration panels bound to the
// main window's form, on the request cycle with a real port object on the simulator's
// pseudo-terminal (linked as COM5) and real timers. The panels stay hidden; their buttons are
// clicked programmatically.

#include "../panels/panelform.h"
#include "codec/crc16.h"
#include "codec/hextext.h"
#include "panels/inputconfig.h"
#include "panels/measurement.h"
#include "simcycle.h"
#include "testenv.h"
#include "testmain.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {
// A frame as the simulator logs it: the command text with its CRC.
QString logged(const QString &commandText)
{
    return GetHEXString(appendCrc(*GetByteArrForHexString(commandText)));
}
} // namespace

class TestE2eInputs : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void readAllFillsEveryChannel();
    void setAllTypesLandsInEveryRegister();
    void typeReadThenRawReading();
    void limitWrittenInTenthsAndReadBack();
    void refusedButtonsSendNothing();

private:
    // Clicks `name` and waits for the reply to be decoded and logged; the reply's bytes.
    QByteArray exchange(const char *name);
    // Sends `fragment` after the station text outside any panel and returns the reply.
    QByteArray request(const QString &fragment);
    QLineEdit *box(const char *name) const { return form->findChild<QLineEdit *>(QLatin1String(name)); }
    QComboBox *list(const char *name) const { return form->findChild<QComboBox *>(QLatin1String(name)); }

    static constexpr int ComPort = 5;

    TestEnv env;
    SimCycle line;
    std::unique_ptr<QWidget> form;
    std::unique_ptr<MeasurementPanel> measurement;
    std::unique_ptr<InputConfigPanel> inputConfig;
};

void TestE2eInputs::initTestCase()
{
    QVERIFY2(line.start(ComPort), qPrintable(line.error));
    form = makePanelsForm();
    measurement = std::make_unique<MeasurementPanel>(form.get(), *line.cycle);
    inputConfig = std::make_unique<InputConfigPanel>(form.get(), *line.cycle);
}

void TestE2eInputs::cleanupTestCase()
{
    inputConfig.reset();
    measurement.reset();
    line.cycle.reset();
    if (line.comm)
        line.comm->CloseComm();
    QVERIFY(line.sim.stop());
}

void TestE2eInputs::init()
{
    line.messages.clear();
}

QByteArray TestE2eInputs::exchange(const char *name)
{
    return line.exchange(form->findChild<QPushButton *>(QLatin1String(name)));
}

QByteArray TestE2eInputs::request(const QString &fragment)
{
    return line.request(fragment);
}

void TestE2eInputs::readAllFillsEveryChannel()
{
    const int logBefore = line.sim.logLines().size();
    for (int k = 1; k <= 8; ++k)
        form->findChild<QLineEdit *>(QStringLiteral("CH%1").arg(k))->setText(QStringLiteral("old"));
    QCOMPARE(exchange("Command12").size(), 21);

    QStringList shown;
    for (int k = 1; k <= 8; ++k)
        shown << form->findChild<QLineEdit *>(QStringLiteral("CH%1").arg(k))->text();
    // The simulator's channels: 0, 12.3, -5, 25.1, 100, the error marker, 50, 99.9.
    QCOMPARE(shown, (QStringList{"0", "12.3", "-5", "25.1", "100", "错误", "50", "99.9"}));
    QCOMPARE(line.sim.logLines().mid(logBefore), QStringList{logged("01 03 00 28 00 08")});

    QCOMPARE(exchange("Command25").size(), 7);
    QCOMPARE(box("NtcTemp")->text(), QStringLiteral("25.1"));
    QVERIFY(line.messages.messages.isEmpty());
}

void TestE2eInputs::setAllTypesLandsInEveryRegister()
{
    // The simulator starts with different types on the channels.
    QCOMPARE(request(QStringLiteral(" 03 00 C8 00 08")),
             appendCrc(QByteArray::fromHex("010310002A002C002D002F00400042002A002A")));

    const int logBefore = line.sim.logLines().size();
    list("Analog_type1")->setCurrentIndex(list("Analog_type1")->findText(QStringLiteral("4~20mA")));
    // The module answers a multiple-register write with the first register and the count.
    QCOMPARE(exchange("Command24"), appendCrc(QByteArray::fromHex("011000C80008")));
    QCOMPARE(line.sim.logLines().mid(logBefore),
             QStringList{logged("01 10 00 C8 00 08 10 00 42 00 42 00 42 00 42 00 42 00 42 00 42 00 42")});

    QCOMPARE(request(QStringLiteral(" 03 00 C8 00 08")),
             appendCrc(QByteArray::fromHex("01031000420042004200420042004200420042")));

    // The panel reads one of them back into the type list.
    list("CHx")->setCurrentIndex(7);
    list("Analog_type1")->setCurrentIndex(0);
    QVERIFY(!exchange("Command40").isEmpty());
    QCOMPARE(list("Analog_type1")->currentText(), QStringLiteral("4~20mA"));

    QVERIFY(line.messages.messages.isEmpty());
}

void TestE2eInputs::typeReadThenRawReading()
{
    // CH2 of the simulator, whose TARVEO value is 25000, made a "1~5V" input and read back.
    list("CHx")->setCurrentIndex(1);
    list("Analog_type1")->setCurrentIndex(list("Analog_type1")->findText(QStringLiteral("1~5V")));
    QVERIFY(!exchange("Command41").isEmpty());
    list("Analog_type1")->setCurrentIndex(0);
    QVERIFY(!exchange("Command40").isEmpty());
    QCOMPARE(list("Analog_type1")->currentText(), QStringLiteral("1~5V"));
    QVERIFY(!exchange("Command52").isEmpty());
    QCOMPARE(box("CH_data16BitTV")->text(), QStringLiteral("25000"));
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("MAV"))->text(), QStringLiteral("3.000V"));

    // Protocol 2 over function 04: the simulator's input register of CH2 holds 8192.
    QVERIFY(!exchange("Command46").isEmpty());
    QCOMPARE(box("CH_data16BitX2")->text(), QStringLiteral("8192"));
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("MAV"))->text(), QStringLiteral("1.500V"));
    QVERIFY(line.messages.messages.isEmpty());
}

void TestE2eInputs::limitWrittenInTenthsAndReadBack()
{
    list("CHx")->setCurrentIndex(2);
    box("Conversion_H")->setText(QStringLiteral("-12.3"));
    QVERIFY(!exchange("Command50").isEmpty());
    box("Conversion_H")->setText(QString());
    QVERIFY(!exchange("Command51").isEmpty());
    QCOMPARE(box("Conversion_H")->text(), QStringLiteral("-12.3"));

    list("DACch")->setCurrentIndex(3);
    box("ADCOUT1_L")->setText(QStringLiteral("2.5"));
    QVERIFY(!exchange("Command53").isEmpty());
    QCOMPARE(request(QStringLiteral(" 03 02 33 00 01")), appendCrc(QByteArray::fromHex("0103020019")));
    QVERIFY(line.messages.messages.isEmpty());
}

void TestE2eInputs::refusedButtonsSendNothing()
{
    const int logBefore = line.sim.logLines().size();
    list("CHx")->setCurrentIndex(0);
    list("CV_EN")->setCurrentIndex(-1);
    list("DACch")->setCurrentIndex(-1);
    box("ADCOUT1_H")->setText(QStringLiteral("10"));
    box("Conversion_L")->setText(QStringLiteral("abc"));
    for (const char *name : {"Command42", "Command18", "Command16", "Command48"})
        form->findChild<QPushButton *>(QLatin1String(name))->click();
    QCOMPARE(line.messages.texts(), (QStringList{InputConfigPanel::ChooseTypeText, InputConfigPanel::ChooseOutputText,
                                            InputConfigPanel::ChooseOutputText, InputConfigPanel::EnterNumberText}));
    // A read sent after the refusals is the next frame the simulator sees.
    QVERIFY(!line.request(QStringLiteral(" 03 00 21 00 01")).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(line.sim.logLines().mid(logBefore),
                              QStringList{GetHEXString(appendCrc(QByteArray::fromHex("010300210001")))}, 3000);
}

KT22_TEST_MAIN(TestE2eInputs)
#include "tst_e2e_inputs.moc"
