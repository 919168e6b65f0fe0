#pragma once
// The simulated module's physical outputs: what a meter on each channel's terminals would read, in
// volts and in milliamperes, from the channel's output register and its full-scale calibration
// trim, with an error of its own per channel (a gain error in % and an offset), so that a loop
// check or a calibration has something real to find.
//
// The simulator's own assumption (the module's documents say nothing about it): one step of the
// calibration trim scales the output by TrimStepPercent (0.05 %) of its value, +127 steps by
// +6.35 %, -128 by -6.4 %. The output follows the register at once (no settling) and cannot go
// below 0 or above 110 % of full scale.
//
// With --outputs-file the present values are kept in a file, rewritten whole (never half written)
// after each write to the module and before its reply leaves, one line per channel and unit:
//     CH1 V 5.0000
//     CH1 mA 10.0000
// so that a one-line meter command reads the value a loop check asks for:
//     grep "^CH$KT22_CHANNEL $KT22_UNIT " FILE | cut -d' ' -f3

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <utility>

class QCommandLineParser;

class PhysicalOutputs
{
public:
    static constexpr int ChannelCount = 4;
    static constexpr double TrimStepPercent = 0.05;
    static constexpr double FullScaleRaw = 4000.0;
    static constexpr double FullScaleVolts = 10.0;
    static constexpr double FullScaleMilliamperes = 20.0;
    static constexpr double CeilingFraction = 1.1;

    struct ChannelError
    {
        double gainPercent = 0.0;
        double offsetFraction = 0.0; // of full scale
    };

    // Declares --output-error and --outputs-file.
    static void addTo(QCommandLineParser &parser);
    // Takes their values; an empty text, or why they are refused.
    QString readFrom(const QCommandLineParser &parser);

    // "2:0.5%:0.01V", "3:-1%:0.02mA", "1:0:0.1%" (offset in % of full scale): channel, gain error,
    // offset. Nothing on a malformed text.
    static std::optional<std::pair<int, ChannelError>> parseError(const QString &text);

    void setError(int channel, const ChannelError &error) { m_errors[channel - 1] = error; }
    QString filePath() const { return m_filePath; }

    // The fraction of full scale that channel `channel` (1 … 4) drives for the register value `raw`
    // (unsigned, as the register holds it) and the trim `trim` (signed).
    double fraction(int channel, quint16 raw, qint16 trim) const;

    // The file's text for the four channels' registers.
    QString fileText(const QList<quint16> &raw, const QList<qint16> &trim) const;
    // Writes it to filePath() (nothing without one); an empty text, or why it failed.
    QString writeFile(const QList<quint16> &raw, const QList<qint16> &trim) const;

private:
    ChannelError m_errors[ChannelCount];
    QString m_filePath;
};
