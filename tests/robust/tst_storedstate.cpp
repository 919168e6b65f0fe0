// Damaged stored state: a settings file full of garbage, a settings file that cannot be written, a
// ports folder with dangling, looping and odd links. The window and kt22ctl start with defaults,
// skip what is broken, keep working, and do not crash.

#include "frmmain.h"
#include "frmmainui.h"
#include "recordingmessagesink.h"
#include "testenv.h"
#include "../serial/ptypair.h"

#include "appsettings.h"
#include "codec/moduledefaults.h"
#include "codec/toolsettings.h"
#include "ctlrunner.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTextStream>

class TestStoredState : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void corruptedSettings_data();
    void corruptedSettings();
    void unwritableSettings();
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

// content: what the window's settings file and the shared settings file hold.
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
    QVERIFY(writeFile(AppSettings::filePath(), content));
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
    QVERIFY(QDir().mkpath(AppSettings::filePath()));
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
    QVERIFY(QFileInfo(AppSettings::filePath()).isDir());
    QCOMPARE(ToolSettings::restartGuard(), ModuleDefaults::RestartGuard);

    frmMain again(&messages);
    QCOMPARE(again.ui()->Combt->currentIndex(), 0);
    QVERIFY(messages.texts().isEmpty() || messages.texts() == QStringList{QStringLiteral("未发现串口!")});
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
    QVERIFY(!out.contains(QLatin1String("COM1 ")) && !out.contains(QLatin1String("COM2 ")));
    out.clear();
    err.clear();
    QCOMPARE(CtlRunner(o, e).run({QStringLiteral("--port"), QStringLiteral("COM2"), QStringLiteral("get"),
                                  QStringLiteral("id")}),
             2);
    e.flush();
    QCOMPARE(err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 1);
}

QTEST_MAIN(TestStoredState)
#include "tst_storedstate.moc"
