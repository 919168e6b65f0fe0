// Installs this build into a temporary prefix with `cmake --install` and checks what landed: the
// three programs run from there, the desktop entry and the AppStream metainfo validate, the icon is
// where the entry names it, the man pages render, and kt22ctl's bash completion offers every command
// and option that its help lists.

#include "kt22version.h"
#include "buildpath.h"
#include "filetext.h"
#include "installtools.h"
#include "testenv.h"
#include "testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QScopeGuard>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// The application id that names the desktop entry, the metainfo file and the icons in the rows
// below; the metainfo's <id> must equal it and its <launchable> must be it plus ".desktop".
const QString AppId = QStringLiteral("com.example.kt22");

// The outcome of one child process: finished stays false when it never started or ran past its
// timeout, and exitCode stays -1 then and whenever the process did not end normally, so a check
// for exit code 0 fails on a crash too.
struct Run
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end (killed after timeoutMs).
Run run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
        int timeoutMs = 60000)
{
    // The caller's environment is set before start; with the default it is the test's own
    // environment unchanged.
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run r;
    // A program that cannot be started leaves out empty and err holding Qt's reason, with finished
    // false and exitCode -1.
    if (!process.waitForStarted()) {
        r.err = process.errorString();
        return r;
    }
    // Standard input is closed at once, so a program that reads it sees end of file instead of
    // waiting out the timeout.
    process.closeWriteChannel();
    r.finished = process.waitForFinished(timeoutMs);
    // On timeout the process is killed and then waited for, so it has ended before its output is
    // read; finished stays false, so callers still see the timeout.
    if (!r.finished) {
        process.kill();
        process.waitForFinished();
    }
    // A killed or crashed process yields -1 instead of whatever code Qt reports for it.
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
}

// "--port", "--unit" ...: every long option a help text names.
QSet<QString> longOptions(const QString &text)
{
    QSet<QString> options;
    // The look-behind refuses a match preceded by a word character or a dash, and the name must
    // start with a lowercase letter: "use --port COM3" gives "--port", "--reset-guard" is taken
    // whole, while "a--b" and "---x" give nothing. The set drops repeats.
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z0-9-]*"));
    for (auto it = option.globalMatch(text); it.hasNext();)
        options.insert(it.next().captured());
    return options;
}

// The first word of each entry of the "Commands:" block of kt22ctl's help.
QStringList helpCommands(const QString &help)
{
    QStringList commands;
    // The block starts at a line that is exactly "Commands:" and ends at the first line after it
    // that does not start with a space, an empty line included.
    bool inCommands = false;
    // Exactly two spaces and then a lowercase letter: "  get WHAT ..." gives "get", while a
    // continuation line indented further fails, since its third character is a space.
    static const QRegularExpression entry(QStringLiteral("^  ([a-z][a-z-]*)\\b"));
    for (const QString &line : help.split(QLatin1Char('\n'))) {
        if (line == QLatin1String("Commands:")) {
            inCommands = true;
            continue;
        }
        if (inCommands && !line.startsWith(QLatin1Char(' ')))
            break;
        const auto m = entry.match(line);
        // A command listed twice is kept once, at its first place.
        if (inCommands && m.hasMatch() && !commands.contains(m.captured(1)))
            commands << m.captured(1);
    }
    return commands;
}

// Sorts a copy and joins it with spaces, so two lists compare as one string whatever their order;
// {"kt22ctl", "kt22", "kt22-sim"} gives "kt22 kt22-sim kt22ctl", since "-" sorts before "c".
QString sorted(QStringList words)
{
    words.sort();
    return words.join(QLatin1Char(' '));
}

} // namespace

// QTest runs the slots in the order declared: initTestCase installs once into m_prefix, and every
// later test reads that installed tree; each _data slot feeds rows to the slot of the same name
// without the suffix.
class tst_Install : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installedFiles_data();
    void installedFiles();
    void programVersion_data();
    void programVersion();
    void desktopEntryValidates();
    void desktopEntryNamesInstalledProgramAndIcon();
    void metainfoValidates();
    void metainfoDescribesThisBuild();
    void manPageRenders_data();
    void manPageRenders();
    void manPageListsEveryHelpOption();
    void completionOffersEveryHelpOption();
    void completionOffersEveryHelpCommand();
    void completionWords_data();
    void completionWords();
    void completionPortLinks();
    void completionOptionsOfEachCommand_data();
    void completionOptionsOfEachCommand();
    void onlyOneLicenceFile();
    void changelogNamesThisVersion();
    void packageIsLintianClean();
    void completionLeavesOutConsoles();

