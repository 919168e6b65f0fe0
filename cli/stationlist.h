#pragma once
// A list of station addresses as a technician writes it: single addresses and ranges separated by
// commas ("3,7,9", "1-247", "1-10,20"). Station 0 is never in it: every module answers that address.

#include <QList>
#include <QString>
#include <optional>

namespace StationList {

struct Result
{
    std::optional<QList<int>> stations; // in the order written, each address once
    QString error;                      // when refused: what is wrong
};

Result parse(const QString &text);

// "3, 7, 9" or "1-247": the list written back short, for messages.
QString describe(const QList<int> &stations);

} // namespace StationList
