#include "simprocess.h"
#include "buildpath.h"
#include "ptylock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include <csignal>
#include <sys/prctl.h>

SimProcess::SimProcess()
{
    m_process.setProgram(program());
    // End the simulator together with the test process, whatever way the test ends.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

SimProcess::~SimProcess()
{
    if (isRunning())
        stop();
}

QString SimProcess::program()
{
    // The simulator of this build: bin/kt22-sim of the build folder that holds the running program
    // (a test is two folders below it, a benchmark one), found at run time so that this library's
    // objects are the same in every clone and build folder. The build folder is the nearest one
    // above with CMake's cache; never a simulator of another build further up.
    QDir dir(buildPath("."));
    while (!dir.exists(QStringLiteral("CMakeCache.txt"))) {
        if (!dir.cdUp())
            return QString();
    }
    return dir.filePath(QStringLiteral(KT22_SIM_IN_BUILD));
}

bool SimProcess::start(const QStringList &arguments, int timeoutMs)
{
    m_error.clear();
    m_stderr.clear();
    QStringList args = arguments;
    if (!args.contains(QStringLiteral("--log"))) {
        m_logPath = m_dir.filePath(QStringLiteral("sim.log"));
        args << QStringLiteral("--log") << m_logPath;
    } else {
        m_logPath = args.value(args.indexOf(QStringLiteral("--log")) + 1);
    }
    m_process.setArguments(args);
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("kt22-sim did not start: %1").arg(m_process.errorString());
        return false;
    }

    const QDeadlineTimer deadline(timeoutMs);
    while (!m_process.canReadLine() && isRunning() && !deadline.hasExpired())
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    if (!m_process.canReadLine()) {
        m_error = QStringLiteral("no start line from kt22-sim; stderr: %1").arg(stderrText());
        if (isRunning())
            kill();
        return false;
    }

    m_startLine = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    static const QRegularExpression pattern(
        QStringLiteral("^kt22-sim: (\\S+) (COM(\\d+)|-) station (\\d+)(?:,\\d+)* (\\d+) baud((?: \\S+://\\S+)*)$"));
    const QRegularExpressionMatch match = pattern.match(m_startLine);
    if (!match.hasMatch()) {
        m_error = QStringLiteral("unexpected start line: %1").arg(m_startLine);
        kill();
        return false;
    }
    m_devicePath = match.captured(1);
    m_comPort = match.captured(3).toInt();
    m_station = match.captured(4).toInt();
    m_baud = match.captured(5).toInt();
    m_networkAddresses = match.captured(6).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The simulator's terminal is new: a lock that another process still holds on its number would
    // make the first program that opens it see a busy port.
    if (m_devicePath.startsWith(QLatin1String("/dev/")))
        PtyLock::waitForOtherLockGone(m_devicePath);
    return true;
}

bool SimProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

QStringList SimProcess::logLines() const
{
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool SimProcess::stop(int timeoutMs)
{
    if (!isRunning())
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    m_process.terminate();
    if (!m_process.waitForFinished(timeoutMs)) {
        kill();
        return false;
    }
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

void SimProcess::kill()
{
    if (!isRunning())
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool SimProcess::signal(int number)
{
    return isRunning() && ::kill(pid_t(m_process.processId()), number) == 0;
}

bool SimProcess::waitForEnd(int timeoutMs)
{
    return !isRunning() || m_process.waitForFinished(timeoutMs);
}

QString SimProcess::stderrText()
{
    m_stderr += m_process.readAllStandardError();
    return QString::fromLocal8Bit(m_stderr);
}