private:
    // A path below the temporary install prefix, e.g. "bin/kt22ctl".
    QString installed(const QString &relative) const { return m_prefix.filePath(relative); }
    QProcessEnvironment programEnv() const;
    QString ctlHelp(const QStringList &arguments);
    QStringList complete(const QStringList &words);
    QString tool(const char *name, const char *package) const;

    // The test's own environment folders: its config home, ports folder and system root are what
    // the programs and the completion script are pointed at.
    TestEnv m_env;
    // Removed with everything installed into it when the test object is destroyed.
    QTemporaryDir m_prefix;
};

QProcessEnvironment tst_Install::programEnv() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the GUI program answer --version without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_env.configHome());
    // The installed programs by name, as after a real install (completion calls kt22ctl).
    env.insert(QStringLiteral("PATH"), installed(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    return env;
}

QString tst_Install::tool(const char *name, const char *package) const
{
    // An empty path comes back when the tool is not on PATH; the callers then fail on QVERIFY, so
    // a missing tool fails its test instead of passing it silently.
    const QString path = QStandardPaths::findExecutable(QLatin1String(name));
    if (path.isEmpty())
        qWarning("%s not found: install the Debian package %s (scripts/install-deps.sh)", name, package);
    return path;
}

void tst_Install::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    // cmake --install copies the build folder's install rules into the temporary prefix; if this
    // fails, both outputs are shown and every later test finds nothing installed.
    const Run r = run(QStringLiteral(KT22_CMAKE_COMMAND),
                      {QStringLiteral("--install"), buildPath(KT22_BUILD_DIR), QStringLiteral("--prefix"), m_prefix.path()});
    QVERIFY2(r.finished && r.exitCode == 0, qPrintable(r.out + r.err));
}

void tst_Install::installedFiles_data()
{
    QTest::addColumn<QString>("path");
    // Each of the three programs gives two rows: its binary and its compressed section-1 man page.
    for (const char *program : {"kt22", "kt22ctl", "kt22-sim"}) {
        QTest::addRow("bin/%s", program) << QStringLiteral("bin/") + QLatin1String(program);
        QTest::addRow("man %s(1)", program) << QStringLiteral("share/man/man1/%1.1.gz").arg(QLatin1String(program));
    }
    QTest::newRow("desktop entry") << QStringLiteral("share/applications/%1.desktop").arg(AppId);
    QTest::newRow("metainfo") << QStringLiteral("share/metainfo/%1.metainfo.xml").arg(AppId);
    QTest::newRow("scalable icon") << QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(AppId);
    // Seven PNG sizes, each in a folder such as "48x48"; with the other rows this makes 21 paths
    // in all.
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        QTest::addRow("icon %d", size) << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(AppId);
    QTest::newRow("completion") << QStringLiteral("share/bash-completion/completions/kt22ctl");
    QTest::newRow("licence") << QStringLiteral("share/doc/kt22/copyright");
    QTest::newRow("README") << QStringLiteral("share/doc/kt22/README.md");
    QTest::newRow("kt22ctl's README") << QStringLiteral("share/doc/kt22/README.kt22ctl.md");
    QTest::newRow("changelog") << QStringLiteral("share/doc/kt22/changelog.gz");
}

