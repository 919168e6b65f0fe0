/*
 * Converts a module's settings profile between the Profile struct and a versioned JSON document,
 * and between that document and a file. toJson writes a header, the station and line settings
 * (through CtlText's insert helpers), and per channel the power-on, calibration and optional
 * output words, with V and mA values derived from them. fromJson parses the bytes, refuses
 * duplicate keys with a separate byte scan, and then lets one Reader walk the header, the line
 * settings and the channels. The Reader keeps only the first error, and a profile is returned only
 * when no error was recorded. fields() flattens a profile into per-register words, which fieldName
 * and valueText turn into text.
 */
#include "profile.h"

#include "ctltext.h"
#include "settings/readablefile.h"

#include "module/modulesettings.h"
#include "module/outputconversions.h"
#include "serial/global.h"
#include "settings/filewrite.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <cmath>

namespace {

// Written as "format" by toJson and required by readHeader, which refuses any other value.
const QString FormatName = QStringLiteral("kt22-profile");

using Kind = Profile::Kind;

int signedTrim(quint16 word)
{
    // The high byte goes first and the low byte second; the result is the signed trim shown beside
    // the raw word.
    return byte_to_Integer(quint8(word >> 8), quint8(word & 0xFF));
}

// Reads the JSON object of a profile; the first problem ends it.
struct Reader
{
    QJsonObject json;
    QString error;

    // Only the first message is kept, so later checks cannot hide the cause. It returns false so
    // that callers can write `return r.fail(…)`.
    bool fail(const QString &text)
    {
        if (error.isEmpty())
            error = text;
        return false;
    }

    // A whole number within [low, high] at `key` of `object`; `where` names it in messages.
    std::optional<qint64> whole(const QJsonObject &object, const QString &key, const QString &where, qint64 low, qint64 high,
                                bool required = true)
    {
        const QJsonValue v = object.value(key);
        // A missing key is an error only when `required`; an optional key that is absent simply
        // gives nothing.
        if (v.isUndefined()) {
            if (required)
                fail(QStringLiteral("%1 is missing").arg(where));
            return std::nullopt;
        }
        const double d = v.toDouble(std::nan(""));
        // The NaN default and the isDouble test refuse strings, null and objects, and floor()
        // refuses fractions; the bounds are inclusive. For example, 65536 is refused with a high
        // bound of 0xFFFF.
        if (!v.isDouble() || std::floor(d) != d || d < double(low) || d > double(high)) {
            fail(QStringLiteral("%1 must be a whole number from %2 to %3").arg(where).arg(low).arg(high));
            return std::nullopt;
        }
        return qint64(d);
    }

    std::optional<QString> text(const QString &key)
    {
        const QJsonValue v = json.value(key);
        // An absent key reads as empty text and is not an error; a key of any other JSON type
        // fails.
        if (v.isUndefined())
            return QString();
        if (!v.isString()) {
            fail(QStringLiteral("\"%1\" must be a text").arg(key));
            return std::nullopt;
        }
        return v.toString();
    }

