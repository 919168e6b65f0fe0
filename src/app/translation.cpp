#include "translation.h"

#include "settings/toolsettings.h"

#include <QCoreApplication>
#include <QLibraryInfo>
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

// Qt's own texts (a message box's buttons, the file dialog) in the window's language.
std::unique_ptr<QTranslator> &installedQt()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

// The locale of Qt's translation for a language of the window; empty where Qt's own texts are
// already right (English).
QString qtLocale(const QString &language)
{
    return language == Default ? QStringLiteral("zh_CN") : QString();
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

    // Qt's own translations come with Qt (Debian: qt6-translations-l10n); without them Qt's texts
    // stay English and the window's own are still right.
    std::unique_ptr<QTranslator> qt;
    if (const QString locale = qtLocale(language); !locale.isEmpty()) {
        qt = std::make_unique<QTranslator>();
        if (qt->load(QStringLiteral("qtbase_") + locale, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(qt.get());
        else
            qt.reset();
    }
    if (installedQt())
        QCoreApplication::removeTranslator(installedQt().get());
    installedQt() = std::move(qt);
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