void tst_Install::installedFiles()
{
    QFETCH(QString, path);
    const QFileInfo info(installed(path));
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    // Zero-byte files fail as well as missing ones.
    QVERIFY(info.size() > 0);
    if (path.startsWith(QLatin1String("bin/")))
        QVERIFY(info.isExecutable());
    if (path.endsWith(QLatin1String(".png"))) {
        // A PNG of the size its folder names.
        QFile file(info.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(24);
        QVERIFY(head.startsWith("\x89PNG\r\n\x1a\n"));
        // The size comes from the fourth path part: "share/icons/hicolor/48x48/apps/..." gives
        // "48x48", and the text before 'x' gives 48.
        const int size = path.section(QLatin1Char('/'), 3, 3).section(QLatin1Char('x'), 0, 0).toInt();
        // A PNG's 8-byte signature is followed by the IHDR chunk's length and type, so bytes 16 to
        // 19 are the width and 20 to 23 the height, both big-endian.
        QCOMPARE(qFromBigEndian<quint32>(head.constData() + 16), quint32(size));
        QCOMPARE(qFromBigEndian<quint32>(head.constData() + 20), quint32(size));
    }
}

void tst_Install::programVersion_data()
{
    QTest::addColumn<QString>("program");
    for (const char *program : {"kt22", "kt22ctl", "kt22-sim"})
        QTest::newRow(program) << QString::fromLatin1(program);
}

void tst_Install::programVersion()
{
    QFETCH(QString, program);
    // From the prefix, not from the build folder.
    const Run r = run(installed(QStringLiteral("bin/") + program), {QStringLiteral("--version")}, programEnv(), 20000);
    QVERIFY2(r.finished, "the program did not end after --version");
    QCOMPARE(r.out, program + QLatin1Char(' ') + QStringLiteral(KT22_VERSION) + QLatin1Char('\n'));
    QCOMPARE(r.exitCode, 0);
}

void tst_Install::desktopEntryValidates()
{
    const QString validator = tool("desktop-file-validate", "desktop-file-utils");
    QVERIFY(!validator.isEmpty());
    const Run r = run(validator, {installed(QStringLiteral("share/applications/%1.desktop").arg(AppId))});
    QVERIFY(r.finished);
    // Not even a hint.
    QCOMPARE(r.out + r.err, QString());
    QCOMPARE(r.exitCode, 0);
}

void tst_Install::desktopEntryNamesInstalledProgramAndIcon()
{
    const QString entry = fileText(installed(QStringLiteral("share/applications/%1.desktop").arg(AppId)));
    // Exec's first token is looked up under the prefix's bin, so the entry must name the program
    // bare, not by a full path.
    const auto exec = QRegularExpression(QStringLiteral("^Exec=(\\S+)"), QRegularExpression::MultilineOption).match(entry);
    // Anchored at the line's end, so Icon must be a single word; the name must then exist both as
    // a scalable SVG and as a 48x48 PNG.
    const auto icon = QRegularExpression(QStringLiteral("^Icon=(\\S+)$"), QRegularExpression::MultilineOption).match(entry);
    QVERIFY(exec.hasMatch());
    QVERIFY(icon.hasMatch());
    QVERIFY2(QFileInfo(installed(QStringLiteral("bin/") + exec.captured(1))).isExecutable(), qPrintable(exec.captured(1)));
    QVERIFY(QFileInfo::exists(installed(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(icon.captured(1)))));
    QVERIFY(QFileInfo::exists(installed(QStringLiteral("share/icons/hicolor/48x48/apps/%1.png").arg(icon.captured(1)))));
}

void tst_Install::metainfoValidates()
{
    const QString appstreamcli = tool("appstreamcli", "appstream");
    QVERIFY(!appstreamcli.isEmpty());
    // The file alone, pedantic; then the installed tree, which also checks the desktop entry and
    // icon it refers to. No network: the URLs are placeholders.
    const Run file = run(appstreamcli, {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"),
                                        installed(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(AppId))});
    QVERIFY(file.finished);
    QVERIFY2(file.exitCode == 0, qPrintable(file.out + file.err));
    // The pedantic pass fails on any line starting with an error, warning, info or pedantic code;
    // the tree pass below fails only on errors and warnings.
    QVERIFY2(!file.out.contains(QRegularExpression(QStringLiteral("^[EWIP]: "), QRegularExpression::MultilineOption)),
             qPrintable(file.out));
    const Run tree = run(appstreamcli, {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), m_prefix.path()});
    QVERIFY(tree.finished);
    QVERIFY2(tree.exitCode == 0, qPrintable(tree.out + tree.err));
    QVERIFY2(!tree.out.contains(QRegularExpression(QStringLiteral("^[EW]: "), QRegularExpression::MultilineOption)),
             qPrintable(tree.out));
}

