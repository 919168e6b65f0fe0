/*
 * Runs a test through QTest::qExec and returns SkippedExitCode for a run with no failures and at
 * least one skip. Unless the command line picks its own logs, it adds a plain log to a temporary
 * file and reads that log's Totals line.
 */
#include "testrun.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryFile>

#include <cstring>
#include <vector>

namespace {

// Options by which the command line picks its own logs.
bool choosesLogs(const char *arg)
{
    // Only whole arguments are compared, so "-o" matches but "-ofile" does not.
    static const char *const options[] = {"-o", "-txt", "-csv", "-xml", "-lightxml", "-junitxml", "-xunitxml",
                                          "-teamcity", "-tap"};
    for (const char *option : options) {
        if (std::strcmp(arg, option) == 0)
            return true;
    }
    return false;
}

} // namespace

int TestRun::exec(QObject *test, int argc, char **argv)
{
    std::vector<char *> args(argv, argv + argc);
    bool ownLogs = false;
    for (int i = 1; i < argc; ++i)
        ownLogs = ownLogs || choosesLogs(argv[i]);

    QTemporaryFile totals;
    QByteArray logOption;
    // Static, non-const arrays, because args holds char * and the pointers must outlive qExec.
    static char outputOption[] = "-o";
    static char stdoutLog[] = "-,txt";
    if (!ownLogs && totals.open()) {
        logOption = totals.fileName().toLocal8Bit() + ",txt";
        // Inserted after the program name: "-o -,txt" keeps the usual output on stdout beside the
        // temporary log.
        args.insert(args.begin() + 1, {outputOption, stdoutLog, outputOption, logOption.data()});
    }
    const int failed = QTest::qExec(test, int(args.size()), args.data());
    // Failures are returned unchanged; without the temporary log no skip can be seen.
    if (failed != 0 || logOption.isEmpty())
        return failed;

    // "Totals: 3 passed, 0 failed, 1 skipped, 0 blacklisted, 12ms"
    static const QRegularExpression line(QStringLiteral("^Totals: \\d+ passed, (\\d+) failed, (\\d+) skipped"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromLocal8Bit(totals.readAll()));
    // "Totals: 3 passed, 0 failed, 1 skipped" gives 77; "0 skipped", or no Totals line at all,
    // gives qExec's own result.
    if (m.hasMatch() && m.captured(1).toInt() == 0 && m.captured(2).toInt() > 0)
        return SkippedExitCode;
    return failed;
}
