// Damaged stored state: a settings file full of garbage, a settings file that cannot be written, a
// ports folder with dangling, looping and odd links. The window and kt22ctl start with defaults,
// skip what is broken, keep working, and do not crash.

#include "frmmain.h"
#include "buildpath.h"
#include "frmmainui.h"
#include "recordingmessagesink.h"
#include "testenv.h"
#include "../serial/ptypair.h"
#include "testmain.h"

#include "codec/crc16.h"
#include "module/moduledefaults.h"
#include "settings/toolsettings.h"
#include "ctlrunner.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTextStream>

#include <sys/stat.h>

class TestStoredState : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void corruptedSettings_data();
    void corruptedSettings();
    void unwritableSettings();
    void settingsValues_data();
    void settingsValues();
    void settingsNotAFile_data();
    void settingsNotAFile();
    void settingsLinkIsWrittenThrough();
    void brokenPortsFolder();

private:
    static bool writeFile(const QString &path, const QByteArray &content);

    std::unique_ptr<TestEnv> env;
    RecordingMessageSink messages;
};

void TestStoredState::init()
{
    env = std::make_unique<TestEnv>();
}

void TestStoredState::cleanup()
{
    env.reset();
    messages.clear();
}

bool TestStoredState::writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// content: what the settings file holds.
void TestStoredState::corruptedSettings_data()
{
    QTest::addColumn<QByteArray>("content");
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 7919 + 13) & 0xFF));
    QTest::newRow("binary garbage") << binary;
    QTest::newRow("cut off") << QByteArray("[Config]\nComPort=0\nBaudr");
    QTest::newRow("no section end") << QByteArray("[Config\nComPort=1x\nBaudrate=5x\n[Module\nRestartGuard=0x");
    QTest::newRow("values not numbers")
        << QByteArray("[Config]\nComPort=abc\nBaudrate=1e309\n[Module]\nRestartGuard=nan\nResetGuard=１２\n");
    QTest::newRow("values out of range")
        << QByteArray("[Config]\nComPort=-5\nBaudrate=99999999999999999999\n[Module]\nRestartGuard=65536\nResetGuard=-1\n");
    QTest::newRow("huge line") << (QByteArray("[Config]\nComPort=") + QByteArray((1 << 20) - 64, '9') + "\n");
    QTest::newRow("empty") << QByteArray();
}

void TestStoredState::corruptedSettings()
{
    QFETCH(QByteArray, content);
    PtyPair line;
    QVERIFY(line.isValid());
    QVERIFY(line.linkAs(env->portsDir(), 1));
    QVERIFY(writeFile(ToolSettings::filePath(), content));

    QCOMPARE(ToolSettings::restartGuard(), ModuleDefaults::RestartGuard);
    QCOMPARE(ToolSettings::resetGuard(), ModuleDefaults::ResetGuard);

    frmMain window(&messages);
    Ui::frmMain *ui = window.ui();
    // A stored position that is not a usable one gives the default, the list's first rate.
    QCOMPARE(ui->Combt->currentIndex(), 0);
    QVERIFY(ui->ComboPort->currentIndex() <= 0);
    QVERIFY(ui->ComboPort->findText(QStringLiteral("COM1")) >= 0);

    // The window works all the same and stores a sound choice over the damaged one.
    ui->ComboPort->setCurrentIndex(ui->ComboPort->findText(QStringLiteral("COM1")));
    ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("9600")));
    ui->cmdOpenPort->click();
    QVERIFY(window.comm()->PortOpen());
    ui->cmdClosePort->click();

    frmMain again(&messages);
    QCOMPARE(again.ui()->Combt->currentText(), QStringLiteral("9600"));
    QCOMPARE(again.ui()->ComboPort->currentText(), QStringLiteral("COM1"));
}

