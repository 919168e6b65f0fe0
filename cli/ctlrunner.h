#pragma once
// Runs one kt22ctl command line: parses it, talks to the module, prints the results (as text or as
// one JSON object per result) and gives the exit code. Errors are one line on stderr: what went
// wrong and what to try.
//
// The command line is parsed first (commandline.cpp, its options defined in optiontable.cpp) into an
// Invocation, which the commands only read (m_inv). What a run opens, finds and moves is its Session
// (session.h): the station and line settings it talks at, the open link, what answered, line faults.
//
// Each command has a file of its own, its steps member functions over the session and, where a run
// has more state than that, a small struct of its own (ApplyRun, LineRun, BusRun, …): ports
// (portscommand.cpp), scan (scancommand.cpp; --stations in busscan.cpp), the commands of one module
// (modulecommands.cpp), watch (watchcommand.cpp), save/diff/apply (profilecommands.cpp, savefile.cpp),
// a bus of modules (buscommands.cpp), line (linecommand.cpp, linereport.cpp), loopcheck and calibrate
// (loopcheck.cpp, loopreport.cpp, meter.cpp), the run records and records (runrecords.cpp,
// recordscommand.cpp). ctlrunner.cpp holds what they share: opening the port, one read or write, the
// failures and their hints, the output as text or JSON.

#include "exitcode.h"
#include "invocation.h"
#include "masterlink.h"
#include "profile.h"
#include "session.h"

#include <QJsonObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QTextStream;
class SerialPortLink;
struct CalibrationRun;
struct LoopCheckRecord;
struct LoopChannel;
struct PortScan;
class RecordStore;
struct RunRecord;
struct ScanRun;
struct WatchItem;
struct WatchRun;

class CtlRunner
{
public:
    // Timestamps of the trace lines; the wall clock unless a test hands in its own.
    using TimestampFn = std::function<QString()>;

    CtlRunner(QTextStream &out, QTextStream &err, TimestampFn timestamp = TimestampFn());

    // `arguments` without the program name.
    int run(const QStringList &arguments);

private:
    // One pass of scan --stations at one rate (busscan.cpp).
    friend class StationScan;

    ExitCode execute();
    // The exit code of a command that a signal ended: 128 + its number (a watch ended by Ctrl-C
    // keeps its own), with a line on stderr unless the command said so itself.
    ExitCode afterSignal(ExitCode code);
    ExitCode help();
    ExitCode version();
    ExitCode ports();
    ExitCode scan();
    // The steps of scan (scancommand.cpp): the ports to probe, each probed on a thread of its own,
    // what each met reported and counted in `run`, and the run's end from what all met.
    QList<PortScan> portsToScan();
    void probePorts(QList<PortScan> &scans, int replyTimeout);
    void reportScanTrouble(const PortScan &scan, ScanRun &run);
    void reportScanFound(const PortScan &scan, ScanRun &run);
    ExitCode scanEnd(const ScanRun &run, qsizetype ports);
    // What to do where more than one module answered the probe on `port` at `rate` (0: a network
    // port).
    QString crowdedHint(const QString &port, int rate) const;
    // scan --stations (busscan.cpp) and save/diff/apply --stations (buscommands.cpp).
    ExitCode scanStations();
    ExitCode busCommand(MasterLink &master);
    // The steps of a command on a bus (buscommands.cpp). BusRun: the folder or file given, the line
    // settings each station is asked at, and the table's rows so far.
    struct BusRun;
    // save --stations: the folder the profiles go into, made where it is missing.
    ExitCode makeProfileFolder(const QString &folder);
    // Moves the session to `station` at the given line settings, with its heading; false (reported)
    // when the port cannot be set back to them.
    bool startStation(BusRun &run, int station);
    // The command on the station, its row in the table; the command's exit code.
    ExitCode runOnStation(MasterLink &master, BusRun &run, int station);
    void printBusTable(const BusRun &run);
    ExitCode busVerdict(const BusRun &run);
    ExitCode moduleCommand();
    // Opens --port at `line` (a console that --port names after a warning, a port that another
    // program holds never); on a failure reports it. Every command that talks to a module opens
    // its port here.
    ExitCode openPort(SerialPortLink &link, const SerialPortLink::Line &line);
    ExitCode runAction(MasterLink &master);

