// kt22ctl: sets and checks a KT22 module from the command line.

#include "ctlrunner.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

// Under AddressSanitizer the program ends through exit(), so that the leak check at its end runs.
#if defined(__SANITIZE_ADDRESS__)
#define KT22CTL_FULL_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KT22CTL_FULL_EXIT 1
#endif
#endif

int main(int argc, char *argv[])
{
    int code = 0;
    {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("kt22ctl"));
        QTextStream out(stdout);
        QTextStream err(stderr);
        CtlRunner runner(out, err);
        QStringList arguments = QCoreApplication::arguments();
        arguments.removeFirst();
        code = runner.run(arguments);
    }
    // Everything of the run is done here: the port is closed and its lock removed, a record is
    // committed and its store closed, the text streams have handed their text to stdio. What is
    // left are the destructors of the libraries' own global objects, a tenth of a short run's time;
    // the process ends without them, once stdio's buffers are written out.
#ifdef KT22CTL_FULL_EXIT
    return code;
#else
    std::fflush(nullptr);
    std::_Exit(code);
#endif
}
