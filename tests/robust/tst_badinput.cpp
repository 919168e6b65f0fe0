// Bad input, everywhere a technician types a value: every entry box of the main window and every
// value argument of kt22ctl gets the same hostile texts (empty, spaces, letters, an overflowing
// exponent, "nan", hex, full-width digits, a 400-digit number, one past each end of the range).
// Each must be refused with its clear message, and nothing may reach the line: the window and
// kt22ctl both talk to a pseudo-terminal whose other side is watched here. A good value in each
// place shows that the watch would have seen a frame.

#include "frmmain.h"
#include "frmmainui.h"
#include "recordingmessagesink.h"
#include "testenv.h"
#include "../serial/ptypair.h"
#include "testmain.h"

#include "ctlrunner.h"
#include "panels/analogoutputs.h"
#include "panels/commparams.h"
#include "panels/inputconfig.h"
#include "panels/monitor.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextStream>

namespace {

// The texts every value box and argument is tried with. Where a place accepts hexadecimal (register
// numbers and raw words of kt22ctl) "0x10" is left out.
struct Hostile { const char *name; QString text; };

QList<Hostile> hostileTexts(bool hexAllowed)
{
    QList<Hostile> list{
        {"empty", QString()},
        {"spaces", QStringLiteral("   ")},
        {"letters", QStringLiteral("abc")},
        {"1e309", QStringLiteral("1e309")},
        {"nan", QStringLiteral("nan")},
        {"full-width digits", QStringLiteral("１２")},
        {"400 digits", QString(400, QLatin1Char('9'))},
    };
    if (!hexAllowed)
        list.append({"hex", QStringLiteral("0x10")});
    return list;
}

} // namespace

class TestBadInput : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void windowEntry_data();
    void windowEntry();
    void ctlValue_data();
    void ctlValue();

private:
    QByteArray drain(PtyPair &pty, int timeoutMs = 50) { return pty.read(1 << 20, timeoutMs); }

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<PtyPair> windowLine;
    std::unique_ptr<PtyPair> ctlLine;
    RecordingMessageSink messages;
    std::unique_ptr<frmMain> window;
};

void TestBadInput::initTestCase()
{
    env = std::make_unique<TestEnv>();
    windowLine = std::make_unique<PtyPair>();
    ctlLine = std::make_unique<PtyPair>();
    QVERIFY(windowLine->isValid() && ctlLine->isValid());
    QVERIFY(windowLine->linkAs(env->portsDir(), 5));

    window = std::make_unique<frmMain>(&messages);
    Ui::frmMain *ui = window->ui();
    ui->ComboPort->setCurrentIndex(ui->ComboPort->findText(QStringLiteral("COM5")));
    ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("9600")));
    ui->cmdOpenPort->click();
    QVERIFY(window->comm()->PortOpen());
}

void TestBadInput::cleanupTestCase()
{
    window.reset();
    windowLine.reset();
    ctlLine.reset();
    env.reset();
}