    // A line setting given by its name ("baudRate": 9600) and/or its code ("baudCode": 5); when
    // both are there they must agree.
    std::optional<int> setting(const QString &nameKey, const QString &codeKey, std::optional<int> fromName, int maxCode)
    {
        std::optional<int> code;
        // The code is read first, within 0 … maxCode, so that the name can be compared with it.
        if (json.contains(codeKey)) {
            const auto c = whole(json, codeKey, QStringLiteral("\"%1\"").arg(codeKey), 0, maxCode);
            if (!c)
                return std::nullopt;
            code = int(*c);
        }
        // A null name beside a code is ignored. A null name without a code, or a name the caller
        // could not map (`fromName` empty), fails as a value the module does not know.
        if (json.contains(nameKey) && !(json.value(nameKey).isNull() && code)) {
            if (!fromName) {
                fail(QStringLiteral("\"%1\" holds no value the module knows").arg(nameKey));
                return std::nullopt;
            }
            // For example, "baudRate": 9600 with "baudCode": 5 passes only when the caller mapped
            // 9600 to code 5.
            if (code && *code != *fromName) {
                fail(QStringLiteral("\"%1\" and \"%2\" disagree").arg(nameKey, codeKey));
                return std::nullopt;
            }
            code = fromName;
        }
        // With neither key present, the message names the name key, not the code key.
        if (!code)
            fail(QStringLiteral("\"%1\" is missing").arg(nameKey));
        return code;
    }
};

// The text of the JSON string token at bytes[begin] (the opening quote) … bytes[end] (the closing one).
QString keyText(const QByteArray &bytes, qsizetype begin, qsizetype end)
{
    const QByteArray token = bytes.mid(begin, end - begin + 1);
    // Without escapes the bytes between the quotes are the key; with escapes the token is wrapped
    // in brackets so that the JSON reader decodes them.
    if (!token.contains('\\'))
        return QString::fromUtf8(token.mid(1, token.size() - 2));
    return QJsonDocument::fromJson('[' + token + ']').array().at(0).toString();
}

// "the key \"station\" appears twice" (with where, for a key within the channels), or empty. The
// bytes are a JSON document that has been read without error.
QString duplicateKey(const QByteArray &bytes)
{
    // One frame per open object or array: `where` is its path, `keys` holds the keys seen in it,
    // `expectKey` is set after "," and cleared after ":" or a key, and `index` counts the elements
    // of an array.
    struct Frame
    {
        bool object;
        QString where;
        QSet<QString> keys;
        bool expectKey = true;
        int index = 0;
    };
    QList<Frame> stack;
    QString lastKey;
    // The path of the value about to open: "channels", then "channels[1]" for an array element,
    // then "channels[1].calibration" for a key in that element.
    const auto childName = [&]() {
        if (stack.isEmpty())
            return QString();
        const Frame &top = stack.last();
        const QString name = top.object ? lastKey : QStringLiteral("[%1]").arg(top.index);
        return top.where.isEmpty() || !top.object ? top.where + name : top.where + QLatin1Char('.') + name;
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '{' || c == '[') {
            // The child's name is computed before the push, while the parent is still on top of
            // the stack.
            stack.append({c == '{', childName(), {}});
        } else if (c == '}' || c == ']') {
            if (!stack.isEmpty())
                stack.removeLast();
        } else if (c == ',') {
            if (!stack.isEmpty()) {
                stack.last().expectKey = true;
                ++stack.last().index;
            }
        } else if (c == ':') {
            if (!stack.isEmpty())
                stack.last().expectKey = false;
        } else if (c == '"') {
            const qsizetype begin = i;
            // The whole string is skipped here, escaped quotes included, so braces, commas and
            // colons inside strings never reach the checks above.
            for (++i; i < bytes.size() && bytes[i] != '"'; ++i) {
                if (bytes[i] == '\\')
                    ++i;
            }
            // A string counts as a key only directly in an object and before its ":"; strings used
            // as values and array elements are passed over.
            if (stack.isEmpty() || !stack.last().object || !stack.last().expectKey)
                continue;
            Frame &top = stack.last();
            lastKey = keyText(bytes, begin, i);
            if (top.keys.contains(lastKey))
                return top.where.isEmpty() ? QStringLiteral("the key \"%1\" appears twice").arg(lastKey)
                                           : QStringLiteral("the key \"%1\" appears twice in %2").arg(lastKey, top.where);
            top.keys.insert(lastKey);
            top.expectKey = false;
        }
    }
    return QString();
}

bool near(double a, double b)
{
    // A V or mA value that is written counts as matching when it lies within 0.00005 of the value
    // computed from its raw word.
    return std::abs(a - b) < 0.00005;
}

} // namespace

QList<Profile::Field> Profile::fields() const
{
    QList<Field> list;
    // Register numbers follow the channels: the register of channel c + 1 is `first` + c.
    const auto channels = [&list](Kind kind, quint16 first, const Channels &values) {
        for (int c = 0; c < ModuleSettings::ChannelCount; ++c)
            list.append({kind, c + 1, quint16(first + c), values[c]});
    };
    // The order is output words (only when the profile has them), then power-on, then calibration,
    // each for channels 1 … 4, then baud, stop bits, parity and station, which take channel 0.
    if (outputs)
        channels(Kind::Output, ModuleSettings::OutputRegister, *outputs);
    channels(Kind::PowerOn, ModuleSettings::PowerOnRegister, powerOn);
    channels(Kind::Calibration, ModuleSettings::CalibrationRegister, calibration);
    list.append({Kind::Baud, 0, ModuleSettings::BaudRegister, quint16(baudCode)});
    list.append({Kind::StopBits, 0, ModuleSettings::StopBitsRegister, quint16(stopCode)});
    list.append({Kind::Parity, 0, ModuleSettings::ParityRegister, quint16(parityCode)});
    list.append({Kind::Station, 0, ModuleSettings::StationRegister, quint16(station)});
    return list;
}

