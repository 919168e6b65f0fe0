// The window's message boxes: modal, only OK, the program's title unless one is given, an icon
// only when asked for; text and title in the window's language.

#include "branding.h"
#include "fonts.h"
#include "qtmessagesink.h"
#include "testmain.h"
#include "translation.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class tst_QtMessageSink : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any row, so every row's box is laid out with the same font substitutions.
    void initTestCase() { installFontSubstitutions(); }
    void box_data();
    void box();
    // Runs after every row, including the "en" rows, and puts the zh translation back so that no
    // row inherits the previous row's language; a failed install fails that row.
    void cleanup() { QVERIFY(Translation::install(QStringLiteral("zh"))); }
};

// The icon columns are plain ints: the input is turned back into a MessageSink::Icon when passed,
// and the expected value is compared with int(QMessageBox::icon()).
void tst_QtMessageSink::box_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<QString>("expectedTitle");
    QTest::addColumn<int>("expectedIcon");

    using I = MessageSink::Icon;
    // A null title stands for "none given" and must come out as the program title; Icon::None must
    // come out as QMessageBox::NoIcon; the trailing "\r\n" is expected to pass through untouched.
    QTest::newRow("refusal") << "zh" << "请先选择\r\n" << QString() << int(I::None) << "请先选择\r\n"
                             << Branding::ProgramTitle << int(QMessageBox::NoIcon);
    QTest::newRow("port closed") << "zh" << "串口未打开!" << QString() << int(I::Information) << "串口未打开!"
                                 << Branding::ProgramTitle << int(QMessageBox::Information);
    QTest::newRow("no ports") << "zh" << "未发现串口!" << "警告" << int(I::Information) << "未发现串口!" << "警告"
                              << int(QMessageBox::Information);
    QTest::newRow("warning") << "zh" << "x" << "t" << int(I::Warning) << "x" << "t" << int(QMessageBox::Warning);
    // The same Chinese text and null title as "refusal", but under "en" both the text and the
    // default title come out translated.
    QTest::newRow("en refusal") << "en" << "请先选择\r\n" << QString() << int(I::None) << "Choose first\r\n"
                                << "KT22 Test Tool" << int(QMessageBox::NoIcon);
    QTest::newRow("en no ports") << "en" << "未发现串口!" << "警告" << int(I::Information)
                                 << "No serial port found!" << "Warning" << int(QMessageBox::Information);
    QTest::newRow("en station") << "en" << "站地址应为0~255的整数，广播请用0" << QString() << int(I::None)
                                << "The station address must be a whole number from 0 to 255; 0 for broadcast"
                                << "KT22 Test Tool" << int(QMessageBox::NoIcon);
    // Text with no English translation is shown exactly as given, and a given title is kept as is.
    QTest::newRow("en text without translation") << "en" << "x" << "t" << int(I::Warning) << "x" << "t"
                                                 << int(QMessageBox::Warning);
}

void tst_QtMessageSink::box()
{
    QFETCH(QString, language);
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QFETCH(QString, expectedText);
    QFETCH(QString, expectedTitle);
    QFETCH(int, expectedIcon);

    QVERIFY(Translation::install(language));
    // The owner is shown and passed to the sink so that the box's parent can be compared with it
    // afterwards.
    QWidget owner;
    owner.show();
    QtMessageSink sink(&owner);

    // What the box showed, taken while it is open; the box is then closed so that a failed
    // comparison cannot leave the test waiting on it.
    struct Seen { bool shown = false; QWidget *parent = nullptr; QString title, text; int icon = -1, buttons = 0;
                  QMessageBox::StandardButtons standard; } seen;
    // With a zero delay the lambda runs only once an event loop turns; showMessage blocks in the
    // box's own modal loop, so that is where it runs and finds the box as the active modal widget.
    QTimer::singleShot(0, this, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = {true, box->parentWidget(), box->windowTitle(), box->text(), int(box->icon()),
                int(box->buttons().size()), box->standardButtons()};
        // Ending the box with Ok ends its modal loop, which lets showMessage return and the
        // comparisons below run.
        box->done(QMessageBox::Ok);
    });
    // Returns only when the box has been closed.
    sink.showMessage(text, title, MessageSink::Icon(icon));

    QVERIFY(seen.shown);
    QCOMPARE(seen.parent, &owner);
    QCOMPARE(seen.title, expectedTitle);
    QCOMPARE(seen.text, expectedText);
    QCOMPARE(seen.icon, expectedIcon);
    // Comparing the standard buttons with exactly Ok, and the count of all buttons with 1, rules
    // out both extra standard buttons and any added custom button.
    QCOMPARE(seen.standard, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.buttons, 1);
}

KT22_TEST_MAIN(tst_QtMessageSink)
#include "tst_qtmessagesink.moc"
