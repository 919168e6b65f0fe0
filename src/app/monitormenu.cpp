/*
 * Gives the monitor's text box a context menu. The constructor switches the box to custom menus
 * and sends each request to showMenu, which pops up a new menu from createMenu. Save log as… asks
 * m_choosePath for a path, writes the text without trailing blanks through writeFileWhole, and
 * reports a failure through the message sink.
 */
#include "monitormenu.h"

#include "request/messagesink.h"
#include "panels/monitor.h"

#include "settings/filewrite.h"

#include <QFileDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStandardPaths>

MonitorMenu::MonitorMenu(Monitor *monitor, MessageSink *messages, QObject *parent)
    : QObject(parent)
    , m_monitor(monitor)
    , m_messages(messages)
{
    QPlainTextEdit *box = m_monitor->box();
    // The default chooser captures the box, not this, and opens over the box's window in the
    // Documents folder.
    m_choosePath = [box] {
        const QString start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                              + QStringLiteral("/kt22-monitor.txt");
        return QFileDialog::getSaveFileName(box->window(), MonitorMenu::tr("日志另存为"), start,
                                            MonitorMenu::tr("文本文件 (*.txt);;所有文件 (*)"));
    };
    // Without CustomContextMenu the box shows its built-in menu and emits no
    // customContextMenuRequested.
    box->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(box, &QWidget::customContextMenuRequested, this, &MonitorMenu::showMenu);
}

QMenu *MonitorMenu::createMenu(QWidget *parent)
{
    QPlainTextEdit *box = m_monitor->box();
    auto *menu = new QMenu(parent);
    QAction *copy = menu->addAction(tr("复制"), box, &QPlainTextEdit::copy);
    copy->setObjectName(QStringLiteral("actionCopy"));
    copy->setShortcut(QKeySequence::Copy);
    // Copy's state is read once per menu; showMenu builds a new menu for each request.
    copy->setEnabled(box->textCursor().hasSelection());
    QAction *all = menu->addAction(tr("全选"), box, &QPlainTextEdit::selectAll);
    all->setObjectName(QStringLiteral("actionSelectAll"));
    all->setShortcut(QKeySequence::SelectAll);
    menu->addSeparator();
    QAction *clear = menu->addAction(tr("清除"), box, [this] { m_monitor->clear(); });
    clear->setObjectName(QStringLiteral("actionClear"));
    QAction *save = menu->addAction(tr("日志另存为…"), this, &MonitorMenu::saveLogAs);
    save->setObjectName(QStringLiteral("actionSaveLog"));
    return menu;
}

void MonitorMenu::showMenu(const QPoint &pos)
{
    QPlainTextEdit *box = m_monitor->box();
    QMenu *menu = createMenu(box);
    // Deleted on close, so repeated right-clicks do not pile up menus under the box.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(box->viewport()->mapToGlobal(pos));
}

bool MonitorMenu::saveLog(const QString &path, QString *error) const
{
    // Each line as shown, without the blanks at its end ("发送: " has one before its hex text).
    static const QRegularExpression trailingBlanks(QStringLiteral("[ \\t]+(?=\\r?\\n|$)"));
    // Written beside the target and put in its place only once it is whole on the disk: a full
    // disk leaves the previous file as it was.
    const QString failure = writeFileWhole(path, QString(m_monitor->text()).remove(trailingBlanks).toUtf8());
    if (!failure.isEmpty() && error)
        *error = failure;
    return failure.isEmpty();
}

void MonitorMenu::saveLogAs()
{
    // An unset chooser and a cancelled dialog both give an empty path, so nothing is written or
    // shown.
    const QString path = m_choosePath ? m_choosePath() : QString();
    if (path.isEmpty())
        return;
    QString error;
    if (!saveLog(path, &error))
        m_messages->showMessage(tr("日志未能保存: %1").arg(error), QString(), MessageSink::Icon::Warning);
}

#include "moc_monitormenu.cpp"