    // The commands of one module (modulecommands.cpp); each reports its own failure.
    ExitCode info(MasterLink &master);
    ExitCode getSetting(MasterLink &master);
    ExitCode setSetting(MasterLink &master);
    ExitCode restart(MasterLink &master);
    ExitCode reset(MasterLink &master);
    // After a restart or reset: the module heard at `newStation` at the line settings of `lineBlock`
    // (the registers from the station address to the parity); the result shown.
    ExitCode heardAfter(MasterLink &master, int newStation, const QList<quint16> &lineBlock, const QString &what);
    ExitCode readRegisters(MasterLink &master);
    ExitCode writeRegisters(MasterLink &master);
    // Polls until Ctrl-C (watchcommand.cpp).
    ExitCode watch(MasterLink &master);
    // One poll of the watch's station `index`, its event shown; a code when the watch ends there.
    std::optional<ExitCode> pollWatched(MasterLink &master, WatchRun &run, qsizetype index);
    // Why a watched station is lost, naming it.
    QString watchProblem(const TransactionResult &r) const;
    // One line (or JSON object) per event: "start" (every value), "change" (the values that
    // changed), "lost" (the module stopped answering; `problem`) and "back" (every value again).
    void watchEvent(const WatchRun &run, const QString &event, const QList<WatchItem> &items, const QString &problem);