// The settings file cannot be written (a folder stands where it should be; this holds even for a
// user whom file permissions do not stop): opening still works, the choice is just not kept.
void TestStoredState::unwritableSettings()
{
    PtyPair line;
    QVERIFY(line.isValid());
    QVERIFY(line.linkAs(env->portsDir(), 2));
    QVERIFY(QDir().mkpath(ToolSettings::filePath()));
    QVERIFY(QDir().mkpath(ToolSettings::filePath()));

    {
        frmMain window(&messages);
        Ui::frmMain *ui = window.ui();
        QCOMPARE(ui->Combt->currentIndex(), 0);
        ui->ComboPort->setCurrentIndex(ui->ComboPort->findText(QStringLiteral("COM2")));
        ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("19200")));
        ui->cmdOpenPort->click();
        QVERIFY(window.comm()->PortOpen());
    }
    QVERIFY(QFileInfo(ToolSettings::filePath()).isDir());
    QCOMPARE(ToolSettings::restartGuard(), ModuleDefaults::RestartGuard);

    frmMain again(&messages);
    QCOMPARE(again.ui()->Combt->currentIndex(), 0);
    QVERIFY(messages.texts().isEmpty() || messages.texts() == QStringList{QStringLiteral("未发现串口!")});
}

// Every value of the one settings type, read in one place from the one file that both programs
// use, named the same whatever the program is called (this test program is not called kt22).
void TestStoredState::settingsValues_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("noReplyMs");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("timestamps");
    QTest::addColumn<QString>("portName");
    QTest::newRow("absent") << QByteArray() << 1000 << "zh" << false << "";
    QTest::newRow("all set")
        << QByteArray("[Config]\nNoReplyMs=2500\nLanguage=en\nMonitorTimestamps=true\nComPortName=COM3\n") << 2500
        << "en" << true << "COM3";
    QTest::newRow("spaces and case") << QByteArray("[Config]\nNoReplyMs=\" 300 \"\nLanguage=EN\nMonitorTimestamps=1\n")
                                     << 300 << "en" << true << "";
    QTest::newRow("out of range, unknown")
        << QByteArray("[Config]\nNoReplyMs=99\nLanguage=fr\nMonitorTimestamps=maybe\nComPortName=ttyS0\n") << 1000
        << "zh" << false << "";
    QTest::newRow("name outside the rule") << QByteArray("[Config]\nComPortName=COM07\n") << 1000 << "zh" << false << "";
    QTest::newRow("too long a wait") << QByteArray("[Config]\nNoReplyMs=60001\nMonitorTimestamps=false\n") << 1000
                                     << "zh" << false << "";
}

void TestStoredState::settingsValues()
{
    QFETCH(QByteArray, content);
    QFETCH(int, noReplyMs);
    QFETCH(QString, language);
    QFETCH(bool, timestamps);
    QFETCH(QString, portName);
    QCOMPARE(ToolSettings::filePath(), env->configHome() + QStringLiteral("/kt22/kt22.conf"));
    if (!content.isEmpty())
        QVERIFY(writeFile(ToolSettings::filePath(), content));
    const ToolSettings::Values v = ToolSettings::read();
    QCOMPARE(v.noReplyMs, noReplyMs);
    QCOMPARE(v.language, language);
    QCOMPARE(v.monitorTimestamps, timestamps);
    QCOMPARE(v.comPortName, portName);
    // The window waits for a reply as long as the file says.
    frmMain window(&messages);
    QCOMPARE(window.cycle()->noReplyTimer()->interval(), noReplyMs);
}

// What stands at the settings path: a FIFO (reading it would wait for a writer for ever), a folder, a
// file far larger than any settings file (reading it would stall the window), or a link to a
// serial device. Each is ignored: both programs start at once with the defaults, say so in one line
// on stderr, and never write to it.
void TestStoredState::settingsNotAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("2 MiB file") << "big";
    QTest::newRow("link to a device") << "device";
}

