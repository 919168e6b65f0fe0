#include "testmain.h"

#include <QTest>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

struct Entry
{
    const char *name = nullptr;    // the source file's name without folder and extension
    std::size_t nameLength = 0;
    const char *sourceFile = nullptr;
    TestMain::AppFactory app = nullptr;
    TestMain::TestFactory test = nullptr;
};

// Filled by the tests' static initializers, before main.
std::vector<Entry> &entries()
{
    static std::vector<Entry> list;
    return list;
}

} // namespace

bool TestMain::add(const char *sourceFile, AppFactory app, TestFactory test)
{
    Entry entry;
    entry.sourceFile = sourceFile;
    entry.name = std::strrchr(sourceFile, '/') ? std::strrchr(sourceFile, '/') + 1 : sourceFile;
    const char *dot = std::strrchr(entry.name, '.');
    entry.nameLength = dot ? std::size_t(dot - entry.name) : std::strlen(entry.name);
    entry.app = app;
    entry.test = test;
    entries().push_back(entry);
    return true;
}

int main(int argc, char *argv[])
{
    const Entry *chosen = nullptr;
    if (argc > 1) {
        for (const Entry &entry : entries()) {
            if (std::strlen(argv[1]) == entry.nameLength && std::strncmp(argv[1], entry.name, entry.nameLength) == 0)
                chosen = &entry;
        }
    }
    if (!chosen) {
        if (argc > 1)
            std::fprintf(stderr, "%s: no test named %s\n", argv[0], argv[1]);
        std::fprintf(stderr, "usage: %s <test> [Qt Test options]\ntests in this program:\n", argv[0]);
        for (const Entry &entry : entries())
            std::fprintf(stderr, "  %.*s\n", int(entry.nameLength), entry.name);
        return 2;
    }

    // Qt Test sees the program's name and the arguments after the test's name.
    std::vector<char *> args(argv, argv + argc);
    args.erase(args.begin() + 1);
    args.push_back(nullptr);
    int count = argc - 1;
    const std::unique_ptr<QCoreApplication> app = chosen->app ? chosen->app(count, args.data()) : nullptr;
    const std::unique_ptr<QObject> test = chosen->test();
    QTest::setMainSourcePath(chosen->sourceFile);
    return QTest::qExec(test.get(), count, args.data());
}
