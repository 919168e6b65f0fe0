// The splash window: its count, its states, the clicks, the link and its hover colours.

#include "branding.h"
#include "fonts.h"
#include "frmsplash.h"
#include "module1.h"
#include "testenv.h"
#include "testmain.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <memory>

namespace {

// Records the addresses that the splash hands to the desktop instead of starting a browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    // URLs in the order the splash asked for them; init clears the list before each test.
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this slot by its name, "open", which is why it must be a slot.
    void open(const QUrl &url) { urls.append(url); }
};

} // namespace

class tst_Splash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void formLayout();
    void countShowsMainAt15AndClosesAt20();
    void clickOnPictureCloses_data();
    void clickOnPictureCloses();
    void clicksOnTheStripDoNotClose();
    void activationAfterMainWindowHolds();
    void activationBeforeMainWindowKeepsCounting();
    void heldSplashKeepsProgramAlone();
    void hoverColours();
    void linkOpensAddress();
    void mainShowsSplash();

private:
    // A splash whose real timer never fires during a test: ticks are driven by hand.
    std::unique_ptr<frmSplash> makeSplash();
    // Calls tick() directly, so the count moves without the splash's own timer ever firing.
    static void ticks(frmSplash &splash, int count)
    {
        for (int i = 0; i < count; ++i)
            splash.tick();
    }
    // Only visible top-level windows with WA_QuitOnClose count, since only those keep the
    // application running; an empty list means closing the last one ends the program.
    static QList<QWidget *> visibleWindows()
    {
        QList<QWidget *> out;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->testAttribute(Qt::WA_QuitOnClose))
                out << w;
        }
        return out;
    }

    // A fresh TestEnv for each test, created in init and reset in cleanup.
    std::unique_ptr<TestEnv> m_env;
    int m_created = 0;
    // A QPointer so that cleanup can delete the main window whether or not one was made: it is
    // null if the factory never ran, and deleting null does nothing.
    QPointer<QWidget> m_main;
    UrlRecorder m_urls;
};

// Removes both handlers so QDesktopServices no longer calls into m_urls once the test object goes.
void tst_Splash::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void tst_Splash::initTestCase()
{
    installFontSubstitutions();
    // Both schemes are sent to m_urls.open, so a click on the link records the address instead of
    // starting a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urls, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
}

void tst_Splash::init()
{
    m_env = std::make_unique<TestEnv>();
    m_created = 0;
    m_urls.urls.clear();
    // Set before each test because reaching tick 15 clears it, as countShowsMainAt15AndClosesAt20
    // checks.
    Module1::AllowSplashTimer = true;
}

void tst_Splash::cleanup()
{
    delete m_main;
    m_env.reset();
}

std::unique_ptr<frmSplash> tst_Splash::makeSplash()
{
    auto splash = std::make_unique<frmSplash>();
    // An interval of a day keeps the timer active, so isActive() can still be checked, while it
    // never fires during a test.
    splash->timer()->setInterval(24 * 3600 * 1000);
    // Each call counts itself in m_created and makes a plain 446x600 widget; cleanup deletes it
    // through m_main.
    splash->setMainWindowFactory([this] {
        ++m_created;
        m_main = new QWidget;
        m_main->resize(446, 600);
        return m_main.data();
    });
    return splash;
}

