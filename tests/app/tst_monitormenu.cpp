// The monitor you can keep: its context menu (Copy, Select all, Clear, Save log as…), the saved
// log's bytes, time stamps on the lines of frames sent and received, in both languages, and the
// real window's wiring of the menu and the setting MonitorTimestamps.

#include "settings/toolsettings.h"
#include "cyclefixture.h"
#include "fonts.h"
#include "frmmain.h"
#include "monitormenu.h"
#include "panels/monitor.h"
#include "pathkinds.h"
#include "smalldisk.h"
#include "testenv.h"
#include "testmain.h"
#include "translation.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTime>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A request and its reply through the cycle, as the window logs them.
void exchange(CycleFixture &f)
{
    QVERIFY(f.cycle->SendCommand(u"01 03 00 00 00 01"_s));
    f.reply(QByteArray::fromHex("0103020007"));
}

// The cycle fixture writing to a real monitor box.
struct MonitorBox
{
    QPlainTextEdit monitorBox;
    std::unique_ptr<Monitor> monitor = std::make_unique<Monitor>(&monitorBox);
};
// MonitorBox comes first among the bases so its box and Monitor are built before CycleFixture's
// constructor receives the monitor pointer; with the bases swapped, that pointer would be read
// before make_unique had run.
struct BoxCycle : MonitorBox, CycleFixture
{
    BoxCycle() : CycleFixture(MonitorBox::monitor.get()) {}
};

// A file that cannot be opened yields a marker rather than an empty array, so a missing log never
// compares equal to the empty file expected after saving a cleared monitor.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class tst_MonitorMenu : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void trafficLines_data();
    void trafficLines();
    void savedLogBytes_data();
    void savedLogBytes();
    void saveFailureKeepsTheFileAndTells();
    void saveRefusesWhatIsNoFile_data();
    void saveRefusesWhatIsNoFile();
    void fullDiskKeepsThePreviousLog();
    void menuActions_data();
    void menuActions();
    void clrLeavesOneSpace();
    void windowMenuOnRightClick();
    void windowReadsTheSetting_data();
    void windowReadsTheSetting();

private:
    TestEnv m_env;
};

void tst_MonitorMenu::initTestCase()
{
    installFontSubstitutions();
}

void tst_MonitorMenu::cleanup()
{
    // Each test ends back in Chinese with no settings file; windowReadsTheSetting installs no
    // language and relies on this to see the Chinese first line, and its "absent" row relies on
    // the file being gone.
    QVERIFY(Translation::install(u"zh"_s));
    QFile::remove(ToolSettings::filePath());
}

void tst_MonitorMenu::trafficLines_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("timestamps");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("received");
    QTest::newRow("zh") << u"zh"_s << false << u"本软件不支持43000波特率"_s << u"发送: "_s << u"接收: "_s;
    QTest::newRow("zh stamped") << u"zh"_s << true << u"本软件不支持43000波特率"_s << u"发送: "_s << u"接收: "_s;
    QTest::newRow("en") << u"en"_s << false << u"This program does not support 43000 baud"_s << u"Sent: "_s << u"Received: "_s;
    QTest::newRow("en stamped") << u"en"_s << true << u"This program does not support 43000 baud"_s << u"Sent: "_s << u"Received: "_s;
}

