#pragma once
// The test classes of one test folder are built into one program (fewer programs to compile and
// link); its first argument names the test to run, the rest goes to Qt Test:
//
//   tests_cli tst_masterlink -functions
//
// A test source ends with one of these instead of Qt Test's QTEST_MAIN, QTEST_GUILESS_MAIN and
// QTEST_APPLESS_MAIN, with the same application object before the test object. The test's name is
// its source file's name (tst_masterlink.cpp: tst_masterlink), which is also its CTest name.

#include <QApplication>
#include <QCoreApplication>
#include <QObject>

#include <memory>

namespace TestMain {

using AppFactory = std::unique_ptr<QCoreApplication> (*)(int &argc, char **argv);
using TestFactory = std::unique_ptr<QObject> (*)();

// The application object as Qt Test's own main makes it.
template <class Application>
std::unique_ptr<QCoreApplication> makeApp(int &argc, char **argv)
{
    auto app = std::make_unique<Application>(argc, argv);
    app->setAttribute(Qt::AA_Use96Dpi, true);
    return app;
}

// Adds the test of `sourceFile` (its __FILE__) to the program; app is null for a test without an
// application object. Returns true, for the static that calls it.
bool add(const char *sourceFile, AppFactory app, TestFactory test);

} // namespace TestMain

#define KT22_TEST_REGISTER_(TestObject, appFactory)                                                            \
    [[maybe_unused]] static const bool kt22_test_registered_##TestObject = TestMain::add(                       \
        __FILE__, appFactory, []() -> std::unique_ptr<QObject> { return std::make_unique<TestObject>(); });

#define KT22_TEST_MAIN(TestObject) KT22_TEST_REGISTER_(TestObject, &TestMain::makeApp<QApplication>)
#define KT22_TEST_GUILESS_MAIN(TestObject) KT22_TEST_REGISTER_(TestObject, &TestMain::makeApp<QCoreApplication>)
#define KT22_TEST_APPLESS_MAIN(TestObject) KT22_TEST_REGISTER_(TestObject, nullptr)
