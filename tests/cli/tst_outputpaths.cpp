// Every file kt22ctl writes (a profile, a loop check's report and CSV, the production line's
// report) is a regular file or a new one: a FIFO, a socket, a folder, a device node, a link to one
// of them, or another user's link in a world-writable sticky folder is refused before anything is
// sent, and left as it was. A report that cannot be written is found before any output is driven.

#include "buildpath.h"
#include "ctlrun.h"
#include "filetext.h"
#include "pathkinds.h"
#include "simprocess.h"
#include "testenv.h"
#include "testmain.h"

#include "settings/filewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace OutputPaths {

CtlRun run(const QStringList &args)
{
    return runCtl(buildPath(KT22CTL_PATH), args, CtlWait::Blocking, 60000);
}

} // namespace OutputPaths

class TestOutputPaths : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
    void ownLinkInAStickyFolderIsFollowed_data();
    void ownLinkInAStickyFolderIsFollowed();
    void reportThatCannotBeWrittenDrivesNothing_data();
    void reportThatCannotBeWrittenDrivesNothing();
    void wholeWriteKeepsModesAndLeavesNothingBehind();

private:
    // The command line of `writer` writing to `path`.
    QStringList commandOf(const QString &writer, const QString &path) const;
    bool startSim(SimProcess &sim);

    TestEnv m_env;
    QTemporaryDir m_dir;
    QString m_profile;
    QString m_outputs;
};

void TestOutputPaths::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_profile = m_dir.filePath(QStringLiteral("profile.json"));
    m_outputs = m_dir.filePath(QStringLiteral("outputs.txt"));
    SimProcess sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    const CtlRun saved = OutputPaths::run({QStringLiteral("--port"), QStringLiteral("COM7"), QStringLiteral("save"), m_profile});
    QVERIFY2(saved.code == 0, qPrintable(describe(saved)));
    QVERIFY(sim.stop());
}

bool TestOutputPaths::startSim(SimProcess &sim)
{
    return sim.start({QStringLiteral("--port"), QStringLiteral("7"), QStringLiteral("--outputs-file"), m_outputs});
}

QStringList TestOutputPaths::commandOf(const QString &writer, const QString &path) const
{
    const QStringList base{QStringLiteral("--port"), QStringLiteral("COM7"), QStringLiteral("--station"), QStringLiteral("1")};
    const QStringList loopcheck{QStringLiteral("loopcheck"), QStringLiteral("--unit"), QStringLiteral("mA"), QStringLiteral("--channels"), QStringLiteral("1"),
                                QStringLiteral("--points"), QStringLiteral("0,100"), QStringLiteral("--settle"), QStringLiteral("0"), QStringLiteral("--meter"),
                                QStringLiteral("grep \"^CH$KT22_CHANNEL $KT22_UNIT \" '%1' | cut -d' ' -f3").arg(m_outputs)};
    if (writer == QLatin1String("save"))
        return base + QStringList{QStringLiteral("save"), path};
    if (writer == QLatin1String("loopcheck --report"))
        return base + loopcheck + QStringList{QStringLiteral("--report"), path};
    if (writer == QLatin1String("loopcheck --csv"))
        return base + loopcheck + QStringList{QStringLiteral("--csv"), path};
    if (writer == QLatin1String("set --records"))
        return base + QStringList{QStringLiteral("--records"), path, QStringLiteral("set"), QStringLiteral("output"), QStringLiteral("1"), QStringLiteral("0raw")};
    return base + QStringList{QStringLiteral("line"), QStringLiteral("--profile"), m_profile, QStringLiteral("--first-station"), QStringLiteral("10"),
                              QStringLiteral("--report"), path, QStringLiteral("--count"), QStringLiteral("1")};
}

static const QStringList Writers{QStringLiteral("save"), QStringLiteral("loopcheck --report"), QStringLiteral("loopcheck --csv"),
                                 QStringLiteral("line --report"), QStringLiteral("set --records")};

void TestOutputPaths::refusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("kind");
    for (const QString &writer : Writers) {
        for (const QString &kind : PathKind::names())
            QTest::addRow("%s, %s", qPrintable(writer), qPrintable(kind)) << writer << kind;
    }
}

