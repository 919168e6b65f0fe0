#include "testenv.h"

#include <QDir>
#include <QStandardPaths>

TestEnv::TestEnv()
{
    m_hadValue = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_oldValue = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    // Only the ports that a test links in its folder exist for it; never a device of the machine.
    qputenv("KT22_ONLY_LINKED_PORTS", "1");
}

TestEnv::~TestEnv()
{
    if (m_hadValue)
        qputenv("XDG_CONFIG_HOME", m_oldValue);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString TestEnv::portsDir() const
{
    const QString path = m_dir.path() + QStringLiteral("/kt22/ports");
    QDir().mkpath(path);
    return path;
}
