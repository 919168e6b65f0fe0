// The measurement panel on the request cycle over a fake line: the requests of its buttons, what
// they clear first, the refusal of a raw read without a channel, and the decoding of every reply.

#include "hexbytes.h"
#include "panels/measurement.h"
#include "testenv.h"
#include "panelrig.h"
#include "testmain.h"

#include <QTest>

// Drives MeasurementPanel through a fresh PanelRig for each test: init builds the rig and caches
// pointers to its fixture, form and panel, and cleanup destroys it, so no state carries from one
// row to the next. Each test sets controls on the form and presses a button by object name. It
// then checks the request text sent, the pending command code left on the cycle, any messages
// raised, and the text of the result boxes and the MAV label after a reply is fed back. Replies
// are given as hex bodies: station, function, byte count, then big-endian data. The cycle holds
// one pending code, so a reply is decoded under whichever button was pressed last.
class TestMeasurement : public QObject
{
    Q_OBJECT

private:
    // Searches the whole form tree by object name, so boxes inside hidden panels are reachable
    // too; findChild gives null for an unknown name, and every caller dereferences the result
    // directly.
    QLineEdit *box(const QString &name) const { return form->findChild<QLineEdit *>(name); }
    // The MAV label holds the converted reading of a raw read, or "---" when there is none; it is
    // compared as text, never parsed.
    QString mav() const { return form->findChild<QLabel *>(QStringLiteral("MAV"))->text(); }
    // A real left-button click, so the button's clicked handler runs as it would for a user.
    void click(const QString &button) const
    {
        QTest::mouseClick(form->findChild<QPushButton *>(button), Qt::LeftButton);
    }

    // Owns the fixture, form and panel; the three raw pointers below point into it and are valid
    // only between init and cleanup.
    std::unique_ptr<PanelRig<MeasurementPanel>> rig;
    CycleFixture *fx = nullptr;
    QWidget *form = nullptr;
    MeasurementPanel *panel = nullptr;

private slots:
    // Qt Test calls init before every test function and every data row, so each row starts from a
    // new rig with default settings and no recorded traffic.
    void init()
    {
        rig = std::make_unique<PanelRig<MeasurementPanel>>();
        fx = &rig->fixture;
        form = rig->form;
        panel = &rig->panel;
    }
    // Resetting destroys the panel and its form; the cached pointers dangle until the next init
    // reassigns them.
    void cleanup()
    {
        rig.reset();
    }