void TestStoredState::settingsNotAFile()
{
    QFETCH(QString, kind);
    const QString path = ToolSettings::filePath();
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    PtyPair device;
    QByteArray big;
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == QLatin1String("big")) {
        // Sound settings, padded beyond the bound: not one of them is used.
        big = QByteArray("[Config]\nComPort=0\nBaudrate=5\n[Module]\nRestartGuard=0x1234\n")
              + QByteArray(2 * 1024 * 1024, '#') + '\n';
        QVERIFY(writeFile(path, big));
    } else {
        QVERIFY(device.isValid());
        QVERIFY(QFile::link(device.slavePath(), path));
    }
    QVERIFY(!ToolSettings::fileUsable());
    const ToolSettings::Values v = ToolSettings::read();
    QCOMPARE(v.baudrate, std::optional<int>(0));
    QCOMPARE(v.restartGuard, ModuleDefaults::RestartGuard);
    QCOMPARE(v.noReplyMs, ToolSettings::DefaultNoReplyMs);

    PtyPair line;
    QVERIFY(line.isValid());
    QVERIFY(line.linkAs(env->portsDir(), 1));
    {
        frmMain window(&messages);
        Ui::frmMain *ui = window.ui();
        QCOMPARE(ui->Combt->currentIndex(), 0);
        QCOMPARE(window.cycle()->noReplyMs(), ToolSettings::DefaultNoReplyMs);
        ui->ComboPort->setCurrentIndex(ui->ComboPort->findText(QStringLiteral("COM1")));
        ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("9600")));
        ui->cmdOpenPort->click(); // stores the choice where it can
        QVERIFY(window.comm()->PortOpen());
    }
    // Nothing was written to what stands there.
    if (kind == QLatin1String("fifo")) {
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QFileInfo(path).isDir());
    } else if (kind == QLatin1String("big")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == big);
    } else {
        QCOMPARE(device.read(1, 0), QByteArray());
    }
    QVERIFY(messages.messages.isEmpty());

    // kt22ctl, too, starts at once with the defaults: its reset (sent before anything is read)
    // carries the default guard.
    QProcess ctl;
    ctl.start(buildPath(KT22CTL_PATH), {QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--station"),
                                              QStringLiteral("1"), QStringLiteral("--retries"), QStringLiteral("0"),
                                              QStringLiteral("reset")});
    QVERIFY(ctl.waitForFinished(20000));
    const QByteArray request = line.read(8, 1000); // what it wrote waits on the line
    const QString err = QString::fromLocal8Bit(ctl.readAllStandardError());
    QVERIFY2(request == appendCrc(QByteArray::fromHex("01060109AA55")), qPrintable(err));
    const QStringList notes = err.split(QLatin1Char('\n')).filter(path);
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes.first().contains(QLatin1String("ignored")), qPrintable(notes.first()));
    if (kind == QLatin1String("device"))
        QCOMPARE(device.read(1, 0), QByteArray());
}

// People keep their configuration in a folder of their own and link it in place: the link is
// followed when the window stores its choice, and stays a link.
void TestStoredState::settingsLinkIsWrittenThrough()
{
    const QString path = ToolSettings::filePath();
    const QString target = env->configHome() + QStringLiteral("/dotfiles/kt22.conf");
    QVERIFY(writeFile(target, "[Module]\nRestartGuard=0x1234\n"));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(QFile::link(target, path));
    QVERIFY(ToolSettings::fileUsable());
    QCOMPARE(ToolSettings::restartGuard(), quint16(0x1234));

    PtyPair line;
    QVERIFY(line.isValid());
    QVERIFY(line.linkAs(env->portsDir(), 4));
    {
        frmMain window(&messages);
        Ui::frmMain *ui = window.ui();
        ui->ComboPort->setCurrentIndex(ui->ComboPort->findText(QStringLiteral("COM4")));
        ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("19200")));
        ui->cmdOpenPort->click();
        QVERIFY(window.comm()->PortOpen());
    }
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(QFileInfo(path).symLinkTarget(), target);
    const ToolSettings::Values v = ToolSettings::read();
    QCOMPARE(v.comPortName, QStringLiteral("COM4"));
    QCOMPARE(v.restartGuard, quint16(0x1234)); // what was there is kept
    QSettings direct(target, QSettings::IniFormat);
    QCOMPARE(direct.value(QStringLiteral("Config/ComPortName")).toString(), QStringLiteral("COM4"));
    frmMain again(&messages);
    QCOMPARE(again.ui()->Combt->currentText(), QStringLiteral("19200"));
}