void tst_Splash::formLayout()
{
    frmSplash splash;
    // A splash that was never shown: the timer is set to 100 ms but not started and the count is
    // still 0.
    QCOMPARE(splash.size(), QSize(801, 712));
    QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
    // WindowType_Mask keeps only the window-type bits, so the type must be exactly SplashScreen
    // while other flags such as the frameless hint may be set.
    QCOMPARE(splash.windowFlags() & Qt::WindowType_Mask, Qt::SplashScreen);
    QVERIFY(splash.testAttribute(Qt::WA_QuitOnClose));
    QCOMPARE(splash.timer()->interval(), 100);
    QVERIFY(!splash.timer()->isActive());
    QCOMPARE(splash.SplashTicks(), 0);

    auto *frame = splash.findChild<QGroupBox *>(QStringLiteral("Frame1"));
    QVERIFY(frame);
    QCOMPARE(frame->title(), QStringLiteral("版权信息"));
    QCOMPARE(frame->geometry(), QRect(0, 642, 802, 67));

    auto *label1 = frame->findChild<QLabel *>(QStringLiteral("Label1"));
    QVERIFY(label1);
    QCOMPARE(label1->geometry(), QRect(9, 18, 484, 19));
    QCOMPARE(label1->text(), QStringLiteral("KT22 模拟量输出模块调试软件 ") + Branding::CompanyName + QStringLiteral(" V1.0"));
    QCOMPARE(label1->font().pointSizeF(), 9.0);
    // QFontInfo reports the family actually resolved, which rests on the substitutions installed
    // in initTestCase.
    QCOMPARE(QFontInfo(label1->font()).family(), QStringLiteral("AR PL UMing CN"));

    auto *url = frame->findChild<QLabel *>(QStringLiteral("labURL"));
    QVERIFY(url);
    QCOMPARE(url->text(), Branding::WebAddress);
    QVERIFY(url->alignment() & Qt::AlignRight);
    QCOMPARE(url->font().pointSizeF(), 9.0);
    // Sized to its text, right edge and top kept.
    QCOMPARE(url->geometry().right(), 346 + 144 - 1);
    QCOMPARE(url->y(), 36);
    QCOMPARE(url->width(), url->sizeHint().width());
}

void tst_Splash::countShowsMainAt15AndClosesAt20()
{
    // Showing the splash starts the count, the timer and the Counting state.
    auto splash = makeSplash();
    QSignalSpy states(splash.get(), &frmSplash::stateChanged);
    splash->show();
    QCOMPARE(splash->state(), frmSplash::State::Counting);
    QVERIFY(splash->timer()->isActive());

    // After 14 ticks the main window does not exist yet and the flag is still set.
    ticks(*splash, 14);
    QCOMPARE(splash->SplashTicks(), 14);
    QCOMPARE(m_created, 0);
    QVERIFY(Module1::AllowSplashTimer);

    // The 15th tick makes the main window, shows it, clears AllowSplashTimer and moves to
    // MainShown, while the splash stays up.
    splash->tick();
    QCOMPARE(m_created, 1);
    QVERIFY(m_main && m_main->isVisible());
    QVERIFY(!Module1::AllowSplashTimer);
    QCOMPARE(splash->state(), frmSplash::State::MainShown);
    QVERIFY(splash->isVisible());
    QVERIFY(splash->timer()->isActive()); // the count goes on towards 20

    // Ticks 16 to 19 change nothing visible.
    ticks(*splash, 4);
    QCOMPARE(splash->state(), frmSplash::State::MainShown);
    QVERIFY(splash->isVisible());

    // The 20th tick closes the splash, stops the timer and sets the count back to 0; the main
    // window is neither made again nor closed.
    splash->tick();
    QCOMPARE(splash->state(), frmSplash::State::Closed);
    QCOMPARE(splash->SplashTicks(), 0);
    QVERIFY(!splash->timer()->isActive());
    QVERIFY(!splash->isVisible());
    QCOMPARE(m_created, 1);
    QVERIFY(m_main && m_main->isVisible());

    // The spy must hold exactly these three states in this order, so any state emitted twice or
    // skipped fails the test.
    const QList<frmSplash::State> expected{frmSplash::State::Counting, frmSplash::State::MainShown,
                                           frmSplash::State::Closed};
    QList<frmSplash::State> seen;
    for (const auto &args : states)
        seen << args.at(0).value<frmSplash::State>();
    QCOMPARE(seen, expected);
}

void tst_Splash::clickOnPictureCloses_data()
{
    QTest::addColumn<int>("ticksBefore");
    QTest::addColumn<QPoint>("where");
    QTest::addColumn<bool>("mainExpected");

    // Rows on both sides of tick 15: clicks before it close the splash with no main window made,
    // clicks after it leave the main window. The points lie on the picture, above the strip that
    // starts at y 642.
    QTest::newRow("at once") << 0 << QPoint(400, 300) << false;
    QTest::newRow("tick 14") << 14 << QPoint(10, 10) << false;
    QTest::newRow("tick 15") << 15 << QPoint(790, 630) << true;
    QTest::newRow("tick 19") << 19 << QPoint(400, 300) << true;
}

