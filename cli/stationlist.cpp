/*
 * Parses a comma-separated list of station addresses and ranges into a list without repeats, in
 * the order written, and writes such a list back in short form. parse refuses the whole text at
 * its first bad entry, checking each entry against the module's station bounds. describe folds
 * runs of consecutive addresses into ranges.
 */
#include "stationlist.h"

#include "module/modulesettings.h"

#include "codec/number.h"

#include <QSet>
#include <QStringList>

namespace StationList {

Result parse(const QString &text)
{
    Result result;
    // Each refusal returns with stations left unset, so a caller can tell success by stations
    // having a value.
    const auto refuse = [&](const QString &why) {
        result.error = why;
        return result;
    };
    const int low = ModuleSettings::MinStation;
    const int high = ModuleSettings::MaxStation;
    const QString bounds = QStringLiteral("station addresses are %1 … %2").arg(low).arg(high);
    QList<int> stations;
    QSet<int> seen;
    const QStringList items = text.split(QLatin1Char(','));
    for (const QString &raw : items) {
        const QString item = raw.trimmed();
        if (item.isEmpty())
            return refuse(QStringLiteral("an empty entry"));
        // "a-b" (a range); a leading '-' is not a range but a negative number, refused below.
        const qsizetype dash = item.indexOf(QLatin1Char('-'), 1);
        const QString first = dash > 0 ? item.left(dash).trimmed() : item;
        const QString last = dash > 0 ? item.mid(dash + 1).trimmed() : item;
        const auto a = parseWholeNumber(first, 0, 1000000);
        const auto b = parseWholeNumber(last, 0, 1000000);
        if (!a || !b)
            return refuse(QStringLiteral("'%1' is neither an address nor a range like 1-247").arg(item));
        if (*a == 0 || *b == 0)
            return refuse(QStringLiteral("station 0 is every module at once, not one station"));
        if (*a < low || *b > high || *a > high)
            return refuse(QStringLiteral("'%1' is outside the %2").arg(item, bounds));
        if (*b < *a)
            return refuse(QStringLiteral("the range '%1' runs backwards").arg(item));
        // An address already listed keeps its first place: "5,3-6" gives 5, 3, 4, 6.
        for (qint64 s = *a; s <= *b; ++s) {
            if (!seen.contains(int(s))) {
                seen.insert(int(s));
                stations.append(int(s));
            }
        }
    }
    result.stations = stations;
    return result;
}

QString describe(const QList<int> &stations)
{
    QStringList parts;
    for (qsizetype i = 0; i < stations.size();) {
        qsizetype j = i;
        while (j + 1 < stations.size() && stations[j + 1] == stations[j] + 1)
            ++j;
        // A run of three or more becomes a range, but a pair does not: 1,2,3,7,8 gives "1-3", then
        // "7" and "8" apart, so "1-3,7,8".
        parts.append(j > i + 1 ? QStringLiteral("%1-%2").arg(stations[i]).arg(stations[j])
                               : QString::number(stations[i]));
        if (j == i + 1)
            parts.append(QString::number(stations[j]));
        i = j + 1;
    }
    return parts.join(QLatin1Char(','));
}

} // namespace StationList
