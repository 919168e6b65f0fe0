#pragma once
// The exit codes of kt22ctl, as documented in its --help and README.

enum class ExitCode : int {
    Success = 0,
    Usage = 1,          // bad command line or value; nothing was sent
    PortNotOpened = 2,  // the port could not be opened (or was lost while in use)
    NoReply = 3,        // the module did not answer within the time-out, after every retry
    BadReply = 4,       // an answer came but was wrong: CRC, station, function, length or echo
    ExceptionReply = 5, // the module answered with a Modbus exception
    Differs = 6,        // the module differs from a profile, or a written value did not read back;
                        // a loop check or calibration out of tolerance or incomplete
    MeterFailed = 7,    // the meter command failed, timed out or printed no reading
    NotWritten = 8,     // a file (a profile, the report of the line) could not be written whole
    Interrupted = 130,  // Ctrl-C ended the command early; a signal gives 128 + its number in general
                        // (SIGTERM 143, SIGHUP 129), see CtlRunner::afterSignal
};

inline int exitValue(ExitCode code)
{
    return static_cast<int>(code);
}
