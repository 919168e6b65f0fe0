#pragma once
// kt22ctl's modules: the parts of the program that need a library which the other commands do
// without (the network layer needs Qt Network, the record store Qt SQL). Each is a module beside
// the program (the build) or in its library folder (installed), loaded when a command first needs
// it, so that a command that needs neither starts without those libraries.

#include <QString>
#include <QtGlobal>

namespace ModuleLoader {

// The function `entry` of the module `fileName`, which stays loaded for the rest of the run (its
// code is in use); null when no place has the module or the module has no such function, with the
// reason in `why` (`what` names what the module holds: "%1 has no network layer").
QFunctionPointer resolve(const char *fileName, const char *entry, const QString &what, QString *why);

} // namespace ModuleLoader
