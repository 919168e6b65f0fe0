// kt22's command line, run as a process: --help and --version answer without a display and open no
// window, --lang accepts en and zh and refuses anything else before any window, unknown options are
// refused, the option and the setting Language choose the language of the windows, and a start
// prints no XDG_RUNTIME_DIR noise.

#include "kt22version.h"
#include "buildpath.h"
#include "testenv.h"
#include "testmain.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs kt22 with `arguments`. Without `display` it gets the X platform and no display at all, so
// that anything that tried to open a window would fail.
Run runKt22(const QStringList &arguments, bool display, const QString &configHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"DISPLAY"_s);
    env.remove(u"WAYLAND_DISPLAY"_s);
    env.remove(u"XDG_RUNTIME_DIR"_s);
    env.remove(u"QT_LOGGING_RULES"_s);
    env.insert(u"XDG_CONFIG_HOME"_s, configHome);
    if (display) {
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"KT22_STARTUP_PROBE"_s, u"1"_s); // ends the program at the splash's first paint
    } else {
        env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(buildPath(KT22_PATH), arguments);
    Run r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

class tst_CmdLine : public QObject
{
    Q_OBJECT

private slots:
    void help_data();
    void help();
    void version_data();
    void version();
    void refused_data();
    void refused();
    void starts_data();
    void starts();

private:
    TestEnv m_env;
};

void tst_CmdLine::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--help") << QStringList{u"--help"_s};
    QTest::newRow("-h") << QStringList{u"-h"_s};
    QTest::newRow("--help with --lang") << QStringList{u"--lang"_s, u"en"_s, u"--help"_s};
}

void tst_CmdLine::help()
{
    QFETCH(QStringList, arguments);
    const Run r = runKt22(arguments, false, m_env.configHome());
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.err.isEmpty(), r.err.constData());
    for (const char *option : {"--help", "--version", "--lang <language>", "en", "zh"})
        QVERIFY2(r.out.contains(option), option);
}

void tst_CmdLine::version_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--version") << QStringList{u"--version"_s};
    QTest::newRow("-v") << QStringList{u"-v"_s};
}

void tst_CmdLine::version()
{
    QFETCH(QStringList, arguments);
    const Run r = runKt22(arguments, false, m_env.configHome());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QByteArray("kt22 " KT22_VERSION "\n"));
    QVERIFY2(r.err.isEmpty(), r.err.constData());
}

void tst_CmdLine::refused_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("unknown language") << QStringList{u"--lang"_s, u"fr"_s} << false << QByteArray("--lang");
    QTest::newRow("empty language") << QStringList{u"--lang="_s} << false << QByteArray("--lang");
    QTest::newRow("upper case") << QStringList{u"--lang"_s, u"EN"_s} << false << QByteArray("--lang");
    QTest::newRow("unknown option") << QStringList{u"--bogus"_s} << true << QByteArray("bogus");
    QTest::newRow("unknown option: where the list is") << QStringList{u"--bogus"_s} << true
                                                       << QByteArray("Unknown option 'bogus'. 'kt22 --help' lists the options.");
}

void tst_CmdLine::refused()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(QByteArray, message);
    const Run r = runKt22(arguments, display, m_env.configHome());
    QVERIFY(r.exitCode > 0);
    QVERIFY2(r.err.contains(message), r.err.constData());
    QVERIFY2(!r.out.contains("splash painted"), r.out.constData());
}

void tst_CmdLine::starts_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("stored"); // Config/Language, null for none
    QTest::addColumn<QByteArray>("strip"); // the splash's strip caption in the language chosen
    const QByteArray zh("\"\xe7\x89\x88\xe6\x9d\x83\xe4\xbf\xa1\xe6\x81\xaf\""); // "版权信息"
    const QByteArray en("\"Copyright\"");
    QTest::newRow("no options") << QStringList() << QString() << zh;
    QTest::newRow("--lang en") << QStringList{u"--lang"_s, u"en"_s} << QString() << en;
    QTest::newRow("--lang=zh") << QStringList{u"--lang=zh"_s} << QString() << zh;
    // Qt's own options pass to Qt; one of them holds the letter v and is no request for the version.
    QTest::newRow("Qt option -reverse") << QStringList{u"-reverse"_s, u"--lang"_s, u"en"_s} << QString() << en;
    QTest::newRow("setting en") << QStringList() << u"en"_s << en;
    QTest::newRow("setting en, --lang zh") << QStringList{u"--lang"_s, u"zh"_s} << u"en"_s << zh;
    QTest::newRow("setting unknown") << QStringList() << u"xx"_s << zh;
}

void tst_CmdLine::starts()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, stored);
    QFETCH(QByteArray, strip);
    const QString settingsFile = m_env.configHome() + u"/kt22/kt22.conf"_s;
    QFile::remove(settingsFile);
    if (!stored.isNull()) {
        QSettings settings(settingsFile, QSettings::IniFormat);
        settings.setValue(u"Config/Language"_s, stored);
    }
    const Run r = runKt22(arguments, true, m_env.configHome());
    QFile::remove(settingsFile);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("splash painted"), r.out.constData());
    QVERIFY2(r.out.contains("strip " + strip), r.out.constData());
    QVERIFY2(!r.err.contains("XDG_RUNTIME_DIR"), r.err.constData());
    QVERIFY2(!r.err.contains("translation"), r.err.constData());
}

KT22_TEST_MAIN(tst_CmdLine)
#include "tst_cmdline.moc"
