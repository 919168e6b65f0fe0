#pragma once
// The per-user settings that the window and the command-line tool share: one INI file,
// <config>/kt22/kt22.conf (config = $XDG_CONFIG_HOME, by default ~/.config; on Windows the user's
// AppData\Local folder), whatever the program is called. Every value is read here, in read();
// values that are absent or not valid fall back to the defaults.
//
// The file is used only when it is a regular file (a symbolic link to one is followed, also when
// written) of at most MaxFileBytes. Anything else at the path (a FIFO, a device, a folder, a huge
// file) is ignored with one line on stderr: the defaults are used and the path is never opened,
// so nothing blocks and nothing is written to it.

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace ToolSettings {

constexpr qint64 MaxFileBytes = 1024 * 1024;
constexpr int DefaultNoReplyMs = 1000;

struct Values
{
    // Section "Config".
    // ComPort: the port list position of the last 打开; absent gives 0, text that is not a whole
    // number gives nothing.
    std::optional<int> comPort = 0;
    // ComPortName: the name of that port ("COM3"), empty when not stored.
    QString comPortName;
    // Baudrate: the baud rate list position; same rule as ComPort.
    std::optional<int> baudrate = 0;
    // NoReplyMs: how long the window waits for the first byte of a reply before it logs that none
    // came (100 … 60000).
    int noReplyMs = DefaultNoReplyMs;
    // Language: "zh" (default) or "en".
    QString language = QStringLiteral("zh");
    // MonitorTimestamps: whether monitor lines carry the time (default false).
    bool monitorTimestamps = false;
    // ExcludePorts: serial devices that neither program numbers, lists, scans or probes, as a list
    // separated by commas: device paths, with the shell wildcards * ? [ ] ("/dev/ttyS*"). A device
    // named explicitly (a ports-folder link, kt22ctl --port PATH) is still opened.
    QStringList excludePorts;
    // Records: where kt22ctl keeps the record of each run (a file, postgresql://USER@HOST/DATABASE
    // or none); empty: the default file. Operator: the name that records and reports carry when
    // --operator is not given.
    QString records;
    QString operatorName;

    // Section "Module": the values written to restart the module and to reset its line settings.
    quint16 restartGuard;
    quint16 resetGuard;

    Values();
};

// The settings file; worked out on every call, so a test that points XDG_CONFIG_HOME elsewhere
// gets its own file.
QString filePath();

// True when the settings file may be read and written: absent, or a regular file (through any
// links) of at most MaxFileBytes. Otherwise false, and the first refusal of a path in this process
// prints one line on stderr.
bool fileUsable();

// Every setting, read once from the file (defaults when it is absent or not usable).
Values read();

// Stores the window's port choice (ComPort, ComPortName, Baudrate). Nothing happens when the file
// is not usable or cannot be written.
void storePortChoice(int comPort, const QString &comPortName, int baudrate);

// Shortcuts for the guard values of read().
quint16 restartGuard();
quint16 resetGuard();

} // namespace ToolSettings
