// The real windows on an X server (run under xvfb-run): the main window's client area and caption,
// the splash's start-up on a real display, and screenshots for a look by eye.

#include "branding.h"
#include "buildpath.h"
#include "fonts.h"
#include "frmmain.h"
#include "frmsplash.h"
#include "module1.h"
#include "recordingmessagesink.h"
#include "testenv.h"
#include "translation.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <memory>

class tst_WindowX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void mainWindow_data();
    void mainWindow();
    void splash();

private:
    // Grabs the screen region of the window's client area, as QWindow::geometry() excludes the
    // window manager's frame, and saves it as a PNG in the build directory; returns the path, or
    // an empty string if the grab or the save failed.
    static QString shot(QWidget *w, const QString &fileName)
    {
        QScreen *screen = w->screen();
        const QRect frame = w->windowHandle()->geometry();
        const QPixmap pixmap = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        const QString path = buildPath(KT22_BUILD_DIR) + QLatin1Char('/') + fileName;
        return !pixmap.isNull() && pixmap.save(path) ? path : QString();
    }

    // One TestEnv for the whole test case.
    TestEnv m_env;
};

void tst_WindowX11::initTestCase()
{
    // A skip in initTestCase skips every test of this class, so none of them run off an X server.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    installFontSubstitutions();
}

void tst_WindowX11::cleanup()
{
    // Puts zh back after each row, so the "en" row leaves no English behind.
    QVERIFY(Translation::install(QStringLiteral("zh")));
}

void tst_WindowX11::mainWindow_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("screenshot");
    // Each language row has its own expected caption start and its own screenshot name, so the two
    // images do not overwrite each other.
    QTest::newRow("zh") << QStringLiteral("zh") << QStringLiteral("KT22 调试软件") << QStringLiteral("kt22-main-window.png");
    QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("KT22 Test Tool") << QStringLiteral("kt22-main-window-en.png");
}

void tst_WindowX11::mainWindow()
{
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QString, screenshot);
    QVERIFY(Translation::install(language));
    RecordingMessageSink sink;
    frmMain w(&sink);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWindow *window = w.windowHandle();
    QVERIFY(window);
    // The client area, as the X server has it.
    QCOMPARE(window->geometry().size(), QSize(446, 600));
    // The caption must start with the language's title and also equal the full caption from
    // Branding.
    QVERIFY(window->title().startsWith(title));
    QCOMPARE(window->title(), Branding::mainCaption());
    // Equal minimum and maximum sizes keep the client area fixed at 446x600.
    QCOMPARE(window->minimumSize(), QSize(446, 600));
    QCOMPARE(window->maximumSize(), QSize(446, 600));
    // Centred on the screen.
    const QRect screen = w.screen()->availableGeometry();
    // Up to 1 px of difference is allowed, as halving an odd width cannot centre exactly.
    QVERIFY(qAbs(window->geometry().center().x() - screen.center().x()) <= 1);

    // Runs the event loop for 100 ms before the grab.
    QTest::qWait(100);
    const QString path = shot(&w, screenshot);
    QVERIFY(!path.isEmpty());
    qInfo("screenshot: %s", qPrintable(path));
}

void tst_WindowX11::splash()
{
    // The real timer must be allowed here, because on this display the count runs on its own.
    Module1::AllowSplashTimer = true;
    frmSplash splash;
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    QCOMPARE(splash.windowHandle()->geometry().size(), QSize(801, 712));
    // On a real display the start-up count runs, whether or not a window manager activates it.
    QCOMPARE(splash.state(), frmSplash::State::Counting);
    // The 100 ms timer really fires here, so the count is polled until at least two ticks have
    // passed.
    QTRY_VERIFY(splash.SplashTicks() >= 2);
    const QString path = shot(&splash, QStringLiteral("kt22-splash.png"));
    QVERIFY(!path.isEmpty());
    qInfo("screenshot: %s", qPrintable(path));
    // Stops the count before the splash is destroyed at the end of the scope.
    splash.timer()->stop();
}

QTEST_MAIN(tst_WindowX11)
#include "tst_window_x11.moc"