// box: the entry box under test; button: the one that sends its value; station: the text of the
// station box; refusal: the message expected, empty when the value is good and must go out.
void TestBadInput::windowEntry_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("refusal");

    struct Place
    {
        const char *box;
        const char *button;
        QString notANumber;  // refusal of text that is no number
        QString outOfRange;  // refusal of a number beyond the range
        QStringList onePast; // just outside the range
        QString good;        // a value that is sent
    };
    const QList<Place> places{
        {"Slaveaddr", "Command58", RequestCycle::BadStationText, RequestCycle::BadStationText,
         {QStringLiteral("256"), QStringLiteral("-1"), QStringLiteral("1.5")}, QStringLiteral("1")},
        {"fhGPRSaddr", "Command21", CommParamsPanel::BadStationText, CommParamsPanel::BadStationText,
         {QStringLiteral("65536"), QStringLiteral("-1")}, QStringLiteral("7")},
        {"DAC1", "Command13", AnalogOutputPanel::EnterNumberText, AnalogOutputPanel::OutputOutOfRangeText,
         {QStringLiteral("65536"), QStringLiteral("-32769")}, QStringLiteral("2000")},
        {"init_data", "Command37", AnalogOutputPanel::EnterNumberText, AnalogOutputPanel::OutputOutOfRangeText,
         {QStringLiteral("65536"), QStringLiteral("-32769")}, QStringLiteral("0")},
        {"just1", "Command3", AnalogOutputPanel::CalibrationNotNumberText, AnalogOutputPanel::CalibrationRangeText,
         {QStringLiteral("128"), QStringLiteral("-129"), QStringLiteral("127.4")}, QStringLiteral("-5")},
        {"Conversion_H", "Command50", InputConfigPanel::EnterNumberText, InputConfigPanel::LimitOutOfRangeText,
         {QStringLiteral("3276.8"), QStringLiteral("-3276.9")}, QStringLiteral("100")},
        {"Conversion_L", "Command48", InputConfigPanel::EnterNumberText, InputConfigPanel::LimitOutOfRangeText,
         {QStringLiteral("3276.8"), QStringLiteral("-3276.9")}, QStringLiteral("-100")},
        {"ADCOUT1_H", "Command16", InputConfigPanel::EnterNumberText, InputConfigPanel::LimitOutOfRangeText,
         {QStringLiteral("3276.8"), QStringLiteral("-3276.9")}, QStringLiteral("10")},
        {"ADCOUT1_L", "Command53", InputConfigPanel::EnterNumberText, InputConfigPanel::LimitOutOfRangeText,
         {QStringLiteral("3276.8"), QStringLiteral("-3276.9")}, QStringLiteral("0")},
    };
    for (const Place &p : places) {
        for (const Hostile &h : hostileTexts(false))
            QTest::addRow("%s %s", p.box, h.name) << p.box << p.button << h.text << p.notANumber;
        for (const QString &v : p.onePast)
            QTest::addRow("%s %s", p.box, qPrintable(v)) << p.box << p.button << v << p.outOfRange;
        QTest::addRow("%s good", p.box) << p.box << p.button << p.good << QString();
    }
}

void TestBadInput::windowEntry()
{
    QFETCH(QString, box);
    QFETCH(QString, button);
    QFETCH(QString, value);
    QFETCH(QString, refusal);

    Ui::frmMain *ui = window->ui();
    ui->Slaveaddr->setText(QStringLiteral("1"));
    ui->DACch->setCurrentIndex(0);
    ui->CHx->setCurrentIndex(0);
    ui->AD_OR_MA->setChecked(false); // raw converter values
    window->findChild<QLineEdit *>(box)->setText(value);
    drain(*windowLine, 0);
    messages.clear();
    ui->txtMonitor->setPlainText(QString());

    auto *b = window->findChild<QPushButton *>(button);
    QVERIFY(b);
    b->click();

    const QByteArray onLine = drain(*windowLine);
    if (refusal.isEmpty()) {
        QVERIFY2(messages.messages.isEmpty(), qPrintable(messages.texts().join(QLatin1Char('|'))));
        QVERIFY2(onLine.size() >= 8, "a good value goes out as a frame");
        QVERIFY(ui->txtMonitor->toPlainText().contains(QStringLiteral("发送: ")));
    } else {
        QCOMPARE(messages.texts(), QStringList{refusal});
        QCOMPARE(messages.messages.first().icon, MessageSink::Icon::None);
        QCOMPARE(onLine.toHex(' '), QByteArray());
        QVERIFY(!ui->txtMonitor->toPlainText().contains(QStringLiteral("发送: ")));
    }
    QVERIFY(window->comm()->PortOpen());
}

