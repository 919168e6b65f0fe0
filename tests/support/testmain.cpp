/*
 * Keeps the tests of one program in a list that static initializers fill through TestMain::add
 * before main runs, and picks one by the first argument. main drops that argument, makes the
 * chosen application object, if there is a factory for one, before the test object, and passes the
 * rest to TestRun::exec. A missing or unknown name prints the known tests and exits 2.
 */
#include "testmain.h"
#include "testrun.h"

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Entry
{
    QString name; // the source file's name without folder and extension
    const char *sourceFile = nullptr;
    TestMain::AppFactory app = nullptr;
    TestMain::TestFactory test = nullptr;
};

// Filled by the tests' static initializers, before main.
QList<Entry> &entries()
{
    // A function-local static is built on first use, so add works whatever order the sources'
    // static initializers run in.
    static QList<Entry> list;
    return list;
}

} // namespace

bool TestMain::add(const char *sourceFile, AppFactory app, TestFactory test)
{
    entries().append({QFileInfo(QString::fromLocal8Bit(sourceFile)).baseName(), sourceFile, app, test});
    return true;
}

int main(int argc, char *argv[])
{
    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto chosen = std::find_if(entries().cbegin(), entries().cend(), [&](const Entry &e) { return e.name == name; });
    if (name.isEmpty() || chosen == entries().cend()) {
        if (!name.isEmpty())
            std::fprintf(stderr, "%s: no test named %s\n", argv[0], argv[1]);
        std::fprintf(stderr, "usage: %s <test> [Qt Test options]\ntests in this program:\n", argv[0]);
        for (const Entry &entry : entries())
            std::fprintf(stderr, "  %s\n", qPrintable(entry.name));
        return 2;
    }

    // Qt Test sees the program's name and the arguments after the test's name.
    std::vector<char *> args(argv, argv + argc);
    // "prog tst_x -functions" becomes "prog -functions" with count 2; the trailing null keeps the
    // argv convention.
    args.erase(args.begin() + 1);
    args.push_back(nullptr);
    int count = argc - 1;
    // Declared before test, so it is destroyed after it.
    const std::unique_ptr<QCoreApplication> app = chosen->app ? chosen->app(count, args.data()) : nullptr;
    const std::unique_ptr<QObject> test = chosen->test();
    QTest::setMainSourcePath(chosen->sourceFile);
    return TestRun::exec(test.get(), count, args.data());
}
