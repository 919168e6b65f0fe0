#pragma once
// Points XDG_CONFIG_HOME at a fresh temporary folder for the life of the object, so that settings
// and the ports folder of a test never touch the user's own. It also sets KT22_ONLY_LINKED_PORTS=1,
// so that the port map holds only the links of that folder, never a serial device of the machine.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TestEnv
{
public:
    TestEnv();
    ~TestEnv();
    QString configHome() const { return m_dir.path(); }
    // <config>/kt22/ports, created on demand.
    QString portsDir() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldValue;
    bool m_hadValue = false;
};
