// The window's message boxes: modal, only OK, the program's title unless one is given, an icon
// only when asked for.

#include "branding.h"
#include "fonts.h"
#include "qtmessagesink.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

class tst_QtMessageSink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { installFontSubstitutions(); }
    void box_data();
    void box();
};

void tst_QtMessageSink::box_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("expectedTitle");
    QTest::addColumn<int>("expectedIcon");

    using I = MessageSink::Icon;
    QTest::newRow("refusal") << "请先选择\r\n" << QString() << int(I::None) << Branding::ProgramTitle
                             << int(QMessageBox::NoIcon);
    QTest::newRow("port closed") << "串口未打开!" << QString() << int(I::Information) << Branding::ProgramTitle
                                 << int(QMessageBox::Information);
    QTest::newRow("no ports") << "未发现串口!" << "警告" << int(I::Information) << "警告"
                              << int(QMessageBox::Information);
    QTest::newRow("warning") << "x" << "t" << int(I::Warning) << "t" << int(QMessageBox::Warning);
}

void tst_QtMessageSink::box()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QFETCH(QString, expectedTitle);
    QFETCH(int, expectedIcon);

    QWidget owner;
    owner.show();
    QtMessageSink sink(&owner);

    // What the box showed, taken while it is open; the box is then closed so that a failed
    // comparison cannot leave the test waiting on it.
    struct Seen { bool shown = false; QWidget *parent = nullptr; QString title, text; int icon = -1, buttons = 0;
                  QMessageBox::StandardButtons standard; } seen;
    QTimer::singleShot(0, this, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen = {true, box->parentWidget(), box->windowTitle(), box->text(), int(box->icon()),
                int(box->buttons().size()), box->standardButtons()};
        box->done(QMessageBox::Ok);
    });
    // Returns only when the box has been closed.
    sink.showMessage(text, title, MessageSink::Icon(icon));

    QVERIFY(seen.shown);
    QCOMPARE(seen.parent, &owner);
    QCOMPARE(seen.title, expectedTitle);
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.icon, expectedIcon);
    QCOMPARE(seen.standard, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(seen.buttons, 1);
}

QTEST_MAIN(tst_QtMessageSink)
#include "tst_qtmessagesink.moc"
