#pragma once
// The splash window: a borderless picture with a copyright strip. Its 100 ms timer shows the main
// window at the 15th tick and closes the splash at the 20th; a click on the picture closes it at
// once; a click on the link opens the maker's web address.

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QGroupBox;
class QLabel;

class frmSplash : public QWidget
{
    Q_OBJECT
public:
    enum class State {
        Shown,     // created and shown, not yet activated
        Counting,  // timer running before the 15th tick
        MainShown, // main window shown, timer running towards the 20th tick
        Held,      // activated after the main window was shown: timer stopped until a click
        Closed
    };
    Q_ENUM(State)

    static constexpr int TickIntervalMs = 100;
    static constexpr int MainWindowTick = 15;
    static constexpr int CloseTick = 20;

    explicit frmSplash(QWidget *parent = nullptr);
    ~frmSplash() override;

    // Creates and shows the main window at the 15th tick. Without one, nothing is shown.
    void setMainWindowFactory(std::function<QWidget *()> factory);

    State state() const { return m_state; }
    int SplashTicks() const { return m_splashTicks; }
    QTimer *timer() { return &m_timer1; }
    QWidget *mainWindow() const { return m_mainWindow; }

    // Start-up probe of the benchmark, for splashes created afterwards: at its first paint the
    // splash prints one line with the milliseconds since `mainEntryMs` (ms since the epoch when
    // main() began) and its strip's caption, and ends the program.
    static void setStartupProbe(qint64 mainEntryMs);

public slots:
    // One tick of Timer1; public so that tests drive the count instead of waiting.
    void tick();
    // The link was clicked: opens the web address; a failure is ignored.
    void labURL_Click();

signals:
    void stateChanged(frmSplash::State state);

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void setState(State state);
    void activated();
    void closeSplash();
    void setLinkColor(const QColor &color);

    QPixmap m_picture;
    QTimer m_timer1;
    QGroupBox *m_frame1 = nullptr;
    QLabel *m_label1 = nullptr;
    QLabel *m_labURL = nullptr;
    int m_splashTicks = 0;
    State m_state = State::Shown;
    bool m_everActivated = false;
    std::function<QWidget *()> m_mainWindowFactory;
    QPointer<QWidget> m_mainWindow; // the user may close it while the splash is held
    qint64 m_probeStartMs = -1;
    static qint64 s_probeStartMs;
};
