#pragma once
// A file written whole or not at all: the bytes go to a temporary file beside the target, are
// flushed and synced to the disk, and only then take the target's place. On any failure the
// previous file stays as it was and the temporary file is removed.
//
// Only a regular file, or a new one, is ever written: a device node, a FIFO, a socket or a folder
// at the path is refused, also behind a symbolic link, and so is a symbolic link that lies in a
// world-writable sticky folder (/tmp) and belongs neither to the user nor to the folder's owner
// (the kernel's rule for protected symbolic links, applied whatever the system's setting). Every
// file the tools write goes through here.

#include <QByteArray>
#include <QString>

// Whether the bytes are synced to the disk before they take the target's place. A file that is
// rewritten many times a second and worth nothing after a power cut (the simulator's outputs file)
// may skip it: it is still written whole or not at all, every step checked.
enum class FileSync { ToDisk, Skip };

// Empty on success, else what went wrong ("No space left on device", "not a regular file: a FIFO").
QString writeFileWhole(const QString &path, const QByteArray &bytes, FileSync sync = FileSync::ToDisk);

namespace FileTarget {

struct Resolved
{
    QString path;    // the file the path leads to, every symbolic link followed
    bool exists = false;
    QString refusal; // why it must not be written, or empty
};

// Follows `path` (each symbolic link on the way checked by the rule above) without opening
// anything.
Resolved resolve(const QString &path);

// Whether a file can be written at `path` now: the rule above, then a small file created, written,
// synced and removed beside the target. Empty when it can, else why not. For files written at the
// end of a run (a report): asked before the run changes anything.
QString probe(const QString &path);

} // namespace FileTarget
