#pragma once
// Parses the arguments of kt22ctl into an Invocation. Options may stand anywhere; "--" ends them.
// A word that looks like a negative number ("-5", "-0.5") is an argument, not an option. Every value
// follows the tool's one number rule (codec/number.h); register numbers and raw words may also be
// written in hexadecimal with 0x.

#include "invocation.h"

#include <QString>
#include <QStringList>

class CommandLine
{
public:
    struct Result
    {
        std::optional<Invocation> invocation;
        // When the line is refused: what is wrong, and what to try.
        QString error;
        QString hint;
        // The command as far as it was read ("get output", "info"); empty when there is none.
        QString command;
    };

    // `arguments` without the program name.
    static Result parse(const QStringList &arguments);

    // Every option the parser knows, without the leading "--" (the help must name each).
    static QStringList optionNames();
    // Rates of the scan when none are given: every rate that both the module and the PC side know.
    static QList<int> defaultScanRates();
};