QString Profile::fieldName(Kind kind, int channel)
{
    switch (kind) {
    case Kind::Output:
        return QStringLiteral("CH%1 output").arg(channel);
    case Kind::PowerOn:
        return QStringLiteral("CH%1 power-on").arg(channel);
    case Kind::Calibration:
        return QStringLiteral("CH%1 calibration").arg(channel);
    case Kind::Baud:
        return QStringLiteral("baud rate");
    case Kind::StopBits:
        return QStringLiteral("stop bits");
    case Kind::Parity:
        return QStringLiteral("parity");
    case Kind::Station:
        return QStringLiteral("station");
    }
    // Reached only by a Kind value outside the enumerators, which gives an empty name.
    return QString();
}

QString Profile::valueText(Kind kind, quint16 word)
{
    switch (kind) {
    case Kind::Output:
    case Kind::PowerOn:
        return QStringLiteral("%1 (%2 V, %3 mA)")
            .arg(word)
            .arg(outputValueText(word, OutputUnit::Volts), outputValueText(word, OutputUnit::Milliamperes));
    case Kind::Calibration:
        return QString::number(signedTrim(word));
    case Kind::Baud:
        return CtlText::baudText(word);
    case Kind::StopBits:
        return CtlText::stopBitsText(word);
    case Kind::Parity:
        return CtlText::parityText(word);
    case Kind::Station:
        return QString::number(word);
    }
    return QString();
}

QJsonObject Profile::toJson() const
{
    QJsonObject json{{QStringLiteral("format"), FormatName}, {QStringLiteral("version"), Version}};
    // The identifier is written only when it is set, and output words only when the profile has
    // them, which matches readChannels' rule that outputs come for all channels or for none.
    if (identifier)
        json.insert(QStringLiteral("identifier"), *identifier);
    json.insert(QStringLiteral("time"), time);
    json.insert(QStringLiteral("port"), port);
    json.insert(QStringLiteral("toolVersion"), toolVersion);
    json.insert(QStringLiteral("station"), station);
    CtlText::insertBaud(json, baudCode);
    CtlText::insertParity(json, parityCode);
    CtlText::insertStopBits(json, stopCode);
    const auto value = [](quint16 word) {
        return QJsonObject{{QStringLiteral("raw"), word},
                           {QStringLiteral("V"), outputPhysicalValue(word, OutputUnit::Volts)},
                           {QStringLiteral("mA"), outputPhysicalValue(word, OutputUnit::Milliamperes)}};
    };
    QJsonArray channels;
    for (int c = 0; c < ModuleSettings::ChannelCount; ++c) {
        QJsonObject channel{{QStringLiteral("channel"), c + 1},
                            {QStringLiteral("powerOn"), value(powerOn[c])},
                            {QStringLiteral("calibration"),
                             QJsonObject{{QStringLiteral("raw"), calibration[c]}, {QStringLiteral("value"), signedTrim(calibration[c])}}}};
        if (outputs)
            channel.insert(QStringLiteral("output"), value((*outputs)[c]));
        channels.append(channel);
    }
    json.insert(QStringLiteral("channels"), channels);
    return json;
}