void tst_MonitorMenu::trafficLines()
{
    QFETCH(QString, language);
    QFETCH(bool, timestamps);
    QFETCH(QString, initial);
    QFETCH(QString, sent);
    QFETCH(QString, received);

    QVERIFY(Translation::install(language));
    BoxCycle f;
    f.monitor->setTimestamps(timestamps);
    // The two clock readings bracket the exchange, so each stamp on a frame head must fall between
    // them.
    const QTime before = QTime::currentTime();
    exchange(f);
    const QTime after = QTime::currentTime();
    f.cycle->AppendMonitor(u"other line"_s);

    // The monitor ends every line with CR LF, so splitting leaves an empty last element. One
    // exchange gives four lines: a head and a hex line for each frame, making seven elements in
    // all.
    const QStringList lines = f.monitor->text().split(u"\r\n"_s);
    QCOMPARE(lines.size(), 7); // initial, sent + hex, received + hex, other line, and the last CR LF
    QCOMPARE(lines.at(0), initial);
    QCOMPARE(lines.at(2), f.sentTexts().constFirst() + lines.at(2).mid(f.sentTexts().constFirst().size()));
    QVERIFY(lines.at(2).startsWith(u"01 03 00 00 00 01"_s));
    QVERIFY(lines.at(4).startsWith(u"01 03 02 00 07"_s));
    QCOMPARE(lines.at(5), u"other line"_s); // only frame lines carry a time
    QCOMPARE(lines.at(6), QString());

    // A stamped head is the time as HH:mm:ss.zzz, one space, then the unchanged prefix, e.g.
    // "09:15:02.347 Sent: ", so capture 2 must equal the prefix, trailing space included.
    static const QRegularExpression stamped(u"^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) (.*)$"_s);
    const QList<std::pair<QString, QString>> heads{{lines.at(1), sent}, {lines.at(3), received}};
    for (const auto &[line, prefix] : heads) {
        if (!timestamps) {
            QCOMPARE(line, prefix);
            continue;
        }
        const auto m = stamped.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        QCOMPARE(m.captured(2), prefix);
        const QTime at = QTime::fromString(m.captured(1), u"HH:mm:ss.zzz"_s);
        QVERIFY(at.isValid());
        // QTime has no date, so when the clock passes midnight during the exchange, before is
        // later than after and the range check is skipped. The lower bound allows the stamp to be
        // one millisecond earlier than before.
        if (before <= after) // not across midnight
            QVERIFY2(at >= before.addMSecs(-1) && at <= after, qPrintable(m.captured(1)));
    }
}

void tst_MonitorMenu::savedLogBytes_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("head"); // the file's bytes up to the first frame's hex text
    // The Chinese row is written as raw UTF-8 bytes. As in the English row, the head line ends in
    // a colon directly followed by CR LF, without the space the monitor shows.
    QTest::newRow("zh") << u"zh"_s << QByteArray("\xe6\x9c\xac\xe8\xbd\xaf\xe4\xbb\xb6\xe4\xb8\x8d\xe6\x94\xaf\xe6\x8c\x81"
                                                 "43000\xe6\xb3\xa2\xe7\x89\xb9\xe7\x8e\x87\r\n"
                                                 "\xe5\x8f\x91\xe9\x80\x81:\r\n");
    QTest::newRow("en") << u"en"_s << QByteArray("This program does not support 43000 baud\r\nSent:\r\n");
}

