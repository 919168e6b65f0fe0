/*
 * Reads every per-user setting from one INI file through QSettings and stores the window's port
 * choice back into it. Each read and write first asks fileUsable(), which checks the file without
 * opening it and warns on stderr once per path when it is refused; a refusal leaves the defaults
 * of Values(). Each value is trimmed and checked on its own, and most values that fail their check
 * keep their default. The guard shortcuts reread the whole file on every call.
 */
#include "toolsettings.h"

#include "toolfolder.h"

#include "codec/hextext.h"
#include "codec/number.h"
#include "module/moduledefaults.h"
#include "portname.h"
#include "readablefile.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <cstdio>


namespace {

const QString ConfigGroup = QStringLiteral("Config/");
const QString ModuleGroup = QStringLiteral("Module/");

// The mutex guards the static set, so warnings from several threads still print each path once per
// process; escapeControls is applied to the path before it reaches the terminal.
void warnOnce(const QString &path, const QString &reason)
{
    static QMutex mutex;
    static QSet<QString> warned;
    const QMutexLocker lock(&mutex);
    if (warned.contains(path))
        return;
    warned.insert(path);
    QString program = QCoreApplication::applicationName();
    if (program.isEmpty())
        program = QStringLiteral("kt22");
    const QString line = QStringLiteral("%1: settings file %2 ignored (%3); using the defaults\n")
                             .arg(program, escapeControls(path), reason);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// A list position: absent gives 0, anything but a whole number gives nothing.
std::optional<int> position(const QSettings &settings, const QString &key)
{
    bool ok = false;
    // The default "0" makes a missing key give 0; "abc" or "2.5" fails toInt and gives nullopt,
    // while " 3 " is trimmed to 3.
    const int value = settings.value(ConfigGroup + key, QStringLiteral("0")).toString().trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

quint16 guard(const QSettings &settings, const QString &key, quint16 fallback)
{
    const QVariant value = settings.value(ModuleGroup + key);
    if (!value.isValid())
        return fallback;
    // A present value that parseWord rejects also falls back, through value_or.
    return parseWord(value.toString()).value_or(fallback);
}

} // namespace

ToolSettings::Values::Values()
    : restartGuard(ModuleDefaults::RestartGuard)
    , resetGuard(ModuleDefaults::ResetGuard)
{
}

QString ToolSettings::filePath()
{
    return ToolFolder::config() + QStringLiteral("/kt22.conf");
}

bool ToolSettings::fileUsable()
{
    const QString path = filePath();
    // Absent is fine: the file is created when first written.
    const QString reason = ReadableFile::check(path, MaxFileBytes).refusal;
    if (reason.isEmpty())
        return true;
    warnOnce(path, reason);
    return false;
}

ToolSettings::Values ToolSettings::read()
{
    Values v;
    if (!fileUsable())
        return v;
    const QSettings settings(filePath(), QSettings::IniFormat);
    v.comPort = position(settings, QStringLiteral("ComPort"));
    v.baudrate = position(settings, QStringLiteral("Baudrate"));
    // Only a name the port list can hold; anything else is as if none were stored.
    const QString name = settings.value(ConfigGroup + QStringLiteral("ComPortName")).toString().trimmed();
    // numberOf is positive only for an exact name such as "COM3"; "COM03" and "com3" are dropped.
    if (PortName::numberOf(name) > 0)
        v.comPortName = name;
    // parseWholeNumber is given the bounds 100 and 60000; a value it rejects leaves
    // DefaultNoReplyMs.
    if (const auto ms = parseWholeNumber(settings.value(ConfigGroup + QStringLiteral("NoReplyMs")).toString(), 100, 60000))
        v.noReplyMs = int(*ms);
    const QString language = settings.value(ConfigGroup + QStringLiteral("Language")).toString().trimmed().toLower();
    // Only "en" replaces the default; "zh" or any other text leaves it as it is.
    if (language == QLatin1String("en"))
        v.language = language;
    const QString stamps = settings.value(ConfigGroup + QStringLiteral("MonitorTimestamps")).toString().trimmed().toLower();
    v.monitorTimestamps = stamps == QLatin1String("true") || stamps == QLatin1String("1")
                          || stamps == QLatin1String("yes") || stamps == QLatin1String("on");
    // A plain INI list ("a, b") comes back as a list, a single value as text: both are split at commas.
    const QStringList excluded = settings.value(ConfigGroup + QStringLiteral("ExcludePorts")).toStringList();
    // For "a, b,,c" the pieces are split at commas, trimmed and the empty ones skipped, giving a,
    // b and c.
    for (const QString &item : excluded) {
        for (const QString &piece : item.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (!piece.trimmed().isEmpty())
                v.excludePorts.append(piece.trimmed());
        }
    }
    v.records = settings.value(ConfigGroup + QStringLiteral("Records")).toString().trimmed();
    v.operatorName = settings.value(ConfigGroup + QStringLiteral("Operator")).toString().trimmed();
    v.restartGuard = guard(settings, QStringLiteral("RestartGuard"), ModuleDefaults::RestartGuard);
    v.resetGuard = guard(settings, QStringLiteral("ResetGuard"), ModuleDefaults::ResetGuard);
    return v;
}

void ToolSettings::storePortChoice(int comPort, const QString &comPortName, int baudrate)
{
    // Nothing is written to a refused path, so a FIFO or device there is never opened.
    if (!fileUsable())
        return;
    QSettings settings(filePath(), QSettings::IniFormat);
    // The numbers are stored as text, the form position() parses back.
    settings.setValue(ConfigGroup + QStringLiteral("ComPort"), QString::number(comPort));
    settings.setValue(ConfigGroup + QStringLiteral("ComPortName"), comPortName);
    settings.setValue(ConfigGroup + QStringLiteral("Baudrate"), QString::number(baudrate));
}

quint16 ToolSettings::restartGuard()
{
    // Each call rereads and rechecks the whole file.
    return read().restartGuard;
}

quint16 ToolSettings::resetGuard()
{
    return read().resetGuard;
}