void tst_Install::metainfoDescribesThisBuild()
{
    QFile file(installed(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(AppId)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString id, projectLicense, launchable, releaseVersion, screenshotUrl;
    QSize screenshotSize;
    QStringList binaries;
    // One pass over the XML: for releases only the first is kept, binaries are collected from
    // every <binary>, and for <id>, <image> and the rest the last one seen wins.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("release") && releaseVersion.isEmpty())
            releaseVersion = xml.attributes().value(QLatin1String("version")).toString();
        else if (name == QLatin1String("id"))
            id = xml.readElementText();
        else if (name == QLatin1String("project_license"))
            projectLicense = xml.readElementText();
        else if (name == QLatin1String("launchable"))
            launchable = xml.readElementText();
        else if (name == QLatin1String("binary"))
            binaries << xml.readElementText();
        else if (name == QLatin1String("image")) {
            screenshotSize = QSize(xml.attributes().value(QLatin1String("width")).toInt(),
                                   xml.attributes().value(QLatin1String("height")).toInt());
            screenshotUrl = xml.readElementText();
        }
    }
    // A parse error ends the loop early, so it is checked before any value read from the file.
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(id, AppId);
    QCOMPARE(projectLicense, QStringLiteral("MIT"));
    QCOMPARE(launchable, AppId + QStringLiteral(".desktop"));
    QCOMPARE(releaseVersion, QStringLiteral(KT22_VERSION));
    QCOMPARE(sorted(binaries), QStringLiteral("kt22 kt22-sim kt22ctl"));
    // The screenshot it shows is the one kept in the repository, at the size it states.
    QCOMPARE(screenshotUrl.section(QLatin1Char('/'), -1), QStringLiteral("kt22-main-window.png"));
    QFile shot(buildPath(KT22_SOURCE_DIR "/data/screenshots/kt22-main-window.png"));
    QVERIFY(shot.open(QIODevice::ReadOnly));
    const QByteArray head = shot.read(24);
    QVERIFY(head.startsWith("\x89PNG\r\n\x1a\n"));
    // The width and height come from the PNG header in the source tree and must equal the <image>
    // attributes.
    QCOMPARE(QSize(int(qFromBigEndian<quint32>(head.constData() + 16)), int(qFromBigEndian<quint32>(head.constData() + 20))),
             screenshotSize);
    // The licence it names is the one installed beside the programs.
    QVERIFY(fileText(installed(QStringLiteral("share/doc/kt22/copyright"))).startsWith(QLatin1String("MIT License")));
}

void tst_Install::manPageRenders_data()
{
    QTest::addColumn<QString>("program");
    for (const char *program : {"kt22", "kt22ctl", "kt22-sim"})
        QTest::newRow(program) << QString::fromLatin1(program);
}

void tst_Install::manPageRenders()
{
    QFETCH(QString, program);
    // man -l renders the installed file directly; MANPAGER=cat keeps it from waiting on a pager,
    // and the fixed width and C.UTF-8 locale keep the layout the same on every machine.
    const QString man = tool("man", "man-db");
    QVERIFY(!man.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MANPAGER"), QStringLiteral("cat"));
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("100"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    const Run r = run(man, {QStringLiteral("--warnings"), QStringLiteral("-l"),
                            installed(QStringLiteral("share/man/man1/%1.1.gz").arg(program))}, env);
    QVERIFY(r.finished);
    // With --warnings, troff's warnings go to stderr, so any output there fails the page.
    QCOMPARE(r.err, QString()); // no troff warnings
    QCOMPARE(r.exitCode, 0);
    QString page = r.out;
    // Typographic hyphens and minus signs become ASCII '-', so "--version" and the NAME line's " -
    // " match however the page was typeset.
    page.replace(QChar(0x2010), QLatin1Char('-')).replace(QChar(0x2212), QLatin1Char('-'));
    // The header starts with the name in capitals, e.g. "KT22CTL(1)".
    QVERIFY2(page.startsWith(program.toUpper() + QStringLiteral("(1)")), qPrintable(page.left(200)));
    // The NAME section's text sits indented seven spaces: the program's name, then " - " and its
    // summary.
    QVERIFY(page.contains(QStringLiteral("\nNAME\n       ") + program + QStringLiteral(" - ")));
    for (const char *section : {"SYNOPSIS", "DESCRIPTION", "OPTIONS", "SEE ALSO"})
        QVERIFY2(page.contains(QLatin1Char('\n') + QLatin1String(section) + QLatin1Char('\n')), section);
    QVERIFY(page.contains(QStringLiteral("--version")));
    QVERIFY(page.contains(QStringLiteral("kt22 ") + QStringLiteral(KT22_VERSION)));
}

QString tst_Install::ctlHelp(const QStringList &arguments)
{
    const Run r = run(installed(QStringLiteral("bin/kt22ctl")), arguments, programEnv());
    // A failure only warns; stdout is still returned, so the caller's checks report what is
    // missing.
    if (!r.finished || r.exitCode != 0)
        qWarning("kt22ctl %s failed: %s", qPrintable(arguments.join(QLatin1Char(' '))), qPrintable(r.err));
    return r.out;
}

void tst_Install::manPageListsEveryHelpOption()
{
    const QString help = ctlHelp({QStringLiteral("--help")});
    const QSet<QString> options = longOptions(help);
    QVERIFY(options.contains(QStringLiteral("--port")));
    const QString source = fileText(buildPath(KT22_BUILD_DIR "/data/man/kt22ctl.1"));
    QVERIFY(!source.isEmpty());
    // Backslashes are dropped from the troff source, so an escaped "\-\-port" reads as "--port"
    // for the option pattern. Only one direction is checked: the page may name options that the
    // help does not.
    const QSet<QString> documented = longOptions(QString(source).remove(QStringLiteral("\\")));
    QStringList missing;
    for (const QString &option : options) {
        if (!documented.contains(option))
            missing << option;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("kt22ctl(1) lacks ") + sorted(missing)));
}

// What kt22ctl's completion offers for the command line `words` (the last word is the one
// being completed).
QStringList tst_Install::complete(const QStringList &words)
{
    // Each word is put in single quotes, so an empty word becomes '' and stays an element of
    // COMP_WORDS.
    QStringList quoted;
    for (const QString &w : words)
        quoted << QLatin1Char('\'') + w + QLatin1Char('\'');
    // bash gets the script with -c, "bash" as $0 and the installed completion file as $1; a file
    // that fails to source exits with 9. COMP_CWORD is the index of the last word, so {"kt22ctl",
    // "--"} gives COMP_WORDS=('kt22ctl' '--') and COMP_CWORD=1; each reply is printed on its own
    // line.
    const QString script = QStringLiteral("source \"$1\" || exit 9\n"
                                          "COMP_WORDS=(%1)\n"
                                          "COMP_CWORD=%2\n"
                                          "COMPREPLY=()\n"
                                          "_kt22ctl\n"
                                          "printf '%s\\n' \"${COMPREPLY[@]}\"\n")
                               .arg(quoted.join(QLatin1Char(' ')))
                               .arg(words.size() - 1);
    const Run r = run(QStringLiteral(KT22_BASH),
                      {QStringLiteral("--norc"), QStringLiteral("--noprofile"), QStringLiteral("-c"), script, QStringLiteral("bash"),
                       installed(QStringLiteral("share/bash-completion/completions/kt22ctl"))},
                      programEnv());
    // Any failure or stderr output only warns; the returned list then shows in the caller's
    // comparison.
    if (!r.finished || r.exitCode != 0 || !r.err.isEmpty())
        qWarning("completion failed (%d): %s", r.exitCode, qPrintable(r.err));
    // Empty parts are skipped, so no reply gives an empty list, which sorts to the empty string.
    return r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void tst_Install::completionOffersEveryHelpOption()
{
    // The program's help and the help of each of its commands.
    const QString help = ctlHelp({QStringLiteral("--help")});
    // Options come from the top-level help and from "help <command>" for each command it lists.
    QSet<QString> options = longOptions(help);
    const QStringList commands = helpCommands(help);
    QVERIFY(commands.contains(QStringLiteral("scan")));
    for (const QString &command : commands)
        options.unite(longOptions(ctlHelp({QStringLiteral("help"), command})));
    QVERIFY(options.contains(QStringLiteral("--unit"))); // named in the help of get and set only

    // Completing "--" right after the program name must offer all of them, and the loop below also
    // fails on any extra one.
    const QStringList offered = complete({QStringLiteral("kt22ctl"), QStringLiteral("--")});
    QStringList missing;
    for (const QString &option : options) {
        if (!offered.contains(option))
            missing << option;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("completion lacks ") + sorted(missing)));
    // And offers nothing the program does not know.
    for (const QString &option : offered)
        QVERIFY2(options.contains(option), qPrintable(option));
}

void tst_Install::completionOffersEveryHelpCommand()
{
    const QStringList commands = helpCommands(ctlHelp({QStringLiteral("--help")}));
    QVERIFY(commands.size() > 1);
    // The same commands must be offered with nothing typed, after "help", and after global
    // options, where COM3 is taken as --port's value and not as a command.
    QCOMPARE(sorted(complete({QStringLiteral("kt22ctl"), QString()})), sorted(commands));
    QCOMPARE(sorted(complete({QStringLiteral("kt22ctl"), QStringLiteral("help"), QString()})), sorted(commands));
    QCOMPARE(sorted(complete({QStringLiteral("kt22ctl"), QStringLiteral("--port"), QStringLiteral("COM3"), QStringLiteral("--json"),
                              QString()})),
             sorted(commands));
}

void tst_Install::completionWords_data()
{
    QTest::addColumn<QStringList>("words");
    // Expected completions as the sorted, space-joined string that completionWords builds.
    QTest::addColumn<QString>("expected");
    const QString k = QStringLiteral("kt22ctl");
    QTest::newRow("get what") << QStringList{k, QStringLiteral("--port"), QStringLiteral("COM3"), QStringLiteral("get"), QString()}
                              << QStringLiteral("baud calibration id output parity power-on station stop");
    QTest::newRow("set what") << QStringList{k, QStringLiteral("set"), QString()}
                              << QStringLiteral("baud calibration output parity power-on station stop");
    QTest::newRow("set output channel") << QStringList{k, QStringLiteral("set"), QStringLiteral("output"), QString()}
                                        << QStringLiteral("1 2 3 4");
    QTest::newRow("set parity") << QStringList{k, QStringLiteral("set"), QStringLiteral("parity"), QString()}
                                << QStringLiteral("even none odd");
    QTest::newRow("set stop") << QStringList{k, QStringLiteral("set"), QStringLiteral("stop"), QString()}
                              << QStringLiteral("1 2");
    QTest::newRow("--parity value") << QStringList{k, QStringLiteral("--parity"), QString()} << QStringLiteral("even none odd");
    QTest::newRow("--stop value") << QStringList{k, QStringLiteral("--stop"), QString()} << QStringLiteral("1 2");
    QTest::newRow("--unit value") << QStringList{k, QStringLiteral("get"), QStringLiteral("output"), QStringLiteral("1"),
                                                 QStringLiteral("--unit"), QString()}
                                  << QStringLiteral("V mA raw");
    // Only the rates starting with "1", in text order.
    QTest::newRow("--baud 1") << QStringList{k, QStringLiteral("--baud"), QStringLiteral("1")}
                              << QStringLiteral("115200 1200 19200");
    QTest::newRow("command prefix after options")
        << QStringList{k, QStringLiteral("--port"), QStringLiteral("COM1"), QStringLiteral("--station"), QStringLiteral("1"),
                       QStringLiteral("re")}
        << QStringLiteral("read records reset restart");
    QTest::newRow("option prefix") << QStringList{k, QStringLiteral("--re")}
                                   << QStringLiteral("--records --reference --reference-due --report --report-dir --reset-guard --restart --restart-guard --result --retries");
    // An empty expected string: --station offers no values.
    QTest::newRow("no value to guess") << QStringList{k, QStringLiteral("--station"), QString()} << QString();
    QTest::newRow("set baud: only rates that are taken")
        << QStringList{k, QStringLiteral("set"), QStringLiteral("baud"), QString()}
        << QStringLiteral("115200 1200 19200 2400 38400 4800 57600 9600");
    QTest::newRow("watch what") << QStringList{k, QStringLiteral("watch"), QString()} << QStringLiteral("line outputs power-on read");
}

void tst_Install::completionWords()
{
    QFETCH(QStringList, words);
    QFETCH(QString, expected);
    QCOMPARE(sorted(complete(words)), expected);
}

void tst_Install::completionPortLinks()
{
    // The COMn links of the ports folder, and device paths; nothing is opened to find them.
    const QDir ports(m_env.portsDir());
    // Two COMn links to /dev/null in the test's ports folder.
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), ports.filePath(QStringLiteral("COM3"))));
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), ports.filePath(QStringLiteral("COM12"))));
    const QString k = QStringLiteral("kt22ctl");
    QCOMPARE(sorted(complete({k, QStringLiteral("--port"), QStringLiteral("CO")})), QStringLiteral("COM12 COM3"));
    // "COM1" matches COM12 only, since no COM1 link exists.
    QCOMPARE(sorted(complete({k, QStringLiteral("--port"), QStringLiteral("COM1")})), QStringLiteral("COM12"));
    QCOMPARE(complete({k, QStringLiteral("--port"), QStringLiteral("/dev/nul")}), QStringList{QStringLiteral("/dev/null")});
    // With nothing typed: the numbers and the devices that the port map lists, nothing else (no
    // console, no device that the map leaves out; a typed path completes as a file name).
    QCOMPARE(sorted(complete({k, QStringLiteral("--port"), QString()})), QStringLiteral("/dev/null COM12 COM3"));
    // A path that the map does not list completes as a file name.
    QTemporaryDir dir;
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("line-a"))));
    QCOMPARE(complete({k, QStringLiteral("--port"), dir.filePath(QStringLiteral("line-"))}),
             QStringList{dir.filePath(QStringLiteral("line-a"))});
    // The links are removed again, so the later tests see an empty ports folder.
    QVERIFY(QFile::remove(ports.filePath(QStringLiteral("COM3"))));
    QVERIFY(QFile::remove(ports.filePath(QStringLiteral("COM12"))));
}