void tst_MonitorMenu::savedLogBytes()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, head);

    QVERIFY(Translation::install(language));
    BoxCycle f;
    RecordingMessageSink messages;
    // Constructing the menu over the monitor is enough for saveLogAs; the chooser replaces the
    // file dialog, and problems are reported through the recording sink instead of a message box.
    MonitorMenu menu(f.monitor.get(), &messages);
    exchange(f);
    f.monitor->AppendMonitor(u"温度 25 ℃"_s);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"log.txt"_s);
    menu.setPathChooser([&] { return path; });
    menu.saveLogAs();
    QVERIFY(messages.messages.isEmpty());

    const QByteArray bytes = readAll(path);
    // UTF-8 without a byte-order mark, the lines as the monitor shows them without their trailing
    // blanks (the window keeps "发送: "), CR LF after each.
    QVERIFY2(bytes.startsWith(head), bytes.constData());
    // This check confirms that the monitor itself still holds the blank before CR LF, so the
    // missing blank in the file comes from the save.
    QVERIFY(f.monitor->text().contains(u": \r\n"_s));
    QString shown = f.monitor->text();
    // The expected file is the shown text with one blank removed before each CR LF, encoded as
    // UTF-8; an empty sink means the save succeeded.
    shown.replace(u" \r\n"_s, u"\r\n"_s);
    QCOMPARE(bytes, shown.toUtf8());
    QVERIFY(!bytes.contains(" \r\n"));
    QVERIFY(bytes.endsWith("\r\n\xe6\xb8\xa9\xe5\xba\xa6 25 \xe2\x84\x83\r\n"));
    // Six lines are expected: the initial message, two heads, two hex lines and the appended line.
    // Equal counts of CR LF and LF show that no bare LF was written.
    QCOMPARE(bytes.count("\r\n"), 6);
    QCOMPARE(bytes.count('\n'), 6);

    // Saving again replaces the file with the log as it is now.
    f.monitor->clear();
    // A cleared monitor holds a single space and no CR LF. Saving it to the same path truncates
    // the earlier log to zero bytes rather than leaving it in place.
    menu.saveLogAs();
    QCOMPARE(f.monitor->text(), u" "_s);
    QCOMPARE(readAll(path), QByteArray());
}

void tst_MonitorMenu::saveFailureKeepsTheFileAndTells()
{
    BoxCycle f;
    RecordingMessageSink messages;
    MonitorMenu menu(f.monitor.get(), &messages);
    QTemporaryDir dir;

    // A path whose folder does not exist: nothing written, one warning.
    menu.setPathChooser([&] { return dir.filePath(u"missing/log.txt"_s); });
    menu.saveLogAs();
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages.first().icon, MessageSink::Icon::Warning);
    QVERIFY(!QFile::exists(dir.filePath(u"missing/log.txt"_s)));

    // A path that names a folder: the folder stays as it is, one warning.
    messages.clear();
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    menu.setPathChooser([&] { return dir.filePath(u"folder"_s); });
    menu.saveLogAs();
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages.first().icon, MessageSink::Icon::Warning);
    QVERIFY(QFileInfo(dir.filePath(u"folder"_s)).isDir());
    // rmdir succeeds only on an empty folder, so this step also shows that nothing was written
    // inside it, and it leaves the temporary dir empty for the cancel check.
    QVERIFY(QDir(dir.path()).rmdir(u"folder"_s));

    // Cancelled: nothing happens.
    messages.clear();
    // A null path from the chooser counts as cancelling: there is no warning and no file is
    // created.
    menu.setPathChooser([] { return QString(); });
    menu.saveLogAs();
    QVERIFY(messages.messages.isEmpty());
    QVERIFY(QDir(dir.path()).isEmpty());
}

// The log goes only to a regular file of the user's, or a new one: a FIFO, a device, a socket, a
// folder, a link to one, or another user's link in a sticky folder is refused with one warning and
// left as it was.
void tst_MonitorMenu::saveRefusesWhatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    // There is one row per path kind; make may be unable to create a kind on the running system,
    // and the row is then skipped with the reason PathKind gives.
    for (const QString &kind : PathKind::names())
        QTest::newRow(qPrintable(kind)) << kind;
}

void tst_MonitorMenu::saveRefusesWhatIsNoFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    PathKind target;
    if (!target.make(kind, dir.path()))
        QSKIP(qPrintable(target.skip));
    BoxCycle f;
    RecordingMessageSink messages;
    MonitorMenu menu(f.monitor.get(), &messages);
    exchange(f);
    menu.setPathChooser([&] { return target.path; });
    menu.saveLogAs();
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages.first().icon, MessageSink::Icon::Warning);
    // The single warning must carry the refusal wording that belongs to this kind, and untouched
    // checks that the target is as make left it.
    QVERIFY2(messages.messages.first().text.contains(target.refusal), qPrintable(messages.messages.first().text));
    QVERIFY(target.untouched());
}