// Links that lead nowhere, in circles, back into the folder, or to things that are no serial
// device are skipped (their numbers stay unused); the one good link is listed and opens.
void TestStoredState::brokenPortsFolder()
{
    PtyPair line;
    QVERIFY(line.isValid());
    const QString dir = env->portsDir();
    QVERIFY(QFile::link(QStringLiteral("/nonexistent/ttyUSB9"), dir + QStringLiteral("/COM1"))); // dangling
    QVERIFY(QFile::link(dir + QStringLiteral("/COM3"), dir + QStringLiteral("/COM2")));          // loop
    QVERIFY(QFile::link(dir + QStringLiteral("/COM2"), dir + QStringLiteral("/COM3")));
    QVERIFY(QFile::link(dir + QStringLiteral("/COM4"), dir + QStringLiteral("/COM4")));          // itself
    QVERIFY(QFile::link(env->configHome(), dir + QStringLiteral("/COM5")));                      // a folder
    QVERIFY(writeFile(dir + QStringLiteral("/COM6"), "not a device")); // a plain file: no link, no claim
    QVERIFY(line.linkAs(dir, 7));                                                                // good
    QVERIFY(QFile::link(QStringLiteral("/nonexistent"), dir + QStringLiteral("/COM0")));         // no such number
    QVERIFY(QFile::link(line.slavePath(), dir + QStringLiteral("/com8")));                       // not a port name

    const QList<PortMap::Entry> entries = PortMap::entries();
    // The numbers of the broken links stay unused; what is listed is a character device outside the
    // folder (the plain file's number may go to a device the system lists).
    for (const PortMap::Entry &e : entries) {
        QVERIFY2(e.number >= 6, qPrintable(QStringLiteral("COM%1 listed").arg(e.number)));
        QVERIFY(!e.device.startsWith(QFileInfo(dir).canonicalFilePath()));
        QVERIFY(!e.device.startsWith(env->configHome()));
    }
    QCOMPARE(PortMap::devicePath(7), QFileInfo(line.slavePath()).canonicalFilePath());
    for (int n : {1, 2, 3, 4, 5})
        QVERIFY2(PortMap::devicePath(n).isEmpty(), qPrintable(QStringLiteral("COM%1").arg(n)));

    frmMain window(&messages);
    Ui::frmMain *ui = window.ui();
    for (int n : {1, 2, 3, 4, 5})
        QCOMPARE(ui->ComboPort->findText(QStringLiteral("COM%1").arg(n)), -1);
    ui->ComboPort->setCurrentIndex(ui->ComboPort->findText(QStringLiteral("COM7")));
    ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("9600")));
    ui->cmdOpenPort->click();
    QVERIFY(window.comm()->PortOpen());

    // kt22ctl lists the ports without tripping over the broken links, and refuses a dangling one.
    QString out, err;
    QTextStream o(&out), e(&err);
    QCOMPARE(CtlRunner(o, e).run({QStringLiteral("ports")}), 0);
    o.flush();
    QVERIFY(out.contains(QLatin1String("COM7")));
    // Each line of the list starts with the port name and a tab.
    QVERIFY(out.contains(QLatin1String("COM7\t")));
    QVERIFY(!out.contains(QLatin1String("COM1\t")) && !out.contains(QLatin1String("COM2\t")));
    out.clear();
    err.clear();
    QCOMPARE(CtlRunner(o, e).run({QStringLiteral("--port"), QStringLiteral("COM2"), QStringLiteral("get"),
                                  QStringLiteral("id")}),
             2);
    e.flush();
    QCOMPARE(err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 1);
}

KT22_TEST_MAIN(TestStoredState)
#include "tst_storedstate.moc"