void tst_Install::completionOptionsOfEachCommand_data()
{
    QTest::addColumn<QString>("command");
    // Options besides the four that every command must offer; notOffered must be absent.
    QTest::addColumn<QStringList>("offered");     // beside the options of every command
    QTest::addColumn<QStringList>("notOffered");
    QTest::newRow("apply") << QStringLiteral("apply") << QStringList{QStringLiteral("--dry-run"), QStringLiteral("--station-to")}
                           << QStringList{QStringLiteral("--profile"), QStringLiteral("--report"), QStringLiteral("--count")};
    QTest::newRow("line") << QStringLiteral("line") << QStringList{QStringLiteral("--profile"), QStringLiteral("--report")}
                          << QStringList{QStringLiteral("--dry-run"), QStringLiteral("--all")};
    QTest::newRow("get") << QStringLiteral("get") << QStringList{QStringLiteral("--unit")}
                         << QStringList{QStringLiteral("--allow-over-range"), QStringLiteral("--input")};
    QTest::newRow("watch") << QStringLiteral("watch") << QStringList{QStringLiteral("--interval"), QStringLiteral("--unit")}
                           << QStringList{QStringLiteral("--rates")};
    QTest::newRow("info") << QStringLiteral("info") << QStringList{}
                          << QStringList{QStringLiteral("--unit"), QStringLiteral("--rates"), QStringLiteral("--with-outputs")};
}