void tst_MonitorMenu::clrLeavesOneSpace()
{
    BoxCycle f;
    // The result of SendCommand is not checked here; it only puts something in the monitor before
    // the clear.
    f.cycle->SendCommand(u"01 03 00 1E 00 01"_s);
    f.monitor->clear();
    QCOMPARE(f.monitor->text(), u" "_s);
    f.cycle->AppendMonitor(u"x"_s);
    // After a clear, the next line is appended straight after the remaining space, with no line
    // break between them.
    QCOMPARE(f.monitor->text(), u" x\r\n"_s);
}

void tst_MonitorMenu::fullDiskKeepsThePreviousLog()
{
    SmallDisk disk;
    // Without a small disk to fill, the test is skipped instead of failing.
    SMALLDISK_OR_SKIP(disk);
    BoxCycle f;
    RecordingMessageSink messages;
    MonitorMenu menu(f.monitor.get(), &messages);
    exchange(f);
    const QString path = disk.filePath(u"log.txt"_s);
    menu.setPathChooser([&] { return path; });
    menu.saveLogAs();
    QVERIFY(messages.messages.isEmpty());
    const QByteArray before = readAll(path);
    // Unlike savedLogBytes, this strips every run of blanks or tabs before each CR LF, not just
    // one space.
    QCOMPARE(before, QString(f.monitor->text()).remove(QRegularExpression(u"[ \\t]+(?=\\r\\n)"_s)).toUtf8());

    // The disk fills up; the next save fails, says so, and the previous log is as it was.
    QVERIFY(disk.fill());
    // A second exchange changes the log, so an intact file afterwards means the failed save did
    // not overwrite it.
    exchange(f);
    menu.saveLogAs();
    QCOMPARE(messages.messages.size(), 1);
    QCOMPARE(messages.messages.first().icon, MessageSink::Icon::Warning);
    QCOMPARE(readAll(path), before);
    // Hidden files are listed as well, so nothing beside the fill file and the earlier log, such
    // as a partial copy from the failed save, may be left in the folder.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), (QStringList{u".fill"_s, u"log.txt"_s}));
}

void tst_MonitorMenu::menuActions_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("zh") << u"zh"_s << QStringList{u"复制"_s, u"全选"_s, u"清除"_s, u"日志另存为…"_s};
    QTest::newRow("en") << u"en"_s << QStringList{u"Copy"_s, u"Select all"_s, u"Clear"_s, u"Save log as…"_s};
}

void tst_MonitorMenu::menuActions()
{
    QFETCH(QString, language);
    QFETCH(QStringList, captions);

    QVERIFY(Translation::install(language));
    BoxCycle f;
    RecordingMessageSink messages;
    MonitorMenu menuOwner(f.monitor.get(), &messages);
    // Constructing the MonitorMenu switches the box to a custom context menu.
    QCOMPARE(f.monitorBox.contextMenuPolicy(), Qt::CustomContextMenu);
    exchange(f);

    // createMenu builds a new parentless menu each time, and the caller owns it, hence the
    // unique_ptr.
    std::unique_ptr<QMenu> menu(menuOwner.createMenu(nullptr));
    QStringList shown;
    for (QAction *a : menu->actions()) {
        if (!a->isSeparator())
            shown << a->text();
    }
    QCOMPARE(shown, captions);

    auto *copy = menu->findChild<QAction *>(u"actionCopy"_s);
    QVERIFY(copy);
    // Copy's enabled state is set when the menu is built, so after Select all a second menu is
    // needed to see it enabled.
    QVERIFY(!copy->isEnabled()); // nothing selected

    menu->findChild<QAction *>(u"actionSelectAll"_s)->trigger();
    // QTextCursor::selectedText marks line breaks with U+2029, which must become '\n' before it
    // can be compared with toPlainText.
    QCOMPARE(f.monitorBox.textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n'),
             f.monitorBox.toPlainText());
    std::unique_ptr<QMenu> again(menuOwner.createMenu(nullptr));
    QAction *copyNow = again->findChild<QAction *>(u"actionCopy"_s);
    QVERIFY(copyNow->isEnabled());
    // The clipboard is emptied first so that text left over from an earlier run cannot satisfy the
    // comparison.
    QGuiApplication::clipboard()->clear();
    copyNow->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), f.monitorBox.toPlainText());

    // Clear does what CLR does.
    again->findChild<QAction *>(u"actionClear"_s)->trigger();
    QCOMPARE(f.monitor->text(), u" "_s);
    // The log goes on after a clear.
    exchange(f);
    QVERIFY(f.monitor->text().startsWith(u" "_s));
    // After a clear, the leading space stays and the exchange adds exactly its four CR
    // LF-terminated lines.
    QCOMPARE(f.monitor->text().count(u"\r\n"_s), 4);
}

