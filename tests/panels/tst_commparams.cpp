/*
 * Drives the communication-parameter panel through a PanelRig over the fake request cycle. Each
 * test sets lists and boxes by object name, clicks a numbered button and then checks four things:
 * the request text the fixture recorded, the pending code the cycle holds, the messages shown and
 * the controls a reply fills. init builds a fresh rig for every test function and data row and
 * sets the pending code to 42, so a row that still sees 42 shows the button refused before
 * touching the code. cleanup destroys the rig. Replies are given without CRC, and the fixture's
 * monitor log shows them with the CRC appended.
 */
#include "codec/crc16.h"
#include "codec/hextext.h"
#include "settings/toolsettings.h"
#include "panels/commparams.h"
#include "testenv.h"
#include "panelrig.h"
#include "testmain.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

class TestCommParams : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void buttons_data();
    void buttons();
    void choosing43000Shows9600();
    void decoders_data();
    void decoders();
    void shortRepliesLeaveControls();
    void resetSuccess_data();
    void resetSuccess();
    void guardValuesComeFromSettings();

private:
    // Returns null when the form has no child of type T with that name; buttons() and decoders()
    // rely on this to tell a list from a box.
    template <class T> T *ctl(const char *name) { return m_form->findChild<T *>(QLatin1String(name)); }
    void click(const char *button) { QTest::mouseClick(ctl<QPushButton>(button), Qt::LeftButton); }

    // Owns the panel, its form and the fixture; f and m_form point into it and are valid only
    // between init and cleanup.
    std::unique_ptr<PanelRig<CommParamsPanel>> rig;
    CycleFixture *f = nullptr;
    QWidget *m_form = nullptr;
};

void TestCommParams::init()
{
    rig = std::make_unique<PanelRig<CommParamsPanel>>();
    f = &rig->fixture;
    m_form = rig->form;
    // No button in the rows below is expected to set 42, so 42 marks a pending code left
    // untouched.
    f->cycle->setPendingCommand(42);
}

void TestCommParams::cleanup()
{
    rig.reset();
}

// setup: "list=index" or "box=text" pairs separated by ';'
void TestCommParams::buttons_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("sent");    // empty: nothing sent
    QTest::addColumn<int>("pending");
    QTest::addColumn<QString>("refusal"); // empty: none
    const QString choose = QStringLiteral("请先选择\r\n");
    const QString badStation = CommParamsPanel::BadStationText;

    // The baud write sends the list index itself as the value: index 5 goes out as 00 05 and index
    // 11 as 00 0B, and index 0 is still sent as 00 00.
    QTest::newRow("baud set 9600") << "bt=5" << "Command6" << "01 06 00 1F 00 05" << 0 << "";
    QTest::newRow("baud set unsupported item") << "bt=0" << "Command6" << "01 06 00 1F 00 00" << 0 << "";
    QTest::newRow("baud set 115200") << "bt=11" << "Command6" << "01 06 00 1F 00 0B" << 0 << "";
    // With nothing chosen the refusal comes before the pending code changes, so 42 remains; a
    // write that goes out sets it to 0.
    QTest::newRow("baud set nothing chosen") << "" << "Command6" << "" << 42 << choose;
    QTest::newRow("baud read") << "bt=5" << "Command7" << "01 03 00 1F 00 01" << 10 << "";
    QTest::newRow("parity set even") << "usart_PS=2" << "Command60" << "01 06 00 23 00 02" << 0 << "";
    QTest::newRow("parity set nothing chosen") << "" << "Command60" << "" << 42 << choose;
    QTest::newRow("parity read") << "usart_PS=1" << "Command57" << "01 03 00 23 00 01" << 51 << "";
    QTest::newRow("stop set 1.5") << "usart_stop=1" << "Command64" << "01 06 00 22 00 01" << 0 << "";
    QTest::newRow("stop set nothing chosen") << "" << "Command64" << "" << 42 << choose;
    QTest::newRow("stop read") << "usart_stop=2" << "Command65" << "01 03 00 22 00 01" << 50 << "";
    // The station box is rounded half to even: 300 is 01 2C, 12.5 goes down to 12 (0C) and 13.5 up
    // to 14 (0E).
    QTest::newRow("station set 300") << "fhGPRSaddr=300" << "Command21" << "01 06 00 1E 01 2C" << 0 << "";
    QTest::newRow("station set 12.5 to even") << "fhGPRSaddr=12.5" << "Command21" << "01 06 00 1E 00 0C" << 0 << "";
    QTest::newRow("station set 13.5 to even") << "fhGPRSaddr=13.5" << "Command21" << "01 06 00 1E 00 0E" << 0 << "";
    QTest::newRow("station set 65535") << "fhGPRSaddr=65535" << "Command21" << "01 06 00 1E FF FF" << 0 << "";
    // Out-of-range or non-numeric entries show BadStationText yet leave the pending code at 0,
    // unlike the nothing-chosen rows, so the code is reset before this check; 1e3 is refused
    // although it is a number.
    QTest::newRow("station set 65536") << "fhGPRSaddr=65536" << "Command21" << "" << 0 << badStation;
    QTest::newRow("station set -1") << "fhGPRSaddr=-1" << "Command21" << "" << 0 << badStation;
    QTest::newRow("station set letters") << "fhGPRSaddr=abc" << "Command21" << "" << 0 << badStation;
    QTest::newRow("station set empty") << "fhGPRSaddr=" << "Command21" << "" << 0 << badStation;
    QTest::newRow("station set 1e3") << "fhGPRSaddr=1e3" << "Command21" << "" << 0 << badStation;
    QTest::newRow("station read") << "fhGPRSaddr=7" << "Command20" << "01 03 00 1E 00 01" << 9 << "";
    // Reset and restart write fixed two-byte values, AA 55 and 55 AA; reset expects a reply
    // (pending 7) while restart leaves 0.
    QTest::newRow("reset") << "" << "Command22" << "01 06 01 09 AA 55" << 7 << "";
    QTest::newRow("restart") << "" << "Command59" << "01 06 00 25 55 AA" << 0 << "";
    QTest::newRow("id read") << "random_ID=9" << "Command58" << "01 03 00 21 00 01" << 15 << "";
    // The station byte at the start of every request comes from f->station, not a control: setting
    // it to 0 makes the id read start with 00.
    QTest::newRow("broadcast station box") << "Slaveaddr=0" << "Command58" << "00 03 00 21 00 01" << 15 << "";
}