void TestOutputPaths::refusedBeforeAnythingIsSent()
{
    QFETCH(QString, writer);
    QFETCH(QString, kind);
    QTemporaryDir dir;
    PathKind target;
    if (!target.make(kind, dir.path()))
        QSKIP(qPrintable(target.skip));
    SimProcess sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    const CtlRun r = OutputPaths::run(commandOf(writer, target.path));
    QVERIFY2(r.code == 1, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(target.refusal), qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("nothing was sent")), qPrintable(r.err));
    QCOMPARE(sim.logLines(), QStringList());
    QVERIFY(target.untouched());
    // The library's own rule, which every writer goes through, says the same.
    QVERIFY(writeFileWhole(target.path, "x").contains(target.refusal));
    QVERIFY(target.untouched());
    QVERIFY(sim.stop());
}

// The rule is the kernel's: a link of the user's own in a sticky folder is followed as usual.
void TestOutputPaths::ownLinkInAStickyFolderIsFollowed_data()
{
    QTest::addColumn<QString>("writer");
    for (const QString &writer : Writers)
        QTest::newRow(qPrintable(writer)) << writer;
}

void TestOutputPaths::ownLinkInAStickyFolderIsFollowed()
{
    QFETCH(QString, writer);
    QTemporaryDir dir;
    const QString sticky = dir.filePath(QStringLiteral("sticky"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sticky")));
    QVERIFY(::chmod(QFile::encodeName(sticky).constData(), 01777) == 0);
    const QString real = dir.filePath(QStringLiteral("real-file"));
    const QString link = sticky + QStringLiteral("/mine");
    QVERIFY(QFile::link(real, link));
    SimProcess sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    const CtlRun r = OutputPaths::run(commandOf(writer, link));
    QVERIFY2(r.code == 0, qPrintable(describe(r)));
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY2(!fileText(real).isEmpty(), "nothing was written where the link leads");
    QVERIFY(sim.stop());
}

// A report or CSV that cannot be written (a link into a folder that does not exist, a folder
// that is no folder) is refused before the check drives any output.
void TestOutputPaths::reportThatCannotBeWrittenDrivesNothing_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("target"); // where the link leads, in the test folder
    for (const char *writer : {"loopcheck --report", "loopcheck --csv"}) {
        QTest::addRow("%s, dangling link into a missing folder", writer) << writer << "missing/report";
        QTest::addRow("%s, under a file", writer) << writer << "profile.json/report";
    }
}

void TestOutputPaths::reportThatCannotBeWrittenDrivesNothing()
{
    QFETCH(QString, writer);
    QFETCH(QString, target);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("report-link"));
    QVERIFY(QFile::link(m_dir.filePath(target), link));
    SimProcess sim;
    QVERIFY2(startSim(sim), qPrintable(sim.errorText()));
    const CtlRun r = OutputPaths::run(commandOf(writer, link));
    QVERIFY2(r.code == 1, qPrintable(describe(r)));
    QVERIFY2(r.err.contains(QLatin1String("does not exist")), qPrintable(r.err));
    QCOMPARE(sim.logLines(), QStringList());
    QVERIFY(sim.stop());
}

// The whole-file write: a new file gets the umask's permissions, a replaced one keeps its own, a
// link of the user's own leads the bytes to its target and stays a link, and no temporary file is
// left beside any of them.
void TestOutputPaths::wholeWriteKeepsModesAndLeavesNothingBehind()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto modeOf = [](const QString &path) {
        struct stat st = {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const mode_t mask = ::umask(022);
    const QString fresh = dir.filePath(QStringLiteral("new.json"));
    QCOMPARE(writeFileWhole(fresh, "one"), QString());
    QCOMPARE(fileText(fresh), QStringLiteral("one"));
    QCOMPARE(modeOf(fresh), 0644);
    QVERIFY(::chmod(QFile::encodeName(fresh).constData(), 0600) == 0);
    QCOMPARE(writeFileWhole(fresh, "two"), QString());
    QCOMPARE(fileText(fresh), QStringLiteral("two"));
    QCOMPARE(modeOf(fresh), 0600);
    const QString link = dir.filePath(QStringLiteral("link.json"));
    QVERIFY(QFile::link(fresh, link));
    QCOMPARE(writeFileWhole(link, "three"), QString());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(fileText(fresh), QStringLiteral("three"));
    ::umask(mask);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{QStringLiteral("link.json"), QStringLiteral("new.json")}));
}

KT22_TEST_GUILESS_MAIN(TestOutputPaths)
#include "tst_outputpaths.moc"
