#pragma once
// Texts that several kt22ctl commands print, in one place: register numbers, line settings in the
// JSON form every command shares, and the escaping of control characters in messages.

#include "codec/hextext.h"
#include "serialportlink.h"

#include <QJsonObject>
#include <QString>

namespace CtlText {

// "N", "O" or "E".
QString parityLetter(SerialPortLink::Parity parity);
// "none", "odd" or "even": the JSON name of a parity.
QString parityName(SerialPortLink::Parity parity);

// The language of the user's locale for messages (LC_ALL, else LC_MESSAGES, else LANG) is Chinese.
bool localeIsChinese();
// A trace line of the master link, whose frames carry the window's Chinese monitor labels ("发送: ",
// "接收: "), in the user's language: the window's English labels ("Sent: ", "Received: ") unless
// the locale is Chinese. kt22ctl's own texts are English.
QString traceInUsersLanguage(const QString &line);

// A word as a shell takes it back: unchanged when it holds only characters that need no quoting,
// else in single quotes.
QString shellWord(const QString &word);

// A text with every control character shown as an escape (codec/hextext.h).
using ::escapeControls;

// The JSON fields of the module's line settings, the same in every command:
//   baud:   "baudRate": 9600 (null for a code that names no rate), "baudCode": 5
//   parity: "parity": "none" | "odd" | "even" (null for an unknown code), "parityCode": 0
//   stop:   "stopBits": 1 | 1.5 | 2 (null for an unknown code), "stopCode": 0
void insertBaud(QJsonObject &json, int code);
void insertParity(QJsonObject &json, int code);
void insertStopBits(QJsonObject &json, int code);

// A code in the JSON's spelling ("9600", "none", "1.5"), or "unknown (code 7)". The window's lists
// keep their own texts ("NONE", "1.0").
QString baudText(int code);
QString parityText(int code);
QString stopBitsText(int code);

// A line setting that the module knows but the PC side cannot use, so that the module would be out of
// reach once it takes it: "56000 bit/s", "1.5 stop bits"; empty for a setting the PC side can use
// (or a code the module does not know, which is refused on its own).
QString unreachableBaud(int code);
QString unreachableStopBits(int code);

} // namespace CtlText
