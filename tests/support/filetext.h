#pragma once
// The whole text of a file a test reads back (a report, a CSV, an outputs file); empty when it
// cannot be read.

#include <QFile>
#include <QString>

inline QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
