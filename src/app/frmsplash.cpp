#include "frmsplash.h"

#include "branding.h"
#include "framestyle.h"
#include "module1.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <cstdio>

namespace {

// Twips of the form to pixels at 96 dpi.
constexpr int px(int twips) { return (twips + 7) / 15; }

} // namespace

frmSplash::frmSplash(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
    , m_picture(QStringLiteral(":/images/kt22-splash.png"))
    , m_probeStartMs(s_probeStartMs)
{
    // A splash-type window would not keep the program alive on its own; this one must, when the
    // user closes the main window while the splash is held open.
    setAttribute(Qt::WA_QuitOnClose, true);
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Form1"));
    setFixedSize(px(12015), px(10680));
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(9);
    setFont(font);

    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(TickIntervalMs);
    connect(&m_timer1, &QTimer::timeout, this, &frmSplash::tick);

    m_frame1 = new QGroupBox(QCoreApplication::translate("kt22", "版权信息"), this);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    FrameStyle::apply(m_frame1);
    m_frame1->setGeometry(0, px(9630), px(12030), px(1005));
    m_frame1->setMouseTracking(true);
    // Clicks on the strip and its labels are not clicks on the picture.
    m_frame1->setAttribute(Qt::WA_NoMousePropagation);
    m_frame1->installEventFilter(this);

    m_label1 = new QLabel(m_frame1);
    m_label1->setObjectName(QStringLiteral("Label1"));
    m_label1->setGeometry(px(135), px(270), px(7260), px(285));

    m_labURL = new QLabel(m_frame1);
    m_labURL->setObjectName(QStringLiteral("labURL"));
    m_labURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_labURL->setText(Branding::WebAddress);
    m_labURL->setCursor(Qt::PointingHandCursor);
    m_labURL->setMouseTracking(true);
    m_labURL->installEventFilter(this);
    // The link sizes itself to its text and keeps its right edge.
    const QRect urlBox(px(5190), px(540), px(2160), px(180));
    m_labURL->adjustSize();
    m_labURL->move(urlBox.right() + 1 - m_labURL->width(), urlBox.top());
    setLinkColor(Qt::black);

    // Load: the stored product text, a space and the version.
    m_label1->setText(Branding::productText() + QLatin1Char(' ') + Branding::Version);

    if (QScreen *s = screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), s->availableGeometry()));
}

frmSplash::~frmSplash() = default;

void frmSplash::setMainWindowFactory(std::function<QWidget *()> factory)
{
    m_mainWindowFactory = std::move(factory);
}

qint64 frmSplash::s_probeStartMs = -1;

void frmSplash::setStartupProbe(qint64 mainEntryMs)
{
    s_probeStartMs = mainEntryMs;
}

void frmSplash::tick()
{
    // A tick still queued when the splash closed does nothing.
    if (m_state == State::Closed)
        return;
    ++m_splashTicks;
    if (m_splashTicks == MainWindowTick) {
        Module1::AllowSplashTimer = false;
        if (!m_mainWindow && m_mainWindowFactory) {
            m_mainWindow = m_mainWindowFactory();
            if (m_mainWindow) {
                m_mainWindow->show();
                m_mainWindow->raise();
                m_mainWindow->activateWindow();
            }
        }
        setState(State::MainShown);
    } else if (m_splashTicks == CloseTick) {
        m_timer1.stop();
        m_splashTicks = 0;
        closeSplash();
    }
}

void frmSplash::labURL_Click()
{
    // Qt hands the address to the desktop's handler; there is no command line to build.
    const QUrl url(m_labURL->text(), QUrl::StrictMode);
    if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
        QDesktopServices::openUrl(url);
}

bool frmSplash::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::Show:
        // Some window managers never activate a splash-type window; its first display counts as
        // its first activation so that the start-up always goes on.
        if (!m_everActivated)
            activated();
        break;
    case QEvent::WindowActivate:
        activated();
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void frmSplash::activated()
{
    m_everActivated = true;
    if (m_state == State::Closed)
        return;
    if (Module1::AllowSplashTimer) {
        m_timer1.start();
        setState(State::Counting);
    } else {
        m_timer1.stop();
        setState(State::Held);
    }
}

bool frmSplash::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_labURL) {
        if (e->type() == QEvent::MouseMove) {
            setLinkColor(QColor(0, 0, 255));
            // The move ends here: passed on to the frame around the link, it would turn it black.
            return true;
        } else if (e->type() == QEvent::MouseButtonRelease) {
            auto *me = static_cast<QMouseEvent *>(e);
            if (me->button() == Qt::LeftButton && m_labURL->rect().contains(me->position().toPoint()))
                labURL_Click();
        }
    } else if (watched == m_frame1 && e->type() == QEvent::MouseMove) {
        setLinkColor(Qt::black);
    }
    return QWidget::eventFilter(watched, e);
}

void frmSplash::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
    if (m_probeStartMs >= 0) {
        // The strip's caption tells which language the program started in.
        std::printf("kt22: splash painted %lld ms after start, strip \"%s\"\n",
                    static_cast<long long>(QDateTime::currentMSecsSinceEpoch() - m_probeStartMs),
                    m_frame1->title().toUtf8().constData());
        std::fflush(stdout);
        m_probeStartMs = -1;
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
}

void frmSplash::mouseReleaseEvent(QMouseEvent *e)
{
    // Only the picture reaches here: the strip keeps its clicks to itself.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
        m_timer1.stop();
        closeSplash();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

void frmSplash::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void frmSplash::closeSplash()
{
    setState(State::Closed);
    close();
}

void frmSplash::setLinkColor(const QColor &color)
{
    QPalette pal = m_labURL->palette();
    pal.setColor(QPalette::WindowText, color);
    m_labURL->setPalette(pal);
}

#include "moc_frmsplash.cpp"
