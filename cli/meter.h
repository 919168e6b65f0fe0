#pragma once
// Readings of the outputs: from the user's own meter command, or typed by the technician.
//
// A meter command is the user's command line, run through /bin/sh -c as a Makefile recipe is; the
// channel, the unit and the expected value reach it in its environment only (KT22_CHANNEL,
// KT22_UNIT, KT22_EXPECTED), never spliced into the command text. Its standard input is empty; it
// runs in a process group of its own, which is killed on its time-out, on Ctrl-C and after each
// reading (nothing it started in the background outlives the reading).

#include "module/outputconversions.h"

#include <QString>
#include <functional>
#include <optional>

namespace MeterReading {

enum class Form {
    Meter, // what a meter prints: a number in decimal or exponent form ("+1.20051E+01")
    Typed, // what a technician types: the tool's number rule (no exponent)
};

// One number with an optional unit (V, mV, A, mA, uA), converted to `unit` (V or mA); a number
// without a unit is in `unit`. Nothing when the text is anything else (a volt reading when mA are
// asked for included); `problem` then says why.
std::optional<double> parse(const QString &text, OutputUnit unit, Form form, QString *problem = nullptr);

// What a program printed, quoted for a message: trimmed, at most 200 characters.
QString quote(const QString &text);

} // namespace MeterReading

class MeterCommand
{
public:
    struct Result
    {
        std::optional<double> value;
        QString error;          // why there is no value: the command's fault, quoted
        bool interrupted = false;
    };

    MeterCommand(const QString &command, int timeoutMs) : m_command(command), m_timeoutMs(timeoutMs) {}

    // Runs the command once for a reading of `channel` in `unit` where `expected` is expected;
    // `stop` is asked while it runs (Ctrl-C).
    Result read(int channel, OutputUnit unit, double expected, const std::function<bool()> &stop) const;

    static constexpr qsizetype MaxOutputBytes = 64 * 1024;

private:
    QString m_command;
    int m_timeoutMs;
};
