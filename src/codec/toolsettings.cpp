/*
 * Reads the module guard values from the shared INI file. Each getter opens the file anew and
 * looks up its key in the Module section. It falls back to the firmware default when the key is
 * missing or parseGuard refuses the text.
 */
#include "toolsettings.h"

#include "moduledefaults.h"
#include "number.h"

#include <QSettings>
#include <QStandardPaths>

namespace {
quint16 guardSetting(const char *key, quint16 fallback)
{
    QSettings settings(ToolSettings::filePath(), QSettings::IniFormat);
    const QVariant value = settings.value(QStringLiteral("Module/") + QLatin1String(key));
    if (!value.isValid())
        return fallback;
    return ToolSettings::parseGuard(value.toString()).value_or(fallback);
}
} // namespace

QString ToolSettings::filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/kt22/kt22.conf");
}

std::optional<quint16> ToolSettings::parseGuard(const QString &text)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        bool ok = false;
        const uint v = t.mid(2).toUInt(&ok, 16);
        // The size check refuses a bare "0x"; a value above FFFF also fails.
        if (!ok || v > 0xFFFF || t.size() < 3)
            return std::nullopt;
        return quint16(v);
    }
    // Decimal text goes through parseWholeNumber, so "21930" reads and "-1" fails.
    const auto v = parseWholeNumber(t, 0, 0xFFFF);
    if (!v)
        return std::nullopt;
    return quint16(*v);
}

quint16 ToolSettings::restartGuard()
{
    return guardSetting("RestartGuard", ModuleDefaults::RestartGuard);
}

quint16 ToolSettings::resetGuard()
{
    return guardSetting("ResetGuard", ModuleDefaults::ResetGuard);
}
