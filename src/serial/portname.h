#pragma once
// How a port is named. A port number's name is "COM" and a decimal number from 1 to MaxPort without
// leading zeros, so that no two names give the same port: "COM7", never "COM07". The ports folder's
// links, the ExcludePorts setting, the window's port list and the command line's --port all go by
// this one rule.
//
// PortChoice is a port as a user writes it: a port number ("COM3", "com3" or "3"), a network
// address ("tcp://HOST[:PORT]", "rtu+tcp://HOST:PORT") or the path of a serial device.

#include "portsfolder.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace PortName {

constexpr int MaxPort = PortsFolder::MaxPort;

// "COM7" for 7.
QString of(int number);

// The number that `name` gives, or -1 for any other text ("COM07", "COM0", "COM101", "COM 1").
// With Qt::CaseInsensitive "com7" gives 7 too (what a user types); a link name must be exact.
int numberOf(QStringView name, Qt::CaseSensitivity cs = Qt::CaseSensitive);

} // namespace PortName

class PortChoice
{
public:
    // The text trimmed; "COM3", "com3" and "3" give port 3; "tcp://…" and "rtu+tcp://…" a network
    // address; any other text is a device path (a bare name is one of /dev). Nothing for an empty
    // text, a network address that is not whole, or a text that is a port name in form ("COM" or
    // nothing, then digits only) but breaks the rule ("COM07", "COM0", "COM101", "COM"); `refusal`
    // then says why, in a sentence of its own.
    static std::optional<PortChoice> parse(const QString &text, QString *refusal = nullptr);
    static PortChoice ofNumber(int number);
    // A device path or a network address.
    static PortChoice ofDevice(const QString &path);

    int number() const { return m_number; } // 0 for a device path or a network address
    QString path() const { return m_path; }
    // "COM3", or the path or address as given.
    QString name() const;

private:
    int m_number = 0;
    QString m_path;
};
