#pragma once
// A file written whole or not at all: the bytes go to a temporary file beside the target, are
// flushed and synced to the disk, and only then take the target's place. On any failure the
// previous file stays as it was and the temporary file is removed.

#include <QByteArray>
#include <QString>

// Whether the bytes are synced to the disk before they take the target's place. A file that is
// rewritten many times a second and worth nothing after a power cut (the simulator's outputs file)
// may skip it: it is still written whole or not at all, every step checked.
enum class FileSync { ToDisk, Skip };

// Empty on success, else what went wrong ("No space left on device").
QString writeFileWhole(const QString &path, const QByteArray &bytes, FileSync sync = FileSync::ToDisk);
