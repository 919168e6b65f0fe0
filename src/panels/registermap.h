#pragma once
// The module's registers as a user reads about them: number, access, meaning, range and codes. Built
// from the constants and code tables of modulesettings.h, so that the documentation can be checked
// against them (the README's table and the REGISTERS section of kt22ctl(1) are these texts).

#include <QList>
#include <QString>
#include <QtGlobal>

namespace RegisterMap {

struct Entry
{
    quint16 first = 0;
    int count = 1;   // four for the registers of CH1 … CH4
    QString access;  // "read", "read/write", "write"
    QString meaning;
    QString range;   // values and codes
};

// Holding registers in ascending order.
QList<Entry> entries();

// The table of the README (Markdown, one line per register, header included).
QString markdownTable();
// The body of the REGISTERS section of kt22ctl(1) (troff, one .TP entry per register).
QString manSection();

} // namespace RegisterMap
