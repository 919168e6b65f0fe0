#pragma once
// The monitor box's context menu: Copy, Select all, Clear (as the CLR button) and Save log as…,
// which writes the log as a UTF-8 text file with its lines as shown but without trailing blanks, each
// ended by CR LF.

#include <QObject>
#include <QString>
#include <functional>

class MessageSink;
class Monitor;
class QMenu;
class QPoint;

class MonitorMenu : public QObject
{
    Q_OBJECT
public:
    MonitorMenu(Monitor *monitor, MessageSink *messages, QObject *parent = nullptr);

    // A new menu with the four actions, for the box's current state (Copy needs a selection).
    QMenu *createMenu(QWidget *parent);

    // Writes the log to `path`; false (and the file as it was) when it cannot be written.
    bool saveLog(const QString &path, QString *error = nullptr) const;

    // Save log as… asks this for the file's path; an empty answer cancels. The default is the
    // desktop's file dialog.
    void setPathChooser(std::function<QString()> chooser) { m_choosePath = std::move(chooser); }

public slots:
    void saveLogAs();

private:
    void showMenu(const QPoint &pos);

    Monitor *m_monitor;
    MessageSink *m_messages;
    std::function<QString()> m_choosePath;
};