    // Profiles (profilecommands.cpp).
    ExitCode loadProfile();
    // Refuses (nothing sent) a profile whose selected fields apply may not write with these options.
    ExitCode checkWritable();
    ExitCode saveProfile(MasterLink &master);
    // "apply FILE" with the options that choose the fields this run compared or would write.
    QStringList applyWords() const;
    ExitCode diffProfile(MasterLink &master);
    ExitCode applyProfile(MasterLink &master);
    // The steps of an apply, in the order they run; each reports its own failure, and Success goes on
    // to the next. ApplyRun: what the module held, what the apply writes and what it has written.
    struct ApplyRun;
    // Reads the module and chooses what to write: the fields that differ (all with --all), the
    // station address last.
    ExitCode planApply(MasterLink &master, ApplyRun &run);
    // Writes the chosen fields but the station address, a request per group of adjacent registers.
    ExitCode writeFields(MasterLink &master, ApplyRun &run);
    ExitCode verifyWritten(MasterLink &master, const ApplyRun &run);
    // After a signal: puts back what was written so far (writeOldValuesBack: the fields that are
    // not back, `restored` those that are) and ends the apply with the signal's code.
    ExitCode putBackWritten(MasterLink &master, const ApplyRun &run);
    QStringList writeOldValuesBack(MasterLink &master, const ApplyRun &run, QList<Profile::Field> &restored);
    // Writes the new station address and proves it by an answer there, with a restart where the
    // module needs one to take it.
    ExitCode moveStation(MasterLink &master, ApplyRun &run, quint16 guard);
    // The restart for new line settings when the station address stays.
    ExitCode restartInPlace(MasterLink &master, ApplyRun &run, quint16 guard);
    // Restarts the module at `target` and moves the port to the profile's line settings.
    ExitCode restartModule(MasterLink &master, quint8 target, quint16 guard);
    // After a restart: the module at its new settings holds the profile; the outputs written again.
    ExitCode verifyAfterRestart(MasterLink &master, ApplyRun &run);
    // Records the run and shows what was written.
    ExitCode reportApplied(ApplyRun &run);
    ExitCode applyDryRun();
    ExitCode writeOutputsAgain(MasterLink &master, const QList<Profile::Field> &fields, QStringList &lines);
    ExitCode productionLine(MasterLink &master);
    // The steps of the production line (linecommand.cpp). LineRun: the run's report and the station
    // address the next module gets; LineModule: the module on the line and its verdict.
    struct LineRun;
    struct LineModule;
    // Opens the report (readLineReport: the rows of one that exists) and chooses the next station.
    ExitCode openLineReport(LineRun &run);
    ExitCode readLineReport(LineRun &run);
    // The identifier of the next module at factory settings; none when the run was ended.
    std::optional<int> waitForModule(MasterLink &master, LineRun &run);
    bool commissionModule(MasterLink &master, LineRun &run, LineModule &module);
    // The module's row in the report and its record, before its verdict is shown.
    ExitCode recordModuleVerdict(LineRun &run, const LineModule &module);
    void waitUntilTakenOff(MasterLink &master, LineRun &run);
    // Loop check and calibration against a meter (loopcheck.cpp).
    struct LineLoopResult
    {
        bool pass = false;
        QStringList worstErrors; // per channel 1 … 4, % of span; empty when not measured
        QString failed;
    };
    ExitCode loopCheckPreflight();
    ExitCode loopCheck(MasterLink &master);
    ExitCode calibrate(MasterLink &master);
    // The steps of a calibration; `run` holds what they found and set. False: the calibration ended
    // early (a signal, a failure in run.code, or a refusal in run.refusal).
    bool readCalibrationStart(MasterLink &master, CalibrationRun &run);
    // Full scale at the trim before and with the trim moved by a few steps.
    bool measureTrimEffect(MasterLink &master, CalibrationRun &run);
    // The trim that brings full scale to its nominal value, written and verified.
    bool setFullScaleTrim(MasterLink &master, CalibrationRun &run);
    bool readFullScale(CalibrationRun &run, double &reading);
    bool writeTrim(MasterLink &master, CalibrationRun &run, int trim);
    // Puts the trim before (unless `keepNewTrim`) and the output before back; run.code keeps the
    // first failure.
    void restoreCalibration(MasterLink &master, CalibrationRun &run, bool keepNewTrim);
    // The end of a calibration that stopped before its check as left was through: the trim and the
    // output as they were, and what was measured in the record and on the certificate.
    ExitCode calibrationStopped(MasterLink &master, CalibrationRun &run);
    // What was measured goes into the record and onto the certificate, whatever ended the run; a
    // run that failed says so now. `result`, or the failure to write the certificate.
    ExitCode finishCalibration(CalibrationRun &run, ExitCode result, int trimAfter, bool kept);
    // The end of a calibration checked through as left: the new trim stays, the output goes back.
    ExitCode calibrationDone(MasterLink &master, CalibrationRun &run);
    // The summary of a calibration that ran to its end (`code`: a signal's that came at the end).
    void showCalibration(const CalibrationRun &run, ExitCode code);
    // Keeps the record of a loop check or calibration that ran to its end with `code`. True when
    // its summary is to be shown, ending with `code`: the run's own, or a signal's that came (then
    // `record` says INTERRUPTED). False when the run ends here with a message of its own (no
    // record, a second answerer), its code in `code`.
    bool keepCheckRecord(LoopCheckRecord &record, ExitCode &code);
    // The loop check of the module that line has just commissioned, its report in --report-dir.
    std::optional<LineLoopResult> lineLoopCheck(MasterLink &master);
    ExitCode runLoopCheck(MasterLink &master, LoopCheckRecord &record);
    // The outputs of the channels `touched` back to their values `before` (CH1 … CH4), and what became
    // of them in the record; `code` keeps the first failure.
    void putOutputsBack(MasterLink &master, LoopCheckRecord &record, const QList<int> &touched, const QList<quint16> &before,
                        ExitCode &code);
    // The facts of a loop check's or calibration's report that come from the command line.
    void fillReportFacts(LoopCheckRecord &record) const;
    ExitCode writeLoopReports(const LoopCheckRecord &record, const QString &htmlPath, const QString &csvPath);
    std::optional<double> takeReading(int channel, double expected, ExitCode &failure, bool &skipped);
    // The points of the loop check (--points) on `channel`, none measured yet.
    LoopChannel loopChannel(int channel) const;
    // Drives each point of `channel` in turn, lets it settle and judges the reading, with a line
    // per point ("CH2<label> 25 %  expected …"). False when the check ended early: Ctrl-C, or a
    // failure (then in `code`).
    bool checkPoints(MasterLink &master, LoopChannel &channel, const QString &label, ExitCode &code);
    // The profile's fields that apply touches, with --station-to already in them.
    QList<Profile::Field> selectedFields() const;
    // What the module holds, read in blocks of adjacent registers (`blocks`: the blocks to read, see
    // profilecommands.cpp); nothing after the failure was reported.
    std::optional<Profile> readModule(MasterLink &master, int blocks, ExitCode &failure);
    // Prints the table of the fields, profile value against module value (and `answered`, see
    // answeredBy()); the number that differ. `notCompared`: the profile's fields left out, named
    // after the table.
    int printComparison(const QList<Profile::Field> &fields, const Profile &module, const QString &label,
                        bool withAnswered = false, const QStringList &notCompared = {});
    // Which station answered the last read, at which line settings on which port: a text line and
    // JSON fields.
    QPair<QString, QJsonObject> answeredBy() const;

    // The PC side's line settings for a module that keeps the profile's (profilecommands.cpp).
    static SerialPortLink::Line lineOf(const Profile &profile);

    // One register read; nothing after the failure was reported (its code in `failure`).
    std::optional<QList<quint16>> read(MasterLink &master, quint16 reg, int count, const QString &what, ExitCode &failure);
    // Writes `values` from `reg`. A write to station 0 is sent once and confirmed by reading the
    // registers back. "echo" or "read-back": how the write was confirmed; nothing after the failure
    // was reported.
    std::optional<QString> write(MasterLink &master, quint16 reg, const QList<quint16> &values, const QString &what,
                                 ExitCode &failure);

