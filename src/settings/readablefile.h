#pragma once
// "May we read this file?" for files the user names or keeps (the settings file, a profile): only a
// regular file (a symbolic link to one counts as that file) of a bounded size is opened. A FIFO, a
// device or a folder at the path is never opened, so nothing blocks on it, and a huge file is never
// read into memory.

#include <QString>
#include <QtGlobal>

namespace ReadableFile {

struct Check
{
    bool exists = false; // something is at the path (a link that leads nowhere is nothing)
    QString refusal;     // why it must not be read ("not a regular file", "larger than 1 MiB"), or empty
    bool readable() const { return exists && refusal.isEmpty(); }
};

// Looks at the path without opening it.
Check check(const QString &path, qint64 maxBytes);

// "1 MiB", "512 KiB" or "1000 bytes": a size bound as the refusal texts give it.
QString sizeText(qint64 bytes);

} // namespace ReadableFile
