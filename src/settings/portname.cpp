#include "portname.h"

#include <algorithm>

namespace {

bool allDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

QString PortName::of(int number)
{
    return Prefix + QString::number(number);
}

int PortName::numberOf(QStringView name, Qt::CaseSensitivity cs)
{
    if (!name.startsWith(Prefix, cs))
        return -1;
    const QStringView digits = name.mid(Prefix.size());
    // At most three digits, the first not 0: nothing longer can be in range, and no two names
    // give one port.
    if (digits.isEmpty() || digits.size() > 3 || digits.front() == u'0' || !allDigits(digits))
        return -1;
    const int number = digits.toInt();
    return number <= MaxPort ? number : -1;
}
