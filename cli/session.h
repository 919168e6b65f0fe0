#pragma once
// What one kt22ctl run has opened, found and settled so far, apart from what it was asked: the parsed
// command line (Invocation) stays as it was parsed, and everything a command moves lives here.
//
// A run starts its session from the command line: the station and line settings given, the profile
// file named. Commands move it where they must (the module restarted at its new address, a production
// line's next module, a bus command's next station) and put it back when they are done.

#include "exitcode.h"
#include "serialportlink.h"

#include <QString>
#include <optional>

class Invocation;
class MasterLink;

struct Session
{
    // Where the run talks now.
    int station = 0;
    SerialPortLink::Line line;
    // The profile file of the station being worked on (a bus command moves it from station to station).
    QString profilePath;
    // What apply makes of the module besides the profile's fields: the station it moves to
    // (--station-to, or a production line's next address) and whether it restarts to take new line
    // settings.
    std::optional<int> stationTo;
    bool restartAfter = false;
    // Who runs the tool: --operator, else the loop check's operator, else the setting Operator;
    // empty until the record store is opened (then the login name stands in).
    QString operatorName;

    // The port open while a module command runs, and its master.
    QString device;
    SerialPortLink *link = nullptr;
    MasterLink *master = nullptr;

    // What was proven, or disproven, on the line so far.
    // The station that answered the last read (-1: none yet).
    int answeredStation = -1;
    // The last failure was a collision (more than one module answered).
    bool collided = false;
    // Bytes came between exchanges or after the last one (reported; nothing more was shown).
    std::optional<ExitCode> lineFault;

    Session() = default;
    // The session of a run of `invocation`, before anything is opened.
    explicit Session(const Invocation &invocation);
};