    // The input-module panels and the controls outside a panel are in the form but hidden; their
    // buttons still work (every test here clicks them). The output channel list stays visible.
    void formHidesInputPanels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("visible");
        for (const char *name :
             {"CH1", "CH8", "Command12", "NtcTemp", "CH_data16Bit", "CH_data16BitX2", "CH_data16BitTV", "CHx", "MAV",
              "Analog_type1", "Command24", "Array_type", "disp_m", "CV_EN", "Sensor_EN", "Conversion_H", "Command18",
              "DACOUT_Type1", "Command19", "Command16", "ADCOUT1_H", "Command17", "Command53", "ADCOUT1_L",
              "Command15"})
            QTest::newRow(name) << QString::fromLatin1(name) << false;
        // DACch is the one row expected to be visible; all the loop rows expect hidden.
        QTest::newRow("DACch") << "DACch" << true;
    }
    void formHidesInputPanels()
    {
        QFETCH(QString, name);
        QFETCH(bool, visible);
        auto *control = form->findChild<QWidget *>(name);
        QVERIFY(control);
        // isVisibleTo asks whether the control would show if the form were shown, so the check
        // does not need the form window on screen.
        QCOMPARE(control->isVisibleTo(form), visible);
    }

    void requests_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("code");

        const QStringList none;
        // Each request is station, function, start register and register count: CH1 reads one
        // holding register (function 03) at 0x0028. CH1 to CH4 sit at 0x28 to 0x2B and CH5 to CH8
        // at 0x2C to 0x2F, though their button names and codes are not in that order.
        QTest::newRow("CH1") << "Command8" << none << "01 03 00 28 00 01" << 2;
        QTest::newRow("CH2") << "Command9" << none << "01 03 00 29 00 01" << 3;
        QTest::newRow("CH3") << "Command10" << none << "01 03 00 2A 00 01" << 4;
        QTest::newRow("CH4") << "Command11" << none << "01 03 00 2B 00 01" << 5;
        QTest::newRow("CH5") << "Command31" << none << "01 03 00 2C 00 01" << 11;
        QTest::newRow("CH6") << "Command30" << none << "01 03 00 2D 00 01" << 12;
        QTest::newRow("CH7") << "Command29" << none << "01 03 00 2E 00 01" << 13;
        QTest::newRow("CH8") << "Command28" << none << "01 03 00 2F 00 01" << 14;
        // Read-all starts at CH1's register 0x0028 and asks for 8 registers, one per channel.
        QTest::newRow("all") << "Command12" << none << "01 03 00 28 00 08" << 6;
        QTest::newRow("temperature") << "Command25" << none << "01 03 00 20 00 01" << 8;
        // Protocol 1 addresses the selected channel directly: CH1 is register 0 and CH6 is
        // register 5.
        QTest::newRow("protocol 1, CH1") << "Command47" << QStringList{"CHx=CH1"} << "01 03 00 00 00 01" << 60;
        QTest::newRow("protocol 1, CH6") << "Command47" << QStringList{"CHx=CH6"} << "01 03 00 05 00 01" << 60;
        // Protocol 2 uses function 04 (input registers) with the same channel numbering from 0.
        QTest::newRow("protocol 2, CH1") << "Command46" << QStringList{"CHx=CH1"} << "01 04 00 00 00 01" << 61;
        QTest::newRow("protocol 2, CH8") << "Command46" << QStringList{"CHx=CH8"} << "01 04 00 07 00 01" << 61;
        // TARVEO reads holding registers from 0x0190 (400) upward: CH1 at 0x0190, CH8 at 0x0197.
        QTest::newRow("TARVEO, CH1") << "Command52" << QStringList{"CHx=CH1"} << "01 03 01 90 00 01" << 62;
        QTest::newRow("TARVEO, CH8") << "Command52" << QStringList{"CHx=CH8"} << "01 03 01 97 00 01" << 62;
    }
    void requests()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, settings);
        QFETCH(QString, sent);
        QFETCH(int, code);
        // Settings are name=value pairs applied to the form before the press; rows for buttons
        // that need no channel pass none.
        applySettings(form, settings);
        // No row expects 99, so the later comparison proves the click stored its own code rather
        // than leaving the previous one.
        fx->cycle->setPendingCommand(99);
        click(button);
        // One press sends exactly one request, recorded as one spaced hex text.
        QCOMPARE(fx->sentTexts(), QStringList{sent});
        QCOMPARE(fx->cycle->PendingCommand(), code);
        // A successful send raises no message.
        QVERIFY(fx->messages.texts().isEmpty());
    }

    void stationTextLeads()
    {
        // The station field is decimal text: 255 becomes the leading byte FF in place of the 01
        // seen in the other requests.
        fx->station = QStringLiteral("255");
        click(QStringLiteral("Command12"));
        QCOMPARE(fx->lastSent(), QStringLiteral("FF 03 00 28 00 08"));
    }

    // A read blanks the box its reply fills; read-all blanks all eight; the temperature box keeps
    // its last reading until the reply comes.
    void blanksBeforeSending()
    {
        for (const char *name : {"CH1", "CH2", "CH3", "CH4", "CH5", "CH6", "CH7", "CH8", "NtcTemp"})
            box(QLatin1String(name))->setText(QStringLiteral("old"));
        // CH3's read clears only CH3, and CH4 keeps its old text, so a single read never wipes the
        // last values of other channels.
        click(QStringLiteral("Command10"));
        QCOMPARE(box("CH3")->text(), BlankBoxText);
        QCOMPARE(box("CH4")->text(), QStringLiteral("old"));
        click(QStringLiteral("Command12"));
        for (int k = 1; k <= 8; ++k)
            QCOMPARE(box(QStringLiteral("CH%1").arg(k))->text(), BlankBoxText);
        click(QStringLiteral("Command25"));
        QCOMPARE(box("NtcTemp")->text(), QStringLiteral("old"));
    }

    void rawReadBlanksBoxAndReading_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<int>("code");
        QTest::newRow("protocol 1") << "Command47" << "CH_data16Bit" << 60;
        QTest::newRow("protocol 2") << "Command46" << "CH_data16BitX2" << 61;
        QTest::newRow("TARVEO") << "Command52" << "CH_data16BitTV" << 62;
    }
    void rawReadBlanksBoxAndReading()
    {
        QFETCH(QString, button);
        QFETCH(QString, boxName);
        QFETCH(int, code);
        // A non-blank start value shows that the blank comes from the press itself.
        box(boxName)->setText(QStringLiteral("123"));

        // Without a channel: refused, nothing sent, but the code, the blank and "---" are set.
        click(button);
        QVERIFY(fx->sentTexts().isEmpty());
        QCOMPARE(fx->messages.texts(), QStringList{QStringLiteral("请先选择通道")});
        QCOMPARE(fx->messages.messages.first().icon, MessageSink::Icon::None);
        // The code is stored even though the read was refused and nothing left the port.
        QCOMPARE(fx->cycle->PendingCommand(), code);
        QCOMPARE(box(boxName)->text(), BlankBoxText);
        QCOMPARE(mav(), QStringLiteral("---"));

        // With a channel the same happens and the request goes out.
        fx->clearRecords();
        // The records were cleared just above, so the size check below sees only the second press.
        box(boxName)->setText(QStringLiteral("123"));
        // With CH2 selected, the same button now sends its request; the address it uses is checked
        // in requests.
        applySettings(form, {"CHx=CH2"});
        click(button);
        QCOMPARE(fx->sentTexts().size(), 1);
        QCOMPARE(box(boxName)->text(), BlankBoxText);
        QCOMPARE(mav(), QStringLiteral("---"));
    }

    void closedPortStillBlanks()
    {
        // With the port closed, the press still blanks CH5 and stores code 11, the code CH5's
        // button sets in requests; only the send fails, with its own message.
        fx->comm->CloseComm();
        box("CH5")->setText(QStringLiteral("old"));
        click(QStringLiteral("Command31"));
        QCOMPARE(fx->messages.texts(), QStringList{QStringLiteral("串口未打开!")});
        QCOMPARE(box("CH5")->text(), BlankBoxText);
        QCOMPARE(fx->cycle->PendingCommand(), 11);
    }

    void channelValues_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("shown");
        // 0xF800 (-2048) is the error marker and shows the error text instead of -204.8.
        QTest::newRow("CH1 error marker") << "Command8" << "CH1" << hex("F800") << "错误";
        // Channel values are signed 16-bit tenths: 0xFFF6 = -10 shows -1, 0x00FB = 251 shows 25.1,
        // 0x7FFF = 32767 shows 3276.7 and 0x8000 = -32768 shows -3276.8.
        QTest::newRow("CH2 -1") << "Command9" << "CH2" << hex("FFF6") << "-1";
        QTest::newRow("CH3 25.1") << "Command10" << "CH3" << hex("00FB") << "25.1";
        // 250 tenths shows as 25 with no trailing .0, and zero shows as 0.
        QTest::newRow("CH4 whole") << "Command11" << "CH4" << hex("00FA") << "25";
        QTest::newRow("CH5 max") << "Command31" << "CH5" << hex("7FFF") << "3276.7";
        QTest::newRow("CH6 min") << "Command30" << "CH6" << hex("8000") << "-3276.8";
        QTest::newRow("CH7 -0.5") << "Command29" << "CH7" << hex("FFFB") << "-0.5";
        QTest::newRow("CH8 zero") << "Command28" << "CH8" << hex("0000") << "0";
        QTest::newRow("next to the marker") << "Command8" << "CH1" << hex("F801") << "-204.7";
        // The temperature reply is decoded the same way, marker included: 0xFF9C = -100 shows -10.
        QTest::newRow("temperature") << "Command25" << "NtcTemp" << hex("00FB") << "25.1";
        QTest::newRow("temperature error") << "Command25" << "NtcTemp" << hex("F800") << "错误";
        QTest::newRow("temperature below zero") << "Command25" << "NtcTemp" << hex("FF9C") << "-10";
    }
    void channelValues()
    {
        QFETCH(QString, button);
        QFETCH(QString, boxName);
        QFETCH(QByteArray, value);
        QFETCH(QString, shown);
        click(button);
        // The body is station 01, function 03 and byte count 02, followed by the two data bytes.
        fx->reply(hex("010302") + value);
        QCOMPARE(box(boxName)->text(), shown);
        // The reply is logged after the decoding.
        QVERIFY(fx->monitorLog.text().contains(QStringLiteral("接收: ")));
    }

    void readAll_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("shown");
        // Words fill CH1 to CH8 in reply order: the first word, 0x0001, goes to CH1 as 0.1.
        QTest::newRow("in order") << hex("00010002000300040005000600070008")
                                  << QStringList{"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8"};
        // Each word of read-all is decoded like a single read, so the marker, the signs and the
        // extremes each land in their own box.
        QTest::newRow("marker and signs") << hex("F800FFF600FB7FFF80000000F80100FA")
                                          << QStringList{"错误", "-1", "25.1", "3276.7", "-3276.8", "0",
                                                         "-204.7", "25"};
    }
    void readAll()
    {
        QFETCH(QByteArray, data);
        QFETCH(QStringList, shown);
        click(QStringLiteral("Command12"));
        // Byte count 0x10 announces 16 data bytes, two for each channel.
        fx->reply(hex("010310") + data);
        QStringList texts;
        for (int k = 1; k <= 8; ++k)
            texts << box(QStringLiteral("CH%1").arg(k))->text();
        QCOMPARE(texts, shown);
    }

    // A reply that does not hold all sixteen data bytes before its CRC fills no box: a 19-byte
    // reply (its last two bytes are the CRC), a reply one byte short, a Modbus exception reply.
    void readAllShortReplyFillsNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        // The header 01 03 10 promises 16 data bytes, but only 14 follow, seven of the eight
        // words.
        QTest::newRow("19 bytes") << hex("0103100001000200030004000500060007");
        // Fifteen data bytes: only the second half of the last word is missing, and still no box
        // is filled.
        QTest::newRow("one data byte short") << hex("010310000100020003000400050006000700");
        // 0x83 is function 03 with the high bit set, the exception form, followed by exception
        // code 02.
        QTest::newRow("exception") << hex("018302");
        // The body is only the station byte.
        QTest::newRow("three bytes") << hex("01");
    }
    void readAllShortReplyFillsNothing()
    {
        QFETCH(QByteArray, body);
        click(QStringLiteral("Command12"));
        fx->reply(body);
        // Each box keeps the blank the press left, so a partial reply never fills the first
        // channels and leaves the rest blank.
        for (int k = 1; k <= 8; ++k)
            QCOMPARE(box(QStringLiteral("CH%1").arg(k))->text(), BlankBoxText);
        // The reply passed the checks and was logged all the same.
        QVERIFY(fx->monitorLog.text().contains(QStringLiteral("接收: ")));
    }

    // A single-value reply without two data bytes before its CRC leaves the box as the button left
    // it; the CRC of an exception reply is not shown as a value.
    void singleShortReplyLeavesBox_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("channel, exception") << "Command8" << "CH1" << hex("018302");
        // 01 03 02 promises two data bytes, but only one follows.
        QTest::newRow("channel, one data byte") << "Command28" << "CH8" << hex("01030200");
        QTest::newRow("temperature, exception") << "Command25" << "NtcTemp" << hex("018302");
    }
    void singleShortReplyLeavesBox()
    {
        QFETCH(QString, button);
        QFETCH(QString, boxName);
        QFETCH(QByteArray, body);
        box(boxName)->setText(QStringLiteral("21.5"));
        click(button);
        // Taken after the press, so before holds the blank the press left, not 21.5.
        const QString before = box(boxName)->text();
        fx->reply(body);
        QCOMPARE(box(boxName)->text(), before);
    }

    void rawReadings_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("type"); // item of Analog_type1; empty: nothing selected
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("reading");

        // Protocol 1 centres the zero-based types on 32767.
        QTest::newRow("p1 0~5V centre") << "Command47" << "0~5V" << 32767 << "0.000V";
        // 49151 is 16384 above the centre, half of 32767, so it gives half of 5 V; 0 is a full
        // span below the centre and gives -5.000V.
        QTest::newRow("p1 0~5V half") << "Command47" << "0~5V" << 49151 << "2.500V";
        QTest::newRow("p1 0~5V top") << "Command47" << "0~5V" << 65535 << "5.000V";
        QTest::newRow("p1 0~5V zero") << "Command47" << "0~5V" << 0 << "-5.000V";
        QTest::newRow("p1 0~10V zero") << "Command47" << "0~10V" << 0 << "-10.000V";
        // The low end of 0~20mA shows -19.999mA, not -20.000mA; the row fixes that exact text.
        QTest::newRow("p1 0~20mA zero") << "Command47" << "0~20mA" << 0 << "-19.999mA";
        QTest::newRow("p1 0~20mA centre") << "Command47" << "0~20mA" << 32767 << "0.000mA";
        // The live-zero types are not centred under protocol 1: 0 gives the bottom of the range
        // (2.000V), 65535 the top, and 32768 about the midpoint, 12.000mA for 4~20mA.
        QTest::newRow("p1 1~5V top") << "Command47" << "1~5V" << 65535 << "5.000V";
        QTest::newRow("p1 2~10V zero") << "Command47" << "2~10V" << 0 << "2.000V";
        QTest::newRow("p1 4~20mA half") << "Command47" << "4~20mA" << 32768 << "12.000mA";
        // An empty type leaves Analog_type1 with nothing selected: the reading shows --- while the
        // raw box is still filled.
        QTest::newRow("p1 no type") << "Command47" << "" << 32767 << "---";
        // Protocol 2 spans the whole range.
        QTest::newRow("p2 4~20mA zero") << "Command46" << "4~20mA" << 0 << "4.000mA";
        // Under protocol 2, 0 gives the bottom and 65535 the top for every type; 32768 in 0~20mA
        // is 20 × 32768/65535 ≈ 10.000mA.
        QTest::newRow("p2 4~20mA top") << "Command46" << "4~20mA" << 65535 << "20.000mA";
        QTest::newRow("p2 0~5V zero") << "Command46" << "0~5V" << 0 << "0.000V";
        QTest::newRow("p2 0~10V top") << "Command46" << "0~10V" << 65535 << "10.000V";
        QTest::newRow("p2 0~20mA half") << "Command46" << "0~20mA" << 32768 << "10.000mA";
        QTest::newRow("p2 no type") << "Command46" << "" << 1000 << "---";
        // TARVEO: status codes only for the live-zero types, checked before converting.
        QTest::newRow("tv 0~5V half away") << "Command52" << "0~5V" << 12345 << "1.235V";
        QTest::newRow("tv 1~5V") << "Command52" << "1~5V" << 25000 << "3.000V";
        // 0x7FF0 (32752) and 0x7FFF (32767) are status codes for 1~5V, 2~10V and 4~20mA, and each
        // shows a status text in place of a value.
        QTest::newRow("tv 1~5V open") << "Command52" << "1~5V" << 0x7FF0 << "开路";
        QTest::newRow("tv 1~5V over") << "Command52" << "1~5V" << 0x7FFF << "超限";
        QTest::newRow("tv 2~10V over") << "Command52" << "2~10V" << 0x7FFF << "超限";
        QTest::newRow("tv 4~20mA open") << "Command52" << "4~20mA" << 0x7FF0 << "开路";
        QTest::newRow("tv 4~20mA short") << "Command52" << "4~20mA" << 0x7FFF << "短路";
        // For the zero-based types the same words are plain values: 0x7FF0 = 32752 shows 32.752V.
        QTest::newRow("tv 0~10V code converted") << "Command52" << "0~10V" << 0x7FF0 << "32.752V";
        QTest::newRow("tv 0~20mA code converted") << "Command52" << "0~20mA" << 0x7FFF << "32.767mA";
        QTest::newRow("tv 4~20mA") << "Command52" << "4~20mA" << 10000 << "12.000mA";
        // With no type, even a status code gives ---.
        QTest::newRow("tv no type") << "Command52" << "" << 0x7FF0 << "---";
    }
    void rawReadings()
    {
        QFETCH(QString, button);
        QFETCH(QString, type);
        QFETCH(int, raw);
        QFETCH(QString, reading);
        // CHx must be set, or the raw read is refused and no reply is awaited under a sent
        // request.
        applySettings(form, {"CHx=CH1", "Analog_type1=" + type});
        // The reply built next carries raw as two big-endian bytes: 32767 becomes 7F FF.
        click(button);
        // Protocol 2 reads input registers (function 4); the reply answers with the same function.
        fx->reply(hex(button == "Command46" ? "010402" : "010302") + QByteArray(1, char(raw >> 8)) + QByteArray(1, char(raw & 0xFF)));
        const QString boxName = button == "Command47"   ? "CH_data16Bit"
                                : button == "Command46" ? "CH_data16BitX2"
                                                        : "CH_data16BitTV";
        // The raw box shows the unsigned register value in decimal, whatever the type.
        QCOMPARE(box(boxName)->text(), QString::number(raw)); // the raw number, status code or not
        QCOMPARE(mav(), reading);
    }

    // The type chosen when the reply is decoded converts it, not the one chosen at the press.
    void rawReadingUsesTypeAtDecoding()
    {
        applySettings(form, {"CHx=CH1", "Analog_type1=0~5V"});
        click(QStringLiteral("Command46"));
        applySettings(form, {"Analog_type1=4~20mA"});
        // 0xFFFF is the top of the range: 20.000mA under 4~20mA, where the type chosen at the
        // press would have given 5.000V.
        fx->reply(hex("010402FFFF")); // protocol 2: an input-register read
        QCOMPARE(mav(), QStringLiteral("20.000mA"));
    }

    // What the type list shows is what converts: a typed text that is no item, or one that replaced
    // the chosen item in the edit field, counts as no type.
    void rawReadingTypedType_data()
    {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<bool>("enter");
        // The "~" form types text into the edit field; here it overwrites the shown 0~5V without
        // pressing Enter.
        QTest::newRow("typed over a choice") << QStringList{"Analog_type1=0~5V", "Analog_type1=~foo"} << false;
        QTest::newRow("typed and entered") << QStringList{"Analog_type1=~foo"} << true;
    }
    void rawReadingTypedType()
    {
        QFETCH(QStringList, settings);
        QFETCH(bool, enter);
        applySettings(form, QStringList{"CHx=CH1"} + settings);
        auto *list = form->findChild<QComboBox *>(QStringLiteral("Analog_type1"));
        if (enter) {
            // Enter makes the editable combo box insert the typed text, so foo becomes a real
            // item, but not one of the known types.
            QTest::keyClick(list->lineEdit(), Qt::Key_Return);
            QCOMPARE(list->currentText(), QStringLiteral("foo"));
            QVERIFY(list->currentIndex() >= 6); // Qt added the typed text as an item
        }
        click(QStringLiteral("Command52"));
        // 0x0BB8 = 3000 is shown raw in the box while the reading stays ---.
        fx->reply(hex("0103020BB8"));
        QCOMPARE(box("CH_data16BitTV")->text(), QStringLiteral("3000"));
        QCOMPARE(mav(), QStringLiteral("---"));
    }

    void rawShortReplyLeavesBoxAndReading_data()
    {
        QTest::addColumn<QByteArray>("body");
        // 0x84 is the exception form of function 04.
        QTest::newRow("exception") << hex("018402");
        QTest::newRow("one data byte") << hex("01040200");
    }
    void rawShortReplyLeavesBoxAndReading()
    {
        QFETCH(QByteArray, body);
        applySettings(form, {"CHx=CH1", "Analog_type1=0~5V"});
        click(QStringLiteral("Command46"));
        fx->reply(body);
        // The press left the box blank and the reading at ---, and the short reply changes
        // neither.
        QCOMPARE(box("CH_data16BitX2")->text(), BlankBoxText);
        QCOMPARE(mav(), QStringLiteral("---"));
    }

    // One pending slot: a reply is decoded under the code of the last button pressed.
    void lateReplyGoesToLastButton()
    {
        // Each press blanks its own box, and the second overwrites the single pending code.
        click(QStringLiteral("Command8"));
        click(QStringLiteral("Command9"));
        fx->reply(hex("01030200FB"));
        QCOMPARE(box("CH1")->text(), BlankBoxText);
        // 0x00FB = 251 tenths lands in CH2 only; CH1 keeps the blank from its own press.
        QCOMPARE(box("CH2")->text(), QStringLiteral("25.1"));
    }
};

KT22_TEST_MAIN(TestMeasurement)
#include "tst_measurement.moc"
