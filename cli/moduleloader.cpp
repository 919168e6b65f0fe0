#include "moduleloader.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

QFunctionPointer ModuleLoader::resolve(const char *fileName, const char *entry, const QString &what, QString *why)
{
    // Only beside the program or in its own library folder: never from the working folder or a
    // search path that the environment could point elsewhere.
    const QString dir = QCoreApplication::applicationDirPath();
    const QString name = QString::fromLatin1(fileName);
    const QStringList places{dir + QLatin1Char('/') + name,
                             dir + QStringLiteral("/" KT22_MODULES_FROM_BIN "/") + name};
    why->clear();
    for (const QString &place : places) {
        // The module stays loaded for the rest of the run (its code is in use): the QLibrary object
        // goes, the library stays.
        QLibrary module(place);
        module.setLoadHints(QLibrary::PreventUnloadHint);
        if (const QFunctionPointer function = module.resolve(entry))
            return function;
        if (why->isEmpty())
            *why = module.isLoaded() ? QStringLiteral("%1 has no %2").arg(place, what) : module.errorString();
    }
    return nullptr;
}