// args: the command line with %1 where the value goes. A refusal is exit code 1 with one line on
// stderr; the control rows (a good value) reach the line and, with nobody answering, end in 3.
void TestBadInput::ctlValue_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("exitCode");

    struct Place
    {
        const char *name;
        QString args;
        bool hexAllowed;
        QStringList onePast;
        QString good;
    };
    const QString id = QStringLiteral(" get id");
    const QList<Place> places{
        {"--station", QStringLiteral("--station %1") + id, false, {"256", "-1"}, "1"},
        {"--baud", QStringLiteral("--baud %1") + id, false, {"43000", "921601", "0"}, "19200"},
        {"--stop", QStringLiteral("--stop %1") + id, false, {"0", "3"}, "2"},
        {"--timeout", QStringLiteral("--timeout %1") + id, false, {"0", "60001"}, "20"},
        {"--retries", QStringLiteral("--retries %1") + id, false, {"-1", "11"}, "0"},
        {"get output CH", QStringLiteral("get output %1"), false, {"0", "5"}, "4"},
        {"set output value", QStringLiteral("set output 1 %1"), false, {"65536", "-32769", "10.5V x", "2000"}, "2000raw"},
        {"set output volts", QStringLiteral("--unit V set output 1 %1"), false, {"163.84", "-81.93"}, "5"},
        {"set power-on value", QStringLiteral("set power-on 2 %1"), false, {"65536", "-32769"}, "12mA"},
        {"set calibration", QStringLiteral("set calibration 1 %1"), false, {"128", "-129", "127.4"}, "-5"},
        {"set station", QStringLiteral("set station %1"), false, {"0", "255"}, "254"},
        {"set baud", QStringLiteral("set baud %1"), false, {"43000", "230400"}, "9600"},
        {"set stop", QStringLiteral("set stop %1"), false, {"0", "3"}, "1"},
        {"read register", QStringLiteral("read %1 1"), true, {"65536", "-1", "0x10000"}, "0x1E"},
        {"read count", QStringLiteral("read 0 %1"), false, {"0", "126"}, "125"},
        {"write value", QStringLiteral("write 0x1A4 %1"), true, {"65536", "-32769", "0x10000"}, "0x7D0"},
        {"--restart-guard", QStringLiteral("--restart-guard %1 restart"), true, {"65536", "-1"}, "0x55AA"},
    };
    for (const Place &p : places) {
        for (const Hostile &h : hostileTexts(p.hexAllowed))
            QTest::addRow("%s %s", p.name, h.name) << p.args << h.text << 1;
        for (const QString &v : p.onePast)
            QTest::addRow("%s %s", p.name, qPrintable(v)) << p.args << v << 1;
        QTest::addRow("%s good", p.name) << p.args << p.good << 3;
    }
}

void TestBadInput::ctlValue()
{
    QFETCH(QString, args);
    QFETCH(QString, value);
    QFETCH(int, exitCode);

    // The value stays one argument whatever it holds (spaces, nothing at all).
    QStringList arguments{QStringLiteral("--port"), ctlLine->slavePath(), QStringLiteral("--station"),
                          QStringLiteral("1"), QStringLiteral("--timeout"), QStringLiteral("20"),
                          QStringLiteral("--retries"), QStringLiteral("0")};
    for (const QString &word : args.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        arguments << (word == QLatin1String("%1") ? value : word);

    drain(*ctlLine, 0);
    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const int code = CtlRunner(outStream, errStream).run(arguments);
    outStream.flush();
    errStream.flush();
    const QByteArray onLine = drain(*ctlLine);

    QVERIFY2(code == exitCode, qPrintable(QStringLiteral("exit %1: %2").arg(code).arg(err)));
    const QStringList errLines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(errLines.size(), 1);
    QVERIFY(errLines.first().startsWith(QLatin1String("kt22ctl: ")));
    if (exitCode == 1) {
        QCOMPARE(onLine.toHex(' '), QByteArray());
        QVERIFY(out.isEmpty());
    } else {
        QVERIFY2(onLine.size() >= 8, "a good value goes out as a frame");
    }
}

KT22_TEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
