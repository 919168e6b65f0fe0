#pragma once
// What one run of kt22ctl is asked to do, with every argument already checked and converted. The
// command line is parsed into this before the port is touched, so a bad value is refused with
// nothing sent.

#include "loopchecksettings.h"
#include "masterlink.h"
#include "serialportlink.h"

#include "module/outputconversions.h"
#include "records/recordtarget.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

class Invocation
{
public:
    enum class Action {
        Help,
        Version,
        Ports,
        Info,
        GetOutput,
        GetPowerOn,
        GetCalibration,
        GetStation,
        GetBaud,
        GetParity,
        GetStop,
        GetId,
        SetOutput,
        SetPowerOn,
        SetCalibration,
        SetStation,
        SetBaud,
        SetParity,
        SetStop,
        Restart,
        Reset,
        Scan,
        Read,
        Write,
        Save,
        Diff,
        Apply,
        Line,
        Watch,
        LoopCheck,
        Calibrate,
        Records,
    };
    // What watch polls.
    enum class WatchTarget { Outputs, PowerOn, LineSettings, Registers };

    static constexpr int DefaultStation = 0; // as the window's station box starts
    static constexpr int DefaultBaud = 9600;
    static constexpr int DefaultTimeoutMs = 500;
    static constexpr int DefaultRetries = 2;
    static constexpr int DefaultScanTimeoutMs = 100;
    // scan --stations: the time an absent station is given, on top of its reply's line time.
    static constexpr int DefaultProbeTimeoutMs = 50;
    static constexpr int DefaultWatchIntervalMs = 1000;

    Action action = Action::Help;
    // The command as typed, for messages and JSON: "get output", "scan".
    QString commandName;
    // For Help: the command (and target) asked about; empty for the program's help.
    QString helpTopic;

    std::optional<PortChoice> port;
    SerialPortLink::Line line;
    int station = DefaultStation;
    int timeoutMs = DefaultTimeoutMs;
    bool timeoutGiven = false;
    int retries = DefaultRetries;
    // Listening after a complete reply for a second one (more than one module answering); by default
    // sized by the line.
    int collisionMs = MasterLink::LineSized;
    // The line echoes what is sent: read past the request's own bytes.
    bool echo = false;
    bool trace = false;
    bool json = false;
    // ports: list the map only, without opening a port (for completion and quick looks).
    bool noOpen = false;

    // get/set output, power-on, calibration: channel 1 … 4.
    int channel = 0;
    OutputUnit unit = OutputUnit::Raw;
    // set output, power-on, calibration: the entry as typed and its register bytes.
    EntryBytes entry;
    // set station, baud, parity, stop: the register value (station address or list position).
    quint16 settingValue = 0;
    // read / write: first register, count, values, and whether input registers are read.
    quint16 reg = 0;
    int count = 1;
    QList<quint16> values;
    bool inputRegisters = false;
    // restart / reset guard values: from the command line, else from the settings.
    std::optional<quint16> restartGuard;
    std::optional<quint16> resetGuard;
    // scan: the rates tried, in order.
    QList<int> scanRates;
    // ports, scan: ports left out of this run (COMn, device paths, wildcards).
    QStringList exclude;
    // save / diff / apply: the profile file and what is taken from it.
    QString profilePath;
    bool withOutputs = false;
    bool withCalibration = false;
    bool withStation = false;
    std::optional<int> stationTo;
    bool allFields = false;
    bool dryRun = false;
    bool restartAfter = false;
    // apply / line: write values above full scale or trims outside -128 … 127, and line settings
    // that the PC side cannot use (also for set baud / set stop).
    bool allowOverRange = false;
    bool allowUnreachable = false;
    // line: the first station address, the report and how many modules (0: until Ctrl-C).
    int firstStation = 1;
    QString reportPath;
    int lineCount = 0;
    bool ratesGiven = false;
    // watch: what it polls (read REG COUNT: `reg`, `count`, `inputRegisters`) and how often.
    WatchTarget watchTarget = WatchTarget::Outputs;
    int intervalMs = DefaultWatchIntervalMs;
    // loopcheck, calibrate and line --loop-check.
    LoopCheckSettings loop;
    // scan, save, diff, apply, watch: several stations in turn (--stations); empty: the one of --station.
    QList<int> stations;
    int probeTimeoutMs = DefaultProbeTimeoutMs;
    // The record store (--records: a file, postgresql://…, none; not given: the setting Records, else
    // the default file), as the command line parsed it, and who runs the tool (--operator, else the
    // setting Operator).
    bool recordsGiven = false;
    std::optional<RecordTarget> recordsTarget;
    QString operatorName;
    // records: the filters and the CSV export ("-": standard output).
    QString recordsModule;
    QString recordsSince;
    QString recordsResult;
    QString recordsCsv;
    // records certificate N: the record whose certificate is printed again.
    std::optional<qint64> recordsCertificate;
    // save: replace an existing profile (the old one kept as FILE.bak).
    bool force = false;

    bool needsPort() const
    {
        return action != Action::Help && action != Action::Version && action != Action::Ports && action != Action::Scan
               && action != Action::Records;
    }
};