void tst_Install::completionOptionsOfEachCommand()
{
    QFETCH(QString, command);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, notOffered);
    // The command follows a global --port, as on a real command line, and "--" asks for every
    // option it takes.
    const QStringList got = complete({QStringLiteral("kt22ctl"), QStringLiteral("--port"), QStringLiteral("COM1"), command, QStringLiteral("--")});
    for (const char *common : {"--port", "--station", "--json", "--timeout"})
        QVERIFY2(got.contains(QLatin1String(common)), qPrintable(command + QLatin1Char(' ') + QLatin1String(common)));
    for (const QString &option : offered)
        QVERIFY2(got.contains(option), qPrintable(command + QLatin1Char(' ') + option));
    for (const QString &option : notOffered)
        QVERIFY2(!got.contains(option), qPrintable(command + QLatin1Char(' ') + option));
    // Each option offered is one the command takes: kt22ctl does not refuse it as not applying.
    for (const QString &option : got) {
        // Help and version are skipped; they are not per-command options.
        if (option == QLatin1String("-h") || option == QLatin1String("--help") || option == QLatin1String("--version"))
            continue;
        // "1" serves as a value for options that take one; only the "does not apply" message is
        // checked, not the exit code.
        const Run r = run(installed(QStringLiteral("bin/kt22ctl")), {command, option, QStringLiteral("1"), QStringLiteral("--port"),
                                                                     QStringLiteral("/nonexistent")}, programEnv());
        QVERIFY2(!r.err.contains(QLatin1String("does not apply")), qPrintable(r.err));
    }
}

