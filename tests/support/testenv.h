#pragma once
// Points XDG_CONFIG_HOME (and XDG_DATA_HOME) at a fresh temporary folder for the life of the object, so that settings
// and the ports folder of a test never touch the user's own. It also sets KT22_ONLY_LINKED_PORTS=1,
// so that the port map holds only the links of that folder, never a serial device of the machine,
// and KT22_SYSTEM_ROOT, so that the machine's console lists and lock files are not read.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TestEnv
{
public:
    TestEnv();
    ~TestEnv();
    QString configHome() const { return m_dir.path(); }
    // <config>/kt22/ports, created on demand.
    QString portsDir() const;
    // KT22_SYSTEM_ROOT: the folder below which the console lists and lock folders are read.
    QString systemRoot() const;
    // XDG_DATA_HOME, where kt22ctl keeps its records by default (<data>/kt22/records.sqlite).
    QString dataHome() const;
    // Writes <systemRoot>/proc/consoles naming these devices of /dev ("pts/4") as consoles.
    bool setConsoles(const QStringList &names) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldValue;
    bool m_hadValue = false;
    QByteArray m_oldRoot;
    bool m_hadRoot = false;
    QByteArray m_oldData;
    bool m_hadData = false;
};