namespace {

// "format", "version" and where the profile comes from. False when it is no profile this reader knows.
bool readHeader(Reader &r, Profile &p)
{
    // toString() turns a missing or non-string "format" into empty text, so that is refused here
    // too.
    if (r.json.value(QStringLiteral("format")).toString() != FormatName)
        return r.fail(QStringLiteral("not a profile (\"format\" is not \"%1\")").arg(FormatName));
    const QJsonValue version = r.json.value(QStringLiteral("version"));
    // The version must be a number equal to Profile::Version. The value found is shown as compact
    // JSON by wrapping it in an array and stripping the brackets, so a string is shown quoted and
    // null is shown as null.
    if (!version.isDouble() || version.toDouble() != Profile::Version)
        return r.fail(QStringLiteral("profile version %1 is not known (this kt22ctl reads version %2)")
                          .arg(QString::fromUtf8(QJsonDocument(QJsonArray{version}).toJson(QJsonDocument::Compact)).mid(1).chopped(1))
                          .arg(Profile::Version));
    // "identifier" is optional, but when it is given it must be a whole number from 0 to 0xFFFF.
    if (const auto id = r.whole(r.json, QStringLiteral("identifier"), QStringLiteral("\"identifier\""), 0, 0xFFFF, false))
        p.identifier = int(*id);
    const auto time = r.text(QStringLiteral("time"));
    const auto port = r.text(QStringLiteral("port"));
    const auto tool = r.text(QStringLiteral("toolVersion"));
    // The three texts are stored only together; a non-text one has already recorded the error.
    if (time && port && tool) {
        p.time = *time;
        p.port = *port;
        p.toolVersion = *tool;
    }
    return r.error.isEmpty();
}

// The station address and the line settings, each by name and/or code. Every register word that save
// can record is read back; whether apply may write it is decided there, with the options of the run.
void readLineSettings(Reader &r, Profile &p)
{
    if (const auto station = r.whole(r.json, QStringLiteral("station"), QStringLiteral("\"station\""), 0, 0xFFFF))
        p.station = int(*station);

    std::optional<int> baudFromName;
    if (const QJsonValue v = r.json.value(QStringLiteral("baudRate")); v.isDouble()) {
        const double rate = v.toDouble();
        // Only a positive whole rate below 1e7 is handed to codeForBaudRate; any other number, or
        // a non-number, leaves the name unmapped, and setting() refuses it if the key is there.
        if (std::floor(rate) == rate && rate > 0 && rate < 1e7)
            baudFromName = ModuleSettings::codeForBaudRate(int(rate));
    }
    // Codes up to 0xFFFF are accepted, because the register word may hold any value.
    if (const auto code = r.setting(QStringLiteral("baudRate"), QStringLiteral("baudCode"), baudFromName, 0xFFFF))
        p.baudCode = *code;

    // The names as save writes them ("none", not "NONE").
    const QString parity = r.json.value(QStringLiteral("parity")).toString();
    std::optional<int> parityFromName = RegisterMap::parityCode(parity);
    // A name that parityCode reads but parityName would write differently, such as another letter
    // case, counts as unknown.
    if (parityFromName && RegisterMap::parityName(*parityFromName) != parity)
        parityFromName.reset();
    if (const auto code = r.setting(QStringLiteral("parity"), QStringLiteral("parityCode"), parityFromName, 0xFFFF))
        p.parityCode = *code;

    std::optional<int> stopFromName;
    if (const QJsonValue v = r.json.value(QStringLiteral("stopBits")); v.isDouble())
        stopFromName = RegisterMap::stopBitsCode(v.toDouble());
    if (const auto code = r.setting(QStringLiteral("stopBits"), QStringLiteral("stopCode"), stopFromName, 0xFFFF))
        p.stopCode = *code;
}

// An output or power-on value of channel `c` (0 … 3) at `key`: the word (above full scale too: the
// register holds it) and V and mA that agree with it.
std::optional<quint16> readOutputValue(Reader &r, const QJsonObject &ch, int c, const QString &key)
{
    const QString where = QStringLiteral("CH%1 \"%2\"").arg(c + 1).arg(key);
    // The output or power-on entry must be there; a value that is not an object reads as an empty
    // object and fails as a missing "raw".
    if (!ch.contains(key)) {
        r.fail(QStringLiteral("%1 is missing").arg(where));
        return std::nullopt;
    }
    const QJsonObject v = ch.value(key).toObject();
    const auto raw = r.whole(v, QStringLiteral("raw"), where + QStringLiteral(" \"raw\""), 0, 0xFFFF);
    if (!raw)
        return std::nullopt;
    for (OutputUnit unit : {OutputUnit::Volts, OutputUnit::Milliamperes}) {
        const QString unitKey = outputUnitName(unit);
        // V and mA are optional, but a given one must be a number within 0.00005 of the value
        // computed from "raw".
        if (v.contains(unitKey) && (!v.value(unitKey).isDouble() || !near(v.value(unitKey).toDouble(), outputPhysicalValue(*raw, unit)))) {
            r.fail(QStringLiteral("%1 \"%2\" does not match its \"raw\" %3 (%4 %2)")
                       .arg(where, unitKey)
                       .arg(*raw)
                       .arg(outputValueText(quint16(*raw), unit)));
            return std::nullopt;
        }
    }
    return quint16(*raw);
}

// The calibration trim of channel `c`: the word, and the signed value beside it when given.
std::optional<quint16> readCalibration(Reader &r, const QJsonObject &ch, int c)
{
    const QString where = QStringLiteral("CH%1 \"calibration\"").arg(c + 1);
    // A missing or non-object "calibration" reads as empty and fails as a missing "raw".
    const QJsonObject cal = ch.value(QStringLiteral("calibration")).toObject();
    const auto raw = r.whole(cal, QStringLiteral("raw"), where + QStringLiteral(" \"raw\""), 0, 0xFFFF);
    if (!raw)
        return std::nullopt;
    const int trim = signedTrim(quint16(*raw));
    // The NaN default makes a non-number "value" always mismatch. The raw word is still returned,
    // but the error that was recorded discards the profile.
    if (cal.contains(QStringLiteral("value")) && cal.value(QStringLiteral("value")).toDouble(std::nan("")) != trim)
        r.fail(QStringLiteral("%1 \"value\" does not match its \"raw\" %2 (trim %3)").arg(where).arg(*raw).arg(trim));
    return quint16(*raw);
}

// "channels": each of the four once, with its power-on value, its trim and (for all or none) its output.
void readChannels(Reader &r, Profile &p)
{
    const QJsonValue channelsValue = r.json.value(QStringLiteral("channels"));
    const QJsonArray channels = channelsValue.toArray();
    // A wrong count is recorded but the loop still runs only while there is no error, so the first
    // problem stays the one reported.
    if (!channelsValue.isArray() || channels.size() != ModuleSettings::ChannelCount)
        r.fail(QStringLiteral("\"channels\" must list the %1 channels").arg(ModuleSettings::ChannelCount));
    std::array<bool, ModuleSettings::ChannelCount> seen{};
    int withOutputs = 0;
    Profile::Channels outputs{};
    for (const QJsonValue &entry : channels) {
        if (!r.error.isEmpty())
            break;
        const QJsonObject ch = entry.toObject();
        const auto number = r.whole(ch, QStringLiteral("channel"), QStringLiteral("a channel's \"channel\""), 1, ModuleSettings::ChannelCount);
        if (!number)
            break;
        const int c = int(*number) - 1;
        // With exactly four entries and no entry repeated, every channel appears once.
        if (seen[c]) {
            r.fail(QStringLiteral("channel %1 is listed twice").arg(c + 1));
            break;
        }
        seen[c] = true;
        if (const auto w = readOutputValue(r, ch, c, QStringLiteral("powerOn")))
            p.powerOn[c] = *w;
        if (ch.contains(QStringLiteral("output"))) {
            if (const auto w = readOutputValue(r, ch, c, QStringLiteral("output"))) {
                outputs[c] = *w;
                ++withOutputs;
            }
        }
        if (const auto w = readCalibration(r, ch, c))
            p.calibration[c] = *w;
    }
    // Outputs are taken only for all four channels; a partial set is refused rather than stored.
    if (r.error.isEmpty() && withOutputs != 0 && withOutputs != ModuleSettings::ChannelCount)
        r.fail(QStringLiteral("\"output\" must be given for every channel or for none"));
    if (withOutputs == ModuleSettings::ChannelCount)
        p.outputs = outputs;
}

} // namespace

