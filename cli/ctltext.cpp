/*
 * Turns module and line settings into the text kt22ctl shows. It covers parity letters and names,
 * baud, parity and stop-bit codes as words or as JSON fields, trace labels in the user's language,
 * and words quoted for a shell. In text, a code with no known meaning reads "unknown (code N)"; in
 * JSON it becomes null beside the raw code. The unreachable functions give an empty string unless
 * the PC side cannot take a setting the module holds.
 */
#include "ctltext.h"

#include "module/modulesettings.h"

#include "codec/hextext.h"
#include "serial/global.h"

#include <QJsonValue>
#include <QRegularExpression>

QString CtlText::parityLetter(SerialPortLink::Parity parity)
{
    // The first letter of the name, upper-cased; an empty name gives an empty string.
    return parityName(parity).left(1).toUpper();
}

QString CtlText::parityName(SerialPortLink::Parity parity)
{
    return RegisterMap::parityName(int(parity));
}

bool CtlText::localeIsChinese()
{
    // The first of these that is set decides, as for any program's messages.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value.startsWith(QLatin1String("zh"));
    }
    return false;
}

QString CtlText::traceInUsersLanguage(const QString &line)
{
    // Read once per process, so a locale change after the first trace line is not seen.
    static const bool chinese = localeIsChinese();
    if (chinese)
        return line;
    QString text = line;
    // The frames are hexadecimal text: a label can be nothing but a label.
    text.replace(QStringLiteral("发送: "), QStringLiteral("Sent: "));
    text.replace(QStringLiteral("接收: "), QStringLiteral("Received: "));
    return text;
}

QString CtlText::shellWord(const QString &word)
{
    // Words made only of these characters need no quoting.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    // Inside single quotes the shell takes everything literally, so each ' is closed, escaped and
    // reopened: it's becomes 'it'\''s'.
    return QLatin1Char('\'') + QString(word).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

void CtlText::insertBaud(QJsonObject &json, int code)
{
    const int rate = ModuleSettings::baudRateForCode(code);
    json.insert(QStringLiteral("baudRate"), rate > 0 ? QJsonValue(rate) : QJsonValue());
    json.insert(QStringLiteral("baudCode"), code);
}

void CtlText::insertParity(QJsonObject &json, int code)
{
    const QString name = RegisterMap::parityName(code);
    json.insert(QStringLiteral("parity"), name.isEmpty() ? QJsonValue() : QJsonValue(name));
    json.insert(QStringLiteral("parityCode"), code);
}

void CtlText::insertStopBits(QJsonObject &json, int code)
{
    const auto bits = RegisterMap::stopBits(code);
    json.insert(QStringLiteral("stopBits"), bits ? QJsonValue(*bits) : QJsonValue());
    json.insert(QStringLiteral("stopCode"), code);
}

namespace {
QString orCode(const QString &text, int code)
{
    return text.isEmpty() ? QStringLiteral("unknown (code %1)").arg(code) : text;
}
} // namespace

QString CtlText::baudText(int code)
{
    const int rate = ModuleSettings::baudRateForCode(code);
    // The module names this code but no rate is known for it, so it reads as not supported rather
    // than unknown.
    if (rate <= 0 && !ModuleSettings::baudText(code).isEmpty())
        return QStringLiteral("not supported (code %1)").arg(code);
    return orCode(rate > 0 ? QString::number(rate) : QString(), code);
}

QString CtlText::parityText(int code)
{
    return orCode(RegisterMap::parityName(code), code);
}

QString CtlText::stopBitsText(int code)
{
    return orCode(RegisterMap::stopBitsName(code), code);
}

QString CtlText::unreachableBaud(int code)
{
    const int rate = ModuleSettings::baudRateForCode(code);
    // A rate the module can hold but for which BaudToCode has no code on the PC side.
    return rate > 0 && BaudToCode(rate) < 0 ? QStringLiteral("%1 bit/s").arg(rate) : QString();
}

QString CtlText::unreachableStopBits(int code)
{
    // The module's code 1 is 1.5 stop bits; the PC side has 1 and 2 only.
    return code == 1 ? QStringLiteral("1.5 stop bits") : QString();
}