void TestCommParams::buttons()
{
    QFETCH(QString, setup);
    QFETCH(QString, button);
    QFETCH(QString, sent);
    QFETCH(int, pending);
    QFETCH(QString, refusal);

    // Slaveaddr is routed to the fixture, a list takes its value as an item index, and any other
    // name is taken as a box and given the text.
    for (const QString &pair : setup.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = pair.section(QLatin1Char('='), 0, 0);
        const QString value = pair.section(QLatin1Char('='), 1);
        if (name == QLatin1String("Slaveaddr"))
            f->station = value;
        else if (auto *list = ctl<QComboBox>(name.toLatin1().constData()))
            list->setCurrentIndex(value.toInt());
        else
            ctl<QLineEdit>(name.toLatin1().constData())->setText(value);
    }
    click(button.toLatin1().constData());

    // At most one request may go out, and the refusal, if any, must be the only message.
    QCOMPARE(f->sentTexts(), sent.isEmpty() ? QStringList() : QStringList{sent});
    QCOMPARE(f->cycle->PendingCommand(), pending);
    QCOMPARE(f->messages.texts(), refusal.isEmpty() ? QStringList() : QStringList{refusal});
    // Refusals are plain messages with no icon.
    for (const auto &m : f->messages.messages)
        QCOMPARE(m.icon, MessageSink::Icon::None);

    // A read clears the control that its reply will fill.
    if (button == QLatin1String("Command7"))
        QCOMPARE(ctl<QComboBox>("bt")->currentIndex(), -1);
    if (button == QLatin1String("Command57"))
        QCOMPARE(ctl<QComboBox>("usart_PS")->currentIndex(), -1);
    if (button == QLatin1String("Command65"))
        QCOMPARE(ctl<QComboBox>("usart_stop")->currentIndex(), -1);
    // Boxes are cleared to a single space, not to empty text.
    if (button == QLatin1String("Command20"))
        QCOMPARE(ctl<QLineEdit>("fhGPRSaddr")->text(), QStringLiteral(" "));
    if (button == QLatin1String("Command58"))
        QCOMPARE(ctl<QLineEdit>("random_ID")->text(), QStringLiteral(" "));
}

void TestCommParams::choosing43000Shows9600()
{
    auto *bt = ctl<QComboBox>("bt");
    // The 12-item baud list has 43000 at index 8; choosing it moves the selection back to 9600 at
    // index 5, so the write sends code 5.
    QCOMPARE(bt->count(), 12);
    QCOMPARE(bt->itemText(8), QStringLiteral("43000"));
    bt->setCurrentIndex(8);
    QCOMPARE(bt->currentIndex(), 5);
    QCOMPARE(bt->currentText(), QStringLiteral("9600"));
    click("Command6");
    QCOMPARE(f->lastSent(), QStringLiteral("01 06 00 1F 00 05"));
}

