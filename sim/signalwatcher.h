#pragma once
// Turns SIGINT, SIGTERM, SIGHUP and SIGUSR1 into a Qt signal delivered by the event loop. The handler only
// writes the signal number into a pipe (the self-pipe pattern); everything else runs in the loop.
// One watcher per process.

#include <QObject>

class QSocketNotifier;

class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    // False when the pipe or the handlers could not be set up.
    bool isValid() const { return m_notifier != nullptr; }

signals:
    void received(int signalNumber);

private:
    void readPipe();
    QSocketNotifier *m_notifier = nullptr;
};