void tst_Splash::clickOnPictureCloses()
{
    QFETCH(int, ticksBefore);
    QFETCH(QPoint, where);
    QFETCH(bool, mainExpected);

    auto splash = makeSplash();
    splash->show();
    ticks(*splash, ticksBefore);
    // The click goes to the splash itself, not to a child of the strip.
    QTest::mouseClick(splash.get(), Qt::LeftButton, {}, where);

    QCOMPARE(splash->state(), frmSplash::State::Closed);
    QVERIFY(!splash->isVisible());
    QVERIFY(!splash->timer()->isActive());
    QCOMPARE(m_created, mainExpected ? 1 : 0);
    // Before the main window, nothing is left and the program ends; after it, the window stays.
    QCOMPARE(visibleWindows().size(), mainExpected ? 1 : 0);
    // A closed splash counts no more.
    ticks(*splash, 30);
    QCOMPARE(m_created, mainExpected ? 1 : 0);
}

void tst_Splash::clicksOnTheStripDoNotClose()
{
    auto splash = makeSplash();
    splash->show();
    // Three ticks put the count under way, so a close would show up as a change of state.
    ticks(*splash, 3);
    auto *frame = splash->findChild<QGroupBox *>(QStringLiteral("Frame1"));
    auto *label1 = splash->findChild<QLabel *>(QStringLiteral("Label1"));
    auto *url = splash->findChild<QLabel *>(QStringLiteral("labURL"));
    // The point (600, 40) in the frame lies to the right of the link, whose right edge is at 489.
    QTest::mouseClick(frame, Qt::LeftButton, {}, QPoint(600, 40));
    QTest::mouseClick(label1, Qt::LeftButton, {}, QPoint(5, 5));
    // This click lands on the link, which opens the address but must not close the splash.
    QTest::mouseClick(url, Qt::LeftButton, {}, QPoint(3, 3));
    QCOMPARE(splash->state(), frmSplash::State::Counting);
    QVERIFY(splash->isVisible());
    QVERIFY(splash->timer()->isActive());
    // Only the link did something.
    QCOMPARE(m_urls.urls.size(), 1);
}

// After 16 ticks the main window is up; QTRY waits for the platform to make it active.
void tst_Splash::activationAfterMainWindowHolds()
{
    auto splash = makeSplash();
    splash->show();
    ticks(*splash, 16);
    QCOMPARE(splash->state(), frmSplash::State::MainShown);
    QTRY_VERIFY(m_main->isActiveWindow());

    // The user clicks the strip: the splash comes to the front and its count stops.
    splash->activateWindow();
    // Activation arrives through events, so the state is polled until it turns Held.
    QTRY_COMPARE(splash->state(), frmSplash::State::Held);
    QVERIFY(!splash->timer()->isActive());
    QVERIFY(splash->isVisible());

    // Activating it again changes nothing; only a click on the picture closes it.
    m_main->activateWindow();
    QTRY_VERIFY(m_main->isActiveWindow());
    splash->activateWindow();
    QTRY_VERIFY(splash->isActiveWindow());
    QCOMPARE(splash->state(), frmSplash::State::Held);
    QVERIFY(!splash->timer()->isActive());

    // The click on the picture closes the held splash, and the main window stays.
    QTest::mouseClick(splash.get(), Qt::LeftButton, {}, QPoint(200, 200));
    QCOMPARE(splash->state(), frmSplash::State::Closed);
    QVERIFY(m_main->isVisible());
}

// Before the main window exists, activating the splash neither holds it nor counts a tick: the
// count stays at 5.
void tst_Splash::activationBeforeMainWindowKeepsCounting()
{
    auto splash = makeSplash();
    splash->show();
    ticks(*splash, 5);
    // Another window takes activation first, so activating the splash afterwards is a real change.
    QWidget other;
    other.show();
    QTRY_VERIFY(other.isActiveWindow());
    splash->activateWindow();
    QTRY_VERIFY(splash->isActiveWindow());
    QCOMPARE(splash->state(), frmSplash::State::Counting);
    QVERIFY(splash->timer()->isActive());
    QCOMPARE(splash->SplashTicks(), 5);
}

