#pragma once
// Runs a Qt Test object as Qt Test's own main does, with one difference: a run in which nothing
// failed but something was skipped (QSKIP) ends with exit code 77, which every test registers as
// CTest's SKIP_RETURN_CODE (tests/CMakeLists.txt). Qt Test itself exits 0 then, and CTest would
// report a test that did not run as passed.
//
// A test that is a program of its own (CORE_ONLY) ends with KT22_TEST_CORE_MAIN instead of
// QTEST_GUILESS_MAIN (KT22_TEST_CORE_APPLESS_MAIN instead of QTEST_APPLESS_MAIN); the tests of a folder's program run through testmain.cpp, which calls this.

#include <QCoreApplication>
#include <QObject>
#include <QTest>

namespace TestRun {

// The exit code of a run that skipped something and failed nothing.
constexpr int SkippedExitCode = 77;

// QTest::qExec, then SkippedExitCode where it returned 0 and the run skipped something. The skips
// are counted from a second plain-text log that Qt Test writes beside its usual output; a command
// line that chooses its own logs (-o, -xml, ...) keeps them, and then a skip is not told apart.
int exec(QObject *test, int argc, char **argv);

} // namespace TestRun

#define KT22_TEST_CORE_MAIN(TestObject)                                                                   \
    int main(int argc, char *argv[])                                                                      \
    {                                                                                                     \
        QCoreApplication app(argc, argv);                                                                 \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                          \
        TestObject test;                                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                                        \
        return TestRun::exec(&test, argc, argv);                                                          \
    }

#define KT22_TEST_CORE_APPLESS_MAIN(TestObject)                                                           \
    int main(int argc, char *argv[])                                                                      \
    {                                                                                                     \
        TestObject test;                                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                                        \
        return TestRun::exec(&test, argc, argv);                                                          \
    }
