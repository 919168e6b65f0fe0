// kt22: the technician's tool for the KT22 analog-output module.

#include "fonts.h"
#include "frmsplash.h"
#include "module1.h"

#include <QApplication>
#include <QDateTime>

int main(int argc, char *argv[])
{
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    QApplication app(argc, argv);
    installFontSubstitutions();
    // Benchmark aid: report when the splash is first painted, then end.
    if (qEnvironmentVariableIntValue("KT22_STARTUP_PROBE") == 1)
        frmSplash::setStartupProbe(startMs);
    Module1::Main();
    return app.exec();
}
