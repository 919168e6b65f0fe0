#pragma once
// The --help texts of kt22ctl: the program's and one per command.

#include <QString>
#include <optional>

namespace HelpText {
// The program's help.
QString program();
// The help of a command ("get", "set output", "scan"); nothing for an unknown topic.
std::optional<QString> forTopic(const QString &topic);
} // namespace HelpText
