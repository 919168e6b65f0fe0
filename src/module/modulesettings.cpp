/*
 * Converts between the module's baud-rate codes and rates through one table indexed by code, and
 * turns line-setting codes into the text the window's lists show, taking the parity and stop-bit
 * names from RegisterMap.
 */
#include "modulesettings.h"

#include <QStringList>
#include <array>
#include <QCoreApplication>

namespace {

// Positions of the module's baud list; 0 where the module has no rate.
constexpr std::array<int, 12> ModuleRates = {0, 0, 1200, 2400, 4800, 9600, 19200, 38400, 43000, 56000, 57600, 115200};

} // namespace

int ModuleSettings::baudRateForCode(int code)
{
    if (code < 0 || code >= int(ModuleRates.size()))
        return 0;
    return ModuleRates[size_t(code)];
}

std::optional<int> ModuleSettings::codeForBaudRate(int rate)
{
    for (size_t code = 0; code < ModuleRates.size(); ++code) {
        // The rate > 0 test keeps a search for 0 from matching codes 0 and 1, whose table entry is
        // 0.
        if (rate > 0 && ModuleRates[code] == rate)
            return int(code);
    }
    return std::nullopt;
}

QString ModuleSettings::baudRateList()
{
    QStringList rates;
    for (int rate : ModuleRates) {
        if (rate > 0)
            rates.append(QString::number(rate));
    }
    return rates.join(QStringLiteral(", "));
}

QString ModuleSettings::baudText(int code)
{
    // Codes 0 and 1 are in the table with rate 0, so they get their own caption rather than the
    // empty text of a code beyond the table.
    if (code == 0 || code == 1)
        return QCoreApplication::translate("kt22", "不支持");
    const int rate = baudRateForCode(code);
    return rate > 0 ? QString::number(rate) : QString();
}

QString ModuleSettings::parityText(int code)
{
    return RegisterMap::parityName(code).toUpper();
}

QString ModuleSettings::stopBitsText(int code)
{
    const auto bits = RegisterMap::stopBits(code);
    // One decimal, so code 1 gives "1.5" and code 0 gives "1.0".
    return bits ? QString::number(*bits, 'f', 1) : QString();
}