void tst_Install::onlyOneLicenceFile()
{
    // Debian keeps the licence as copyright; a second copy is an extra licence file.
    QVERIFY(QFileInfo::exists(installed(QStringLiteral("share/doc/kt22/copyright"))));
    QVERIFY(!QFileInfo::exists(installed(QStringLiteral("share/doc/kt22/LICENSE"))));
}

void tst_Install::changelogNamesThisVersion()
{
    // gzip -dc writes the decompressed changelog to stdout; its first entry must begin "kt22
    // (<version>) ".
    const Run r = run(QStringLiteral("gzip"), {QStringLiteral("-dc"), installed(QStringLiteral("share/doc/kt22/changelog.gz"))});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("kt22 (%1) ").arg(QStringLiteral(KT22_VERSION))), qPrintable(r.out.left(80)));
}

void tst_Install::packageIsLintianClean()
{
    // The .deb of this build (as scripts/build-deb.sh makes it, from this build's files), checked by
    // Debian's own checker: no error and no warning; nor the informational tags that the package
    // can avoid whatever the build's flags.
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    if (lintian.isEmpty())
        QSKIP("lintian is not installed (scripts/install-deps.sh installs it)");
    // cpack is taken from the same folder as the cmake that built this tree, not from PATH.
    const QString cpack = QFileInfo(QStringLiteral(KT22_CMAKE_COMMAND)).dir().filePath(QStringLiteral("cpack"));
    QTemporaryDir out;
    const Run packed = run(cpack, {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                   buildPath(KT22_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), out.path()},
                           QProcessEnvironment::systemEnvironment(), 240000);
    QVERIFY2(packed.finished && packed.exitCode == 0, qPrintable(packed.out + packed.err));
    // The package must be the only kt22_*.deb the run produced.
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("kt22_*.deb")});
    QCOMPARE(debs.size(), 1);
    // --fail-on makes lintian exit non-zero on errors and warnings; --display-info prints the info
    // tags, which are then searched for in its output.
    const Run r = run(lintian, {QStringLiteral("--pedantic"), QStringLiteral("--display-info"), QStringLiteral("--fail-on"),
                                QStringLiteral("error,warning"), QDir(out.path()).filePath(debs.first())},
                      QProcessEnvironment::systemEnvironment(), 240000);
    QVERIFY(r.finished);
    QVERIFY2(r.exitCode == 0, qPrintable(r.out + r.err));
    // The hardening tags below are checked only when KT22_HARDENING_BUILD is defined.
    for (const char *tag : {"extra-license-file", "binary-has-unneeded-section", "no-changelog"})
        QVERIFY2(!r.out.contains(QLatin1String(tag)), qPrintable(r.out));
