// What the benchmarks that run kt22ctl and kt22-sim as whole processes share: their command line
// (--smoke, --runs N and other whole-number options), a private settings folder, the simulator
// started and read for its device, a timed run of a program, the children's CPU time, the
// simulator's frame log and the line time of its frames, and the median of a series.
//
// Header only; each benchmark is one translation unit. KT22CTL_PATH and KT22_SIM_PATH come from
// bench/CMakeLists.txt where the benchmark needs them.

#pragma once

#include <QCoreApplication>
#include "../tests/support/buildpath.h"
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace BenchKit {

// 8N1 at 9600 bit/s: ten bits a character.
constexpr double ByteMs9600 = 10.0 * 1000.0 / 9600.0;

// The median of `values`: the middle one, or the mean of the two middle ones; 0 for none.
template <typename Container>
double median(Container values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The benchmark's command line: --smoke (a short run that only proves it works), --runs N and
// other "--name N" options.
class Options
{
public:
    explicit Options(const QCoreApplication &app) : m_args(app.arguments()) {}

    bool smoke() const { return m_args.contains(QStringLiteral("--smoke")); }
    bool has(const QString &flag) const { return m_args.contains(flag); }

    // The whole number after `name`, at least `minimum`; `fallback` when it is not given.
    int number(const QString &name, int fallback, int minimum) const
    {
        const qsizetype i = m_args.indexOf(name);
        if (i > 0 && i + 1 < m_args.size())
            return qMax(minimum, m_args[i + 1].toInt());
        return fallback;
    }

    // --runs N: `smokeRuns` for a smoke run, `fullRuns` otherwise.
    int runs(int smokeRuns, int fullRuns) const
    {
        return number(QStringLiteral("--runs"), smoke() ? smokeRuns : fullRuns, 1);
    }

private:
    QStringList m_args;
};

// Reports why the benchmark cannot go on; its exit code.
inline int fail(const char *bench, const QString &what)
{
    std::fprintf(stderr, "%s: %s\n", bench, qPrintable(what));
    return 1;
}

// CPU time (user + system) of the children waited for so far, in ms.
inline double childCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto ms = [](const timeval &tv) { return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// One whole-process run of a program: its exit code (-1 when it did not end in time or crashed),
// its wall time and its CPU time, and what it printed (standard output, then standard error).
struct Run
{
    int code = -1;
    double ms = 0;
    double cpuMs = 0;
    QString output;
};

inline Run run(const QString &program, const QStringList &args, int timeoutMs = 120000)
{
    Run r;
    QProcess p;
    const double cpuBefore = childCpuMs();
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.ms = clock.nsecsElapsed() / 1e6;
        return r;
    }
    r.ms = clock.nsecsElapsed() / 1e6;
    r.cpuMs = childCpuMs() - cpuBefore;
    if (p.exitStatus() == QProcess::NormalExit)
        r.code = p.exitCode();
    r.output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return r;
}

#ifdef KT22CTL_PATH
// kt22ctl, whole process.
inline Run ctl(const QStringList &args, int timeoutMs = 120000)
{
    return run(buildPath(KT22CTL_PATH), args, timeoutMs);
}
#endif

// A settings folder of the benchmark's own (XDG_CONFIG_HOME), so that its ports folder and
// settings are nobody else's; with `onlyLinkedPorts`, only that folder's links are ports.
class Sandbox
{
public:
    explicit Sandbox(bool onlyLinkedPorts = false)
    {
        if (m_dir.isValid())
            qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
        if (onlyLinkedPorts)
            qputenv("KT22_ONLY_LINKED_PORTS", "1");
    }
    bool isValid() const { return m_dir.isValid(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

#ifdef KT22_SIM_PATH
// kt22-sim, started with the given arguments and ended with the object. Its first line,
// "kt22-sim: /dev/pts/5 COM61 station 1 9600 baud[ tcp://127.0.0.1:PORT]", names the device.
class Simulator
{
public:
    ~Simulator()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }

    // Starts it and waits for its first line; the reason when it did not start.
    QString start(const QStringList &args)
    {
        m_process.start(buildPath(KT22_SIM_PATH), args);
        if (!m_process.waitForStarted(5000) || !m_process.waitForReadyRead(10000))
            return QStringLiteral("the simulator did not start: ") + QString::fromLocal8Bit(m_process.readAllStandardError());
        m_startLine = QString::fromUtf8(m_process.readLine()).trimmed();
        if (!m_startLine.startsWith(QLatin1String("kt22-sim: /")))
            return QStringLiteral("unexpected start line of kt22-sim: ") + m_startLine;
        return {};
    }

    void stop()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

    QString startLine() const { return m_startLine; }
    // The pseudo-terminal's device path.
    QString device() const { return m_startLine.section(QLatin1Char(' '), 1, 1); }
    // With --tcp: the network address kt22ctl takes as its port ("tcp://127.0.0.1:PORT"), else empty.
    QString tcpAddress() const
    {
        const QString last = m_startLine.section(QLatin1Char(' '), -1);
        return last.startsWith(QLatin1String("tcp://")) ? last : QString();
    }

private:
    QProcess m_process;
    QString m_startLine;
};
#endif

// The simulator's frame log (--log): one request a line, as hex bytes separated by spaces.
inline QStringList logLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The line time at 9600 8N1 of the requests in `frames` and of the replies they ask for (a read's
// reply carries its registers; a write's echoes eight bytes).
inline double lineMs(const QStringList &frames)
{
    double bytes = 0;
    for (const QString &frame : frames) {
        const QStringList b = frame.split(QLatin1Char(' '));
        bytes += b.size();
        const int function = b.value(1).toInt(nullptr, 16);
        bytes += function == 0x03 ? 5 + 2 * b.value(5).toInt(nullptr, 16) : 8;
    }
    return bytes * ByteMs9600;
}

} // namespace BenchKit
