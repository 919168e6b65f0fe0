#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

TestEnv::TestEnv()
{
    m_hadValue = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_oldValue = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    // Only the ports that a test links in its folder exist for it; never a device of the machine.
    qputenv("KT22_ONLY_LINKED_PORTS", "1");
    // The machine's console lists and lock folders do not reach a test either: it reads them below
    // <temporary>/system, where it may write its own (systemRoot()).
    m_hadRoot = qEnvironmentVariableIsSet("KT22_SYSTEM_ROOT");
    m_oldRoot = qgetenv("KT22_SYSTEM_ROOT");
    qputenv("KT22_SYSTEM_ROOT", systemRoot().toLocal8Bit());
    // The records of the runs a test makes stay in its folder too.
    m_hadData = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    m_oldData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", dataHome().toLocal8Bit());
}

TestEnv::~TestEnv()
{
    if (m_hadValue)
        qputenv("XDG_CONFIG_HOME", m_oldValue);
    else
        qunsetenv("XDG_CONFIG_HOME");
    if (m_hadRoot)
        qputenv("KT22_SYSTEM_ROOT", m_oldRoot);
    else
        qunsetenv("KT22_SYSTEM_ROOT");
    if (m_hadData)
        qputenv("XDG_DATA_HOME", m_oldData);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString TestEnv::dataHome() const
{
    return m_dir.path() + QStringLiteral("/data");
}

QString TestEnv::systemRoot() const
{
    return m_dir.path() + QStringLiteral("/system");
}

bool TestEnv::setConsoles(const QStringList &names) const
{
    if (!QDir().mkpath(systemRoot() + QStringLiteral("/proc")))
        return false;
    QFile file(systemRoot() + QStringLiteral("/proc/consoles"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const QString &name : names)
        file.write(name.toLocal8Bit() + "                -W- (EC p a)    4:64\n");
    return file.flush();
}

QString TestEnv::portsDir() const
{
    const QString path = m_dir.path() + QStringLiteral("/kt22/ports");
    QDir().mkpath(path);
    return path;
}
