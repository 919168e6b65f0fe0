#pragma once
// SimProcess: the module simulator kt22-sim as a child process, for end-to-end tests.
//
//     TestEnv env;                       // the simulator inherits XDG_CONFIG_HOME, so --port links
//     SimProcess sim;                    // land in env.portsDir()
//     QVERIFY2(sim.start({"--port", "3"}), qPrintable(sim.errorText()));
//     ... open sim.devicePath() (or COM3) and talk to it ...
//     QCOMPARE(sim.logLines().last(), "01 03 00 21 00 01 D4 00");
//     sim.stop();                        // SIGTERM: the simulator removes its links and ends
//
// start() adds `--log <temporary file>` unless the arguments name a log, and waits for the start
// line ("kt22-sim: /dev/pts/5 COM3 station 1 9600 baud"), whose fields it exposes. kill() ends
// the simulator with SIGKILL, as when a USB adapter is pulled out: the device goes away at once
// and links stay behind. The destructor stops a simulator that still runs. The child is also
// ended when the test process dies, so no simulator outlives a crashed test.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class SimProcess
{
public:
    SimProcess();
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Path of the kt22-sim executable of this build (empty when the program runs outside a build
    // folder).
    static QString program();

    // Starts the simulator and waits for its start line. False when it did not start (errorText()
    // says why, with what the simulator printed on stderr).
    bool start(const QStringList &arguments = {}, int timeoutMs = 10000);
    bool isRunning() const;

    // From the start line.
    QString devicePath() const { return m_devicePath; }
    int comPort() const { return m_comPort; } // 0 when not linked as a COM port
    int station() const { return m_station; }
    int baud() const { return m_baud; }
    QString startLine() const { return m_startLine; }
    // The network addresses it serves (--tcp, --rtu-tcp), as listed on the start line.
    QStringList networkAddresses() const { return m_networkAddresses; }
    QString networkAddress(const QString &scheme) const
    {
        for (const QString &a : m_networkAddresses)
            if (a.startsWith(scheme + QLatin1String("://")))
                return a;
        return QString();
    }

    // The log the simulator writes: every frame it received, one line of hex text each.
    QString logPath() const { return m_logPath; }
    QStringList logLines() const;

    // SIGTERM and wait for the end. True when it ended cleanly (exit code 0).
    bool stop(int timeoutMs = 5000);
    // SIGKILL and wait for the end.
    void kill();
    // Sends any signal (SIGINT, SIGHUP …) without waiting; then waitForEnd().
    bool signal(int number);
    // Waits until the simulator has ended; false on time-out.
    bool waitForEnd(int timeoutMs = 5000);

    int exitCode() const { return m_process.exitCode(); }
    // Everything the simulator printed on stderr so far.
    QString stderrText();
    QString errorText() const { return m_error; }

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    QString m_logPath;
    QString m_startLine;
    QString m_devicePath;
    int m_comPort = 0;
    int m_station = 0;
    int m_baud = 0;
    QStringList m_networkAddresses;
    QString m_error;
    QByteArray m_stderr;
};