Profile::ReadResult Profile::fromJson(const QByteArray &bytes)
{
    ReadResult result;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error = QStringLiteral("not JSON (%1 at byte %2)").arg(parseError.errorString()).arg(parseError.offset);
        return result;
    }
    if (!doc.isObject()) {
        result.error = QStringLiteral("not a JSON object");
        return result;
    }
    // The JSON reader keeps the last of two equal keys; a profile that says two things is refused.
    if (const QString twice = duplicateKey(bytes); !twice.isEmpty()) {
        result.error = twice;
        return result;
    }
    Reader r{doc.object(), QString()};
    Profile p;
    // Line settings and channels are read only after the header passes, so an unknown format or
    // version is reported alone.
    if (readHeader(r, p)) {
        readLineSettings(r, p);
        readChannels(r, p);
    }
    if (!r.error.isEmpty())
        result.error = r.error;
    else
        result.profile = p;
    return result;
}

Profile::ReadResult Profile::readFile(const QString &path)
{
    ReadResult result;
    // Existence and the size limit are checked before the file is opened, so an oversized file is
    // refused without being read.
    const auto check = ReadableFile::check(path, MaxFileBytes);
    if (!check.exists) {
        result.error = QStringLiteral("there is no file %1").arg(path);
        return result;
    }
    if (!check.refusal.isEmpty()) {
        result.error = QStringLiteral("%1 is %2, no profile").arg(path, check.refusal);
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return result;
    }
    // At most one byte more than MaxFileBytes is read, so the size limit holds however large the
    // file is by now.
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    result = fromJson(bytes);
    // The hash covers exactly the bytes that were parsed, and it is set even when the profile is
    // refused.
    result.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    if (!result.profile)
        result.error = QStringLiteral("%1: %2").arg(path, result.error);
    return result;
}

QString Profile::writeFile(const QString &path) const
{
    // The whole indented JSON of toJson is written in one call, and that call's result is returned
    // unchanged.
    return writeFileWhole(path, QJsonDocument(toJson()).toJson(QJsonDocument::Indented));
}
