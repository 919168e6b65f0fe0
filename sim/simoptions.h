#pragma once
// The command line of kt22-sim: its options, their checks and their defaults.

#include "module/moduledefaults.h"

#include <QList>
#include <QString>

class QCommandLineParser;

struct SimOptions
{
    int port = 0;          // link the line as COM<port> in the ports folder; 0: no link
    QString link;          // make this path a symbolic link to the line
    int tcpPort = -1;      // serve Modbus TCP on 127.0.0.1:<tcpPort> (0: a free port); -1: not
    int rtuTcpPort = -1;   // serve RTU over TCP on 127.0.0.1:<rtuTcpPort> (0: a free port); -1: not
    int station = 1;
    QList<int> stations;   // several modules on the line (--stations); empty: one, at `station`
    bool addressAtRestart = false; // a new station address is taken only at the restart
    bool rtuTcpTwice = false;      // RTU over TCP: every reply delivered twice
    int echoTwiceMs = -1;          // every reply sent again this long after the first; -1: once
    int baud = 9600;
    QString logPath;       // every received frame as one line of hex text
    bool silent = false;   // never answer
    int badCrcEvery = 0;   // every Nth reply with a broken CRC; 0: never
    int splitMs = 0;       // each reply in two parts this far apart; 0: whole
    int delayMs = 0;       // each reply this long after its request; 0: at once
    QList<int> slowStations; // --delay-ms for the modules at these addresses only; empty: every module
    int noiseMs = 0;         // a byte of noise on the line this often; 0: none
    bool broadcastWritesSilent = false; // writes to station 0 applied but not answered
    bool anyBaud = false;  // answer whatever line settings the master uses
    quint16 restartGuard = ModuleDefaults::RestartGuard;
    quint16 resetGuard = ModuleDefaults::ResetGuard;
    int resetWindowMs = ModuleDefaults::ResetWindowMs;
    QList<quint16> ignoredWrites; // writes acknowledged but not applied
    bool paceLine = false;        // replies complete at the line's own speed
    bool modulesInTurn = false;   // SIGUSR1 takes the module off the line, the next one puts a new one on
    bool lineEcho = false;        // the line echoes every byte the master sends
    int laterMs = -1;             // each further module answering one request this long after the one before
    bool restartAddressedOnly = false; // a restart written to station 0 is acknowledged but not carried out

    static constexpr int MaxSplitMs = 60000;
    static constexpr int MaxDelayMs = 60000;
    static constexpr int MaxStations = 64;

    // Declares the options on `parser`.
    static void addTo(QCommandLineParser &parser);
    // Takes the values from a parser that has parsed the arguments. Returns an empty text, or the
    // reason why the arguments are refused.
    QString readFrom(const QCommandLineParser &parser);
};
