/*
 * Reads the text a user gives for a port into a PortChoice, or returns nothing and a reason. A
 * network address is checked whole and kept as device text. Text of the form "COM" or nothing,
 * then digits, is held to PortName's rule and becomes a port number. Any other text is kept as a
 * device path.
 */
#include "portchoice.h"

#include "networkaddress.h"

#include <algorithm>

namespace {

using PortName::Prefix;

bool allDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

std::optional<PortChoice> PortChoice::parse(const QString &text, QString *refusal)
{
    const auto refuse = [refusal](const QString &why) -> std::optional<PortChoice> {
        if (refusal)
            *refusal = why;
        return std::nullopt;
    };
    const QString t = text.trimmed();
    if (t.isEmpty())
        return refuse(QStringLiteral("no port is named"));
    if (NetworkAddress::hasScheme(t)) {
        if (const auto address = NetworkAddress::parse(t))
            return ofDevice(address->text());
        return refuse(QStringLiteral("'%1' is not a whole network address (tcp://HOST[:PORT], rtu+tcp://HOST:PORT)").arg(t));
    }
    // A port number, with or without "COM": held to the rule of names; anything else is a device.
    const QStringView view(t);
    const bool prefixed = view.startsWith(Prefix, Qt::CaseInsensitive);
    const QStringView digits = prefixed ? view.mid(Prefix.size()) : view;
    // An empty digit run passes allDigits, so "COM" alone goes on and is refused further down.
    if (!allDigits(digits))
        return ofDevice(t);
    // A bare number is given the prefix first, so "3" is read as "COM3" and gives 3.
    const int number = PortName::numberOf(prefixed ? t : Prefix + t, Qt::CaseInsensitive);
    if (number > 0)
        return ofNumber(number);
    if (digits.isEmpty())
        return refuse(QStringLiteral("'%1' has no port number (COM1 … COM%2)").arg(t).arg(PortName::MaxPort));
    // "COM07": the port that the user most likely meant, by its one name.
    qsizetype zeros = 0;
    // This stops one digit short of the end so that an all-zero run keeps one digit. "COM0" leaves
    // rest "0", so meant is 0 and it gets the general refusal; "COM007" gives zeros 2, rest "7"
    // and meant 7.
    while (zeros < digits.size() - 1 && digits[zeros] == u'0')
        ++zeros;
    const QStringView rest = digits.mid(zeros);
    // Anything longer than three digits is past MaxPort anyway, and this keeps toInt off very long
    // runs.
    const int meant = rest.size() <= 3 ? rest.toInt() : 0;
    if (zeros > 0 && meant >= 1 && meant <= PortName::MaxPort)
        return refuse(QStringLiteral("'%1' is not a port name: a port number has no leading zero (%2)").arg(t, PortName::of(meant)));
    return refuse(QStringLiteral("'%1' is not a port: port numbers run from COM1 to COM%2").arg(t).arg(PortName::MaxPort));
}

PortChoice PortChoice::ofNumber(int number)
{
    PortChoice c;
    c.m_number = number;
    return c;
}

PortChoice PortChoice::ofDevice(const QString &path)
{
    PortChoice c;
    c.m_path = path;
    return c;
}

QString PortChoice::name() const
{
    // m_number is 0 unless ofNumber set it, so a device choice shows its path or address.
    return m_number > 0 ? PortName::of(m_number) : m_path;
}