void tst_Splash::heldSplashKeepsProgramAlone()
{
    auto splash = makeSplash();
    splash->show();
    // Exactly 15 ticks: the tick that makes the main window.
    ticks(*splash, 15);
    QTRY_VERIFY(m_main->isActiveWindow());
    splash->activateWindow();
    QTRY_COMPARE(splash->state(), frmSplash::State::Held);

    // The user closes the main window; the splash alone keeps the program running.
    m_main->close();
    QCOMPARE(visibleWindows(), QList<QWidget *>{splash.get()});
    QTest::mouseClick(splash.get(), Qt::LeftButton, {}, QPoint(300, 100));
    // Clicking it leaves no such window, so the program would end here.
    QVERIFY(visibleWindows().isEmpty());
}

void tst_Splash::hoverColours()
{
    auto splash = makeSplash();
    splash->show();
    auto *frame = splash->findChild<QGroupBox *>(QStringLiteral("Frame1"));
    auto *url = splash->findChild<QLabel *>(QStringLiteral("labURL"));
    auto *label1 = splash->findChild<QLabel *>(QStringLiteral("Label1"));
    // The link's colour is read from the WindowText role of its palette.
    const auto linkColour = [url] { return url->palette().color(QPalette::WindowText); };
    // The pointer moves over the window; Qt hands each move to the control below it.
    const auto moveTo = [&splash](QWidget *w, QPoint p) { QTest::mouseMove(splash.get(), w->mapTo(splash.get(), p)); };
    // Black before the pointer has moved at all.
    QCOMPARE(linkColour(), QColor(Qt::black));

    moveTo(url, QPoint(url->width() / 2, url->height() / 2));
    // The colour changes through event handling, so it is polled until it turns blue.
    QTRY_COMPARE(linkColour(), QColor(0, 0, 255));

    // Over the frame around the label: black again.
    moveTo(frame, QPoint(url->x() + url->width() + 20, url->y() + url->height() / 2));
    QTRY_COMPARE(linkColour(), QColor(Qt::black));

    moveTo(url, QPoint(2, 2));
    QTRY_COMPARE(linkColour(), QColor(0, 0, 255));
    // Over Label1 nothing changes.
    moveTo(label1, QPoint(10, 5));
    // A plain QCOMPARE, not QTRY: the colour must still be blue straight after the move over
    // Label1.
    QCOMPARE(linkColour(), QColor(0, 0, 255));
    // A point high in the frame, away from both labels, makes the link black again.
    moveTo(frame, QPoint(700, 10));
    QTRY_COMPARE(linkColour(), QColor(Qt::black));
}

void tst_Splash::linkOpensAddress()
{
    auto splash = makeSplash();
    splash->show();
    ticks(*splash, 2);
    auto *url = splash->findChild<QLabel *>(QStringLiteral("labURL"));
    QTest::mouseClick(url, Qt::LeftButton, {}, QPoint(url->width() / 2, url->height() / 2));
    // Exactly one request, for the branding address.
    QCOMPARE(m_urls.urls, QList<QUrl>{QUrl(Branding::WebAddress)});
    // The start-up goes on.
    QCOMPARE(splash->state(), frmSplash::State::Counting);
    QVERIFY(splash->timer()->isActive());
    // A press that leaves the label before the release is no click.
    QTest::mousePress(url, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(url, Qt::LeftButton, {}, QPoint(url->width() + 50, 2));
    QCOMPARE(m_urls.urls.size(), 1);
}

void tst_Splash::mainShowsSplash()
{
    // Cleared first, so the check below shows that Main() set it.
    Module1::AllowSplashTimer = false;
    // A QPointer because the splash deletes itself on close; it goes null once that happens.
    QPointer<frmSplash> splash = Module1::Main();
    QVERIFY(splash);
    QVERIFY(Module1::AllowSplashTimer);
    QVERIFY(splash->isVisible());
    QVERIFY(splash->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(splash->state(), frmSplash::State::Counting);
    QVERIFY(splash->timer()->isActive());
    QTest::mouseClick(splash.data(), Qt::LeftButton, {}, QPoint(100, 100));
    // Closing the splash unloads it.
    QTRY_VERIFY(splash.isNull());
}

KT22_TEST_MAIN(tst_Splash)
#include "tst_splash.moc"