void TestCommParams::decoders_data()
{
    QTest::addColumn<QString>("read");    // button pressed before the reply
    QTest::addColumn<QByteArray>("reply"); // without CRC
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("shown");    // text of a box, or the list's current text ("" = none)

    // Replies are station 01, function 03, byte count 02 and a two-byte value; boxes show the
    // value unsigned, so FF FF reads 65535.
    QTest::newRow("station") << "Command20" << QByteArray::fromHex("0103020005") << "fhGPRSaddr" << "5";
    QTest::newRow("station 300") << "Command20" << QByteArray::fromHex("010302012C") << "fhGPRSaddr" << "300";
    QTest::newRow("id 65535") << "Command58" << QByteArray::fromHex("010302FFFF") << "random_ID" << "65535";
    QTest::newRow("baud 9600") << "Command7" << QByteArray::fromHex("0103020005") << "bt" << "9600";
    // Code 8 names the 43000 item, which the list shows as 9600, as when it is chosen by hand.
    QTest::newRow("baud 43000 shows 9600") << "Command7" << QByteArray::fromHex("0103020008") << "bt" << "9600";
    // The baud decoder looks at byte 4 alone: 01 05 still selects code 5.
    QTest::newRow("baud only byte 4 counts") << "Command7" << QByteArray::fromHex("0103020105") << "bt" << "9600";
    QTest::newRow("baud 115200") << "Command7" << QByteArray::fromHex("010302000B") << "bt" << "115200";
    // A code past the 12 items leaves no selection, which the list reports as empty current text.
    QTest::newRow("baud code 12 unknown") << "Command7" << QByteArray::fromHex("010302000C") << "bt" << "";
    QTest::newRow("stop 2.0") << "Command65" << QByteArray::fromHex("0103020002") << "usart_stop" << "2.0";
    QTest::newRow("stop code 3 unknown") << "Command65" << QByteArray::fromHex("0103020003") << "usart_stop" << "";
    QTest::newRow("parity odd") << "Command57" << QByteArray::fromHex("0103020001") << "usart_PS" << "ODD";
    // An exception reply carries no register value: the box stays as the read left it.
    QTest::newRow("exception to id read") << "Command58" << QByteArray::fromHex("018302") << "random_ID" << " ";
    // For a list this means no selection, since the read already cleared it.
    QTest::newRow("exception to baud read") << "Command7" << QByteArray::fromHex("018302") << "bt" << "";
}

void TestCommParams::decoders()
{
    QFETCH(QString, read);
    QFETCH(QByteArray, reply);
    QFETCH(QString, control);
    QFETCH(QString, shown);
    click(read.toLatin1().constData());
    f->reply(reply);
    if (auto *list = ctl<QComboBox>(control.toLatin1().constData()))
        QCOMPARE(list->currentText(), shown);
    else
        QCOMPARE(ctl<QLineEdit>(control.toLatin1().constData())->text(), shown);
    // The log ends with the receive line followed by the reply in hex with its CRC, so the fixture
    // appends the CRC before feeding the reply in.
    QVERIFY(f->monitorLog.text().endsWith(QStringLiteral("接收: \r\n")
                                        + GetHEXString(appendCrc(reply)) + QStringLiteral("\r\n")));
}

void TestCommParams::shortRepliesLeaveControls()
{
    click("Command20");
    f->reply(QByteArray::fromHex("0103")); // four bytes with the CRC: no bytes 3 and 4
    QCOMPARE(ctl<QLineEdit>("fhGPRSaddr")->text(), QStringLiteral(" "));
    click("Command7");
    f->reply(QByteArray::fromHex("0103")); // four bytes with the CRC: no byte 4
    QCOMPARE(ctl<QComboBox>("bt")->currentIndex(), -1);
}

void TestCommParams::resetSuccess_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("refused"); // the line after the reply, when it is not taken
    // Only an echo of the exact reset request counts as success; an echo with another value is
    // logged and then followed by a line saying it was not taken.
    QTest::newRow("echo of the reset") << QByteArray::fromHex("01060109AA55") << true << QString();
    QTest::newRow("echo with other value") << QByteArray::fromHex("01060109AA56") << false
                                           << QStringLiteral("未采用: 不是本次请求的应答\r\n");
    // An exception reply gives neither the success message nor that line.
    QTest::newRow("exception reply") << QByteArray::fromHex("018604") << false << QString();
}

void TestCommParams::resetSuccess()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, success);
    QFETCH(QString, refused);
    click("Command22");
    f->reply(reply);
    QCOMPARE(f->messages.texts(), success ? QStringList{QStringLiteral("复位成功")} : QStringList());
    // The reply is logged after the message box was closed.
    QVERIFY(f->monitorLog.text().endsWith(GetHEXString(appendCrc(reply)) + QStringLiteral("\r\n") + refused));
}

void TestCommParams::guardValuesComeFromSettings()
{
    {
        // The inner block destroys the QSettings, so the values are written to the file before the
        // panel reads them.
        QSettings s(ToolSettings::filePath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("Module/ResetGuard"), QStringLiteral("0x1234"));
        // One guard is hex with a 0x prefix and the other is decimal; 4660 is 0x1234, so both must
        // go out as 12 34.
        s.setValue(QStringLiteral("Module/RestartGuard"), QStringLiteral("4660"));
    }
    click("Command22");
    // The echo is judged against the guard from settings, not the default AA 55.
    f->reply(QByteArray::fromHex("010601091234"));
    QCOMPARE(f->messages.texts(), QStringList{QStringLiteral("复位成功")});
    click("Command59");
    QCOMPARE(f->sentTexts(), (QStringList{QStringLiteral("01 06 01 09 12 34"), QStringLiteral("01 06 00 25 12 34")}));
    // Removing the group lets later tests see the default guards again.
    QSettings(ToolSettings::filePath(), QSettings::IniFormat).remove(QStringLiteral("Module"));
}

KT22_TEST_MAIN(TestCommParams)
#include "tst_commparams.moc"