#ifdef KT22_HARDENING_BUILD
    // (hardening-no-fortify-functions is a guess of lintian's: a program whose buffer sizes are
    // all known only at run time calls no checked function even when built with the checks.)
    for (const char *tag : {"hardening-no-bindnow", "hardening-no-relro", "hardening-no-pie"})
        QVERIFY2(!r.out.contains(QLatin1String(tag)), qPrintable(r.out));
#endif
}

// Device paths never include a console: the virtual consoles, /dev/tty, /dev/console, and what the
// console lists name (here the test's own list names /dev/ptmx).
void tst_Install::completionLeavesOutConsoles()
{
    // The console list under the test's system root names ptmx; the guard removes it again even
    // when a check fails early.
    QVERIFY(m_env.setConsoles({QStringLiteral("ptmx")}));
    const auto noConsoles = qScopeGuard([this] { QFile::remove(m_env.systemRoot() + QStringLiteral("/proc/consoles")); });
    const QString k = QStringLiteral("kt22ctl");
    const QStringList tty = complete({k, QStringLiteral("--port"), QStringLiteral("/dev/tty")});
    // Only /dev/tty itself and /dev/tty followed by digits are refused; names such as /dev/ttyS0
    // may still be offered.
    static const QRegularExpression virtualConsole(QStringLiteral("^/dev/tty[0-9]*$"));
    for (const QString &path : tty)
        QVERIFY2(!virtualConsole.match(path).hasMatch(), qPrintable(path));
    // /dev/console is never offered, and /dev/ptmx is left out because the console list names it.
    QCOMPARE(complete({k, QStringLiteral("--port"), QStringLiteral("/dev/consol")}), QStringList());
    QCOMPARE(complete({k, QStringLiteral("--port"), QStringLiteral("/dev/ptm")}), QStringList());
    // The same list without the console file offers /dev/ptmx, so the filter is what left it out.
    QVERIFY(QFile::remove(m_env.systemRoot() + QStringLiteral("/proc/consoles")));
    QCOMPARE(complete({k, QStringLiteral("--port"), QStringLiteral("/dev/ptm")}), QStringList{QStringLiteral("/dev/ptmx")});
}

KT22_TEST_GUILESS_MAIN(tst_Install)
#include "tst_install.moc"
