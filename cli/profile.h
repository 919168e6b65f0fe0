#pragma once
// A module profile: what a technician configures on a module (line settings, station address, and
// per channel the power-on value and the calibration trim; optionally the present outputs), as read
// from one module and kept in a JSON file to be checked against or applied to others.
//
//   {"format":"kt22-profile","version":1,"identifier":6699,"time":"…","port":"COM3","toolVersion":"…",
//    "station":1,"baudRate":9600,"baudCode":5,"parity":"none","parityCode":0,"stopBits":1,"stopCode":0,
//    "channels":[{"channel":1,"powerOn":{"raw":2000,"V":5,"mA":10},"calibration":{"raw":65531,"value":-5}},…]}
//
// Register words are what counts; V, mA and the signed trim stand beside them for people and must
// agree with the words when the file is read. The reader takes every 16-bit word a register can
// hold (whether apply may write it is decided there) and refuses a key given twice. It is plain:
// bytes in, a profile or one line that says what is wrong.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <array>
#include <optional>

struct ProfileReadResult;

struct Profile
{
    static constexpr int Version = 1;
    static constexpr qint64 MaxFileBytes = 1024 * 1024;
    using Channels = std::array<quint16, 4>;

    // Where and when it was saved (for people; never applied).
    std::optional<int> identifier;
    QString time;
    QString port;
    QString toolVersion;

    int station = 1;
    int baudCode = 5;
    int parityCode = 0;
    int stopCode = 0;
    Channels powerOn{};
    Channels calibration{};
    std::optional<Channels> outputs;

    // One setting in the order it is applied: channel values first, then line settings, the station
    // address last (they change how the module is reached).
    enum class Kind { Output, PowerOn, Calibration, Baud, StopBits, Parity, Station };
    struct Field
    {
        Kind kind;
        int channel; // 1 … 4, or 0
        quint16 reg;
        quint16 value;
    };
    QList<Field> fields() const;

    QJsonObject toJson() const;

    using ReadResult = ProfileReadResult;
    static ReadResult fromJson(const QByteArray &bytes);
    // A regular file of at most MaxFileBytes.
    static ReadResult readFile(const QString &path);
    // Written whole or not at all. Empty on success, else the reason.
    QString writeFile(const QString &path) const;

    // "CH2 power-on", "baud rate", "station".
    static QString fieldName(Kind kind, int channel);
    // A register word as people read it: "2000 (5.0000 V, 10.0000 mA)", "9600", "EVEN", "-5".
    static QString valueText(Kind kind, quint16 word);
};

struct ProfileReadResult
{
    std::optional<Profile> profile;
    QString error; // one line: what is wrong
    QString sha256; // readFile: of the bytes read, in hexadecimal
};
