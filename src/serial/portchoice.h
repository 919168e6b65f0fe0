#pragma once
// A port as a user writes it: a port number ("COM3", "com3" or "3", by PortName's rule), a network
// address ("tcp://HOST[:PORT]", "rtu+tcp://HOST:PORT") or the path of a serial device. The one
// reading of such a text, for kt22ctl --port and whoever else takes a port as text.

#include "settings/portname.h"

#include <QString>
#include <optional>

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
