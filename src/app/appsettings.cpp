/*
 * Works out the settings file from the executable's base name under the generic config location,
 * and reads two keys from its Config section, trimmed and lower-cased.
 */
#include "appsettings.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace AppSettings {

QString filePath()
{
    const QString exe = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // A program whose file is foo.bin gives <config>/kt22/foo.conf; an empty base name falls back
    // to kt22.
    return base + QStringLiteral("/kt22/") + (exe.isEmpty() ? QStringLiteral("kt22") : exe)
        + QStringLiteral(".conf");
}

namespace {
QString configText(const QString &key, const QString &fallback)
{
    QSettings settings(filePath(), QSettings::IniFormat);
    return settings.value(QStringLiteral("Config/") + key, fallback).toString().trimmed().toLower();
}
} // namespace

QString language()
{
    return configText(QStringLiteral("Language"), QStringLiteral("zh"));
}

bool monitorTimestamps()
{
    static const QStringList on{QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"),
                                QStringLiteral("on")};
    // Any other text, or an absent key read as empty, counts as off.
    return on.contains(configText(QStringLiteral("MonitorTimestamps"), QString()));
}

} // namespace AppSettings