void tst_MonitorMenu::windowMenuOnRightClick()
{
    QVERIFY(Translation::install(u"en"_s));
    RecordingMessageSink messages;
    frmMain w(&messages);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *box = w.findChild<QPlainTextEdit *>(u"txtMonitor"_s);
    QVERIFY(box);
    const QPoint at(10, 10);
    // The event is sent synchronously to the viewport, which receives right clicks in a
    // QPlainTextEdit; the popup may appear later, hence QTRY_VERIFY.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, box->viewport()->mapToGlobal(at));
    QApplication::sendEvent(box->viewport(), &event);
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QStringList names;
    for (QAction *a : menu->actions()) {
        if (!a->isSeparator())
            names << a->objectName() + u'=' + a->text();
    }
    QCOMPARE(names, (QStringList{u"actionCopy=Copy"_s, u"actionSelectAll=Select all"_s, u"actionClear=Clear"_s,
                                 u"actionSaveLog=Save log as…"_s}));
    menu->findChild<QAction *>(u"actionClear"_s)->trigger();
    // The popup is closed so it does not outlive the window it belongs to.
    menu->close();
    QCOMPARE(w.monitor()->text(), u" "_s);
}

void tst_MonitorMenu::windowReadsTheSetting_data()
{
    // A null string means the row writes nothing, which differs from storing an empty value.
    QTest::addColumn<QString>("stored"); // null: not stored
    QTest::addColumn<bool>("on");
    QTest::newRow("absent") << QString() << false;
    QTest::newRow("1") << u"1"_s << true;
    QTest::newRow("true") << u"true"_s << true;
    // The leading space in " On" shows that the value is read with its whitespace ignored and
    // without regard to case.
    QTest::newRow("On") << u" On"_s << true;
    QTest::newRow("0") << u"0"_s << false;
    QTest::newRow("false") << u"false"_s << false;
    QTest::newRow("garbage") << u"maybe"_s << false;
}

void tst_MonitorMenu::windowReadsTheSetting()
{
    QFETCH(QString, stored);
    QFETCH(bool, on);
    if (!stored.isNull()) {
        // The QSettings object is destroyed at the end of this block, writing the value to the
        // file before frmMain reads its settings.
        QSettings settings(ToolSettings::filePath(), QSettings::IniFormat);
        settings.setValue(u"Config/MonitorTimestamps"_s, stored);
    }
    RecordingMessageSink messages;
    frmMain w(&messages);
    QCOMPARE(w.monitor()->timestamps(), on);
    auto *box = w.findChild<QPlainTextEdit *>(u"txtMonitor"_s);
    QCOMPARE(box->contextMenuPolicy(), Qt::CustomContextMenu);
    QVERIFY(w.findChild<MonitorMenu *>());
    // The monitor's own text is never stamped.
    QVERIFY(box->toPlainText().startsWith(u"本软件不支持43000波特率"_s));
}

KT22_TEST_MAIN(tst_MonitorMenu)
#include "tst_monitormenu.moc"