    // Run records (runrecords.cpp). The store of a command that keeps a record is opened, and proven
    // writable, before anything is sent; the record is on it before the verdict is shown.
    ExitCode openRecords();
    // The record store this run names: --records as parsed, else the setting Records; the error
    // names where it came from.
    RecordTarget::Parsed recordsTarget(const QString &settingText) const;
    // What a run checks before it sends anything: the record store, and that save would not
    // replace a file without --force (savefile.cpp).
    ExitCode prepareRun();
    // save: refuses an existing `path` without --force; with it, keeps the old file as path.bak.
    ExitCode keepOldProfile(const QString &path);
    // A fresh record for the run (or for the line's next module), started now.
    void beginRecord();
    // What the record takes from the commands: the module's identifier, a loop check's points.
    void noteModule(const QString &identifier);
    // With a record kept, reads the module's identifier into it; false (and `failure`) when it did not answer.
    bool identifyRecordedModule(MasterLink &master, ExitCode &failure);
    void noteLoopCheck(const LoopCheckRecord &record);
    // The report number the record store handed out for this run's page (in its own transaction,
    // when the record was begun); none without a store or before one was asked for.
    ExitCode reserveReportNumber();
    std::optional<QString> reservedReportNumber() const;
    // The report's facts and its page, kept in the run's record.
    void noteReport(const LoopCheckRecord &record, const QString &page);
    // Writes the record of the run that ended with `code` (once; line records each module itself).
    // `code`, or NotWritten when the record could not be written.
    // `done`: what a successful run did ("CH1 output set to 5 V"), for the record.
    ExitCode recordRun(ExitCode code, const QString &done = QString());
    ExitCode recordLineModule(int identifier, int station, bool pass, const QString &failed);
    ExitCode writeRecord(const QString &module, const QString &result, const QString &detail);
    // The profile's SHA-256: of the bytes the run read, else of the file as it is now.
    QString profileSha256() const;
    // The last columns of line's report: operator, profile, its SHA-256, tool version, PC.
    QStringList runColumns() const;
    // records: lists and exports the records (recordscommand.cpp).
    ExitCode listRecords();
    // records certificate N: the page kept in record N, byte for byte on standard output.
    ExitCode printCertificate(RecordStore &store, const QString &storeName);
    // records --csv FILE (or -): one row per measured point.
    ExitCode exportRecords(const QList<RunRecord> &records);

    ExitCode reportTransactionFailure(const TransactionResult &result, const QString &what);
    QString exceptionHint(quint8 code) const;

    // Whether nothing but the run's own answers has come on the line so far (the proof windows still
    // open waited out); otherwise the fault is reported once and kept in m_lineFault.
    bool lineStayedQuiet();
    void emitResult(QJsonObject json, const QString &text);
    // With --json the error is the run's one object; `details` go into it.
    ExitCode fail(ExitCode code, const QString &what, const QString &hint, const QJsonObject &details = {});
    // One line on stderr, its control characters escaped.
    void errorLine(const QString &line);
    // The warning before a system console that the user named is opened.
    void warnConsole(const QString &device);
    void traceLine(const QString &line);

    // A kt22ctl command line to suggest in a hint: this run's port, station and line settings
    // (those that differ from the defaults) and --timeout when given, then `command` and its words,
    // each quoted for a shell where it needs it.
    QString suggestedCommand(const QStringList &command) const;

    QString portDescription() const;
    QString stationDescription() const;
    QString lineDescription() const;
    quint8 station() const { return quint8(m_session.station); }

    QTextStream &m_out;
    QTextStream &m_err;
    TimestampFn m_timestamp;
    // The command line as parsed; the commands read it only (m_inv), and what they move is in the
    // session.
    Invocation m_parsed;
    const Invocation &m_inv = m_parsed;
    Session m_session;
    bool m_jsonErrors = false;
    std::optional<Profile> m_profile;
    // The SHA-256 of the profile's bytes as they were read, for the records and reports.
    QString m_profileSha256;
    // The fields that the last apply could not confirm.
    QStringList m_failedFields;
    // The fields that the last diff found different, and the last error reported (for the table of
    // a command on several stations).
    QStringList m_differingFields;
    QString m_lastError;
    // Writes the last apply sent.
    int m_writesSent = 0;
    // Ctrl-C now is the command's own end (a watch; line waiting for a module), not an interruption.
    bool m_ctrlCEnds = false;
    // The record store of this run (none when records are off) and the record being made.
    std::shared_ptr<RecordStore> m_records;
    std::shared_ptr<RunRecord> m_run;
};
