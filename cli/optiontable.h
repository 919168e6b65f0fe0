#pragma once
// Every option of kt22ctl, defined once: its name, the kind of value it takes, the value's name in
// the help, the commands that take it, its help line and its default. The parser knows from it
// which option takes a value and which command accepts it; the program's help and each command's
// help list the options from it; the reader of each kind reads every option of that kind. The man
// page (data/man/kt22ctl.1.in) and the bash completion (data/completion/kt22ctl) are checked
// against it by tests/docs/tst_optiontable.
//
// To add an option: a row here, its use in commandline.cpp, an entry in the man page's OPTIONS
// section and in the completion script.

#include "optionvalue.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <span>

namespace OptionTable {

enum class Kind {
    Flag,          // no value
    Text,          // any text
    Name,          // text that is not empty after trimming
    File,          // a file or folder name, not empty
    Port,          // COMn, a device path or a network address
    PortList,      // ports separated by commas
    Channel,       // 1 … 4 or CH1 … CH4
    ChannelList,   // channels separated by commas, each once
    Station,       // a station address from minimum to maximum
    StationList,   // addresses and ranges
    BaudRate,      // a rate the PC side can use
    BaudRateList,  // rates separated by commas
    Parity,        // none, odd or even
    Unit,          // raw, V or mA
    Milliseconds,  // a whole number of milliseconds from minimum to maximum
    Percent,       // % of span, above minimum and at most maximum
    PercentList,   // % of span from minimum to maximum, separated by commas
    Count,         // a whole number from minimum to maximum
    Word,          // a 16-bit value, decimal or 0x hexadecimal
    Date,          // YYYY-MM-DD
    Moment,        // a date or an ISO time
    Result,        // PASS, FAIL, INCOMPLETE or INTERRUPTED
    Store,         // where records go: a file, postgresql://… or none
};

struct Option
{
    const char *name;        // without "--"
    Kind kind;
    const char *valueName;   // "MS" as the help shows it; empty for a flag
    // The commands that take it, separated by commas: a command word ("set": every set command) or
    // a command with its target ("watch read"). Empty: every command.
    const char *commands;
    const char *help;        // one line; the help wraps it
    const char *defaultText; // shown as "(default …)"; empty: none shown
    double minimum = 0;      // for the kinds with a range
    double maximum = 0;
};

std::span<const Option> all();
const Option *find(const QString &name);

bool takesValue(const Option &option);
// The commands of `option` as written in the table; empty for every command.
QStringList commands(const Option &option);
// Whether `command` ("info", "get output", "watch line") takes `option`.
bool appliesTo(const Option &option, const QString &command);
// The first words of the commands that take `option` ("set", "apply").
QStringList commandWords(const Option &option);

// The value of `text` for `option`, read by the reader of its kind: an int, a double, a list of
// them, a QDate or the text. Nothing, with the refusal, when the value is not of its kind.
std::optional<QVariant> read(const Option &option, const QString &text, OptionValue::Refusal &refusal);

// An optional value is read as the value it holds.
template<typename T>
struct Plain
{
    using type = T;
};
template<typename T>
struct Plain<std::optional<T>>
{
    using type = T;
};

// The options of one command line: option name (without "--") to the text given, "" for a flag.
class Given
{
public:
    QHash<QString, QString> texts;

    bool has(const char *name) const { return texts.contains(QLatin1String(name)); }
    QString text(const char *name) const { return texts.value(QLatin1String(name)); }

    // Reads option `name` into `into` when it is given; false, with the refusal, when its value is
    // not of its kind.
    template<typename T>
    bool take(const char *name, T &into, OptionValue::Refusal &refusal) const
    {
        if (!has(name))
            return true;
        const auto value = read(*find(QLatin1String(name)), text(name), refusal);
        if (!value)
            return false;
        into = value->template value<typename Plain<T>::type>();
        return true;
    }
};

// The help's lines of the options that `commandWord` takes ("get"), or of every option when it is
// empty: "  --timeout MS       time the module has …", wrapped to 80 columns.
QString helpLines(const QString &commandWord = QString());

} // namespace OptionTable
