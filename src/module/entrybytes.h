#pragma once
// The outcome of turning a technician's entry into the two bytes of a 16-bit register: either the
// bytes, high byte first, or the reason the entry was refused (and nothing may be sent).

#include <QMetaType>
#include <QString>
#include <QtGlobal>

enum class EntryError {
    None,
    // Empty text, or text that is not a number by the rule of codec/number.h.
    NotANumber,
    // A number whose value the register cannot hold, or that lies outside the entry's range.
    OutOfRange,
};
Q_DECLARE_METATYPE(EntryError)

class EntryBytes
{
public:
    EntryBytes() = default;
    static EntryBytes failure(EntryError error);
    static EntryBytes of(qint64 value, quint8 high, quint8 low);

    bool ok() const { return m_error == EntryError::None; }
    EntryError error() const { return m_error; }

    // The whole number the entry stands for before it was reduced to the register's 16 bits
    // (a raw converter value, a calibration trim, a count of tenths); 0 after a failure.
    qint64 value() const { return m_value; }
    quint8 high() const { return m_high; }
    quint8 low() const { return m_low; }
    quint16 word() const { return quint16(m_high << 8 | m_low); }

    // The two bytes as command text, "07 D0"; empty after a failure.
    QString hexText() const;

    friend bool operator==(const EntryBytes &, const EntryBytes &) = default;

private:
    EntryError m_error = EntryError::NotANumber;
    qint64 m_value = 0;
    quint8 m_high = 0;
    quint8 m_low = 0;
};
