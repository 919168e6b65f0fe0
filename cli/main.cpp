// kt22ctl: sets and checks a KT22 module from the command line.

#include "ctlrunner.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kt22ctl"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    CtlRunner runner(out, err);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return runner.run(arguments);
}
