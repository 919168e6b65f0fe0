// kt22: the technician's tool for the KT22 analog-output module.

#include "fonts.h"
#include "frmsplash.h"
#include "kt22version.h"
#include "module1.h"
#include "platform/platform.h"
#include "translation.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <cstdio>

namespace {

// Without XDG_RUNTIME_DIR Qt falls back to <tmp>/runtime-<user> and warns about it at every start.
// Name that same folder ourselves; Qt still creates it and checks its owner and permissions.
void nameRuntimeDir()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    QString user = Platform::loginName();
    if (user.isEmpty())
        user = QString::number(Platform::effectiveUserId());
    const QString dir = QDir::tempPath() + QStringLiteral("/runtime-") + user;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
}

} // namespace

int main(int argc, char *argv[])
{
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    nameRuntimeDir();
    QCoreApplication::setApplicationName(QStringLiteral("kt22"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KT22_VERSION));

    QCommandLineParser parser;
    // "-reverse" is one of Qt's options, not -r -e -v … (and so not a request for the version).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral("Configuration and test tool for the KT22 analog-output module."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption lang(QStringLiteral("lang"),
                                  QStringLiteral("Language of the window: %1 (default: the setting Language, else zh).")
                                      .arg(Translation::languages().join(QStringLiteral(", "))),
                                  QStringLiteral("language"));
    parser.addOption(lang);

    // Help, version and a bad language are answered before any window system is touched, so they
    // work without a display. Qt's own options (-platform …) are only known to QApplication.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    parser.parse(rawArguments);
    if (parser.isSet(help) || parser.isSet(version) || parser.isSet(QStringLiteral("help-all"))) {
        QCoreApplication app(argc, argv);
        parser.process(app); // prints and exits
        return 0;
    }
    if (parser.isSet(lang) && !Translation::isKnown(parser.value(lang))) {
        std::fprintf(stderr, "kt22: unknown language \"%s\" for --lang (use %s)\n",
                     qPrintable(parser.value(lang)),
                     qPrintable(Translation::languages().join(QStringLiteral(" or "))));
        return 2;
    }

    QApplication app(argc, argv);
    // Unknown options are refused with a message and where to find the list.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "kt22: %s 'kt22 --help' lists the options.\n", qPrintable(parser.errorText()));
        return 1;
    }
    installFontSubstitutions();
    const QString language = Translation::choose(parser.value(lang));
    if (!Translation::install(language))
        std::fprintf(stderr, "kt22: the %s translation could not be loaded\n", qPrintable(language));
    // Benchmark aid: report when the splash is first painted, then end.
    if (qEnvironmentVariableIntValue("KT22_STARTUP_PROBE") == 1)
        frmSplash::setStartupProbe(startMs);
    Module1::Main();
    return app.exec();
}
