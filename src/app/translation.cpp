#include "translation.h"

#include "codec/toolsettings.h"

#include <QCoreApplication>
#include <QTranslator>
#include <memory>

namespace Translation {

namespace {
const QString Default = QStringLiteral("zh");

std::unique_ptr<QTranslator> &installed()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}
} // namespace

QStringList languages()
{
    return {Default, QStringLiteral("en")};
}

bool isKnown(const QString &language)
{
    return languages().contains(language);
}

bool install(const QString &language)
{
    if (!isKnown(language))
        return false;
    std::unique_ptr<QTranslator> next;
    if (language != Default) {
        next = std::make_unique<QTranslator>();
        if (!next->load(QStringLiteral(":/i18n/kt22_%1.qm").arg(language)))
            return false;
        QCoreApplication::installTranslator(next.get());
    }
    if (installed())
        QCoreApplication::removeTranslator(installed().get());
    installed() = std::move(next);
    return true;
}

QString choose(const QString &commandLineChoice)
{
    if (!commandLineChoice.isEmpty())
        return commandLineChoice;
    const QString stored = ToolSettings::read().language;
    return isKnown(stored) ? stored : Default;
}

} // namespace Translation
