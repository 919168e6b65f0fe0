/*
 * Keeps the baud rates as decimal texts in code order, filled once on first use, and looks codes
 * and rates up by position in that table.
 */
#include "global.h"

#include <QString>
#include <array>
#include <mutex>

namespace {

// The rates as decimal texts, in code order.
std::array<QString, BaudCodeCount> baudTable;
// call_once fills the table exactly one time, even when first callers race.
std::once_flag tablesFilled;

} // namespace

void InitCodeTables()
{
    std::call_once(tablesFilled, [] {
        static const char *const rates[BaudCodeCount] = {
            "50",   "75",   "110",   "134",   "150",    "300",    "600",    "1200",   "1800",   "2400",
            "4800", "7200", "9600",  "19200", "38400",  "57600",  "115200", "230400", "460800", "921600",
        };
        for (int code = 0; code < BaudCodeCount; ++code)
            baudTable[code] = QString::fromLatin1(rates[code]);
    });
}

qint16 BaudToCode(int Baudrate)
{
    InitCodeTables();
    for (int code = 0; code < BaudCodeCount; ++code) {
        bool ok = false;
        // Example: 9600 matches the text "9600" at code 12. Requiring ok keeps a text that does
        // not parse from matching a rate of 0.
        if (baudTable[code].toInt(&ok) == Baudrate && ok)
            return qint16(code);
    }
    return -1;
}

qint32 CodeToBaud(int code)
{
    InitCodeTables();
    // Code 20 or -1 lies outside the 20 rows and gives -1.
    if (code < 0 || code >= BaudCodeCount)
        return -1;
    return baudTable[code].toInt();
}
