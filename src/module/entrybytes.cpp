/*
 * Builds EntryBytes and gives its text form: high 07 and low D0 give "07 D0".
 */
#include "entrybytes.h"

#include "codec/hextext.h"

EntryBytes EntryBytes::failure(EntryError error)
{
    EntryBytes result;
    // None becomes NotANumber, so a failure can never report ok().
    result.m_error = error == EntryError::None ? EntryError::NotANumber : error;
    return result;
}

EntryBytes EntryBytes::of(qint64 value, quint8 high, quint8 low)
{
    EntryBytes result;
    result.m_error = EntryError::None;
    result.m_value = value;
    result.m_high = high;
    result.m_low = low;
    return result;
}

QString EntryBytes::hexText() const
{
    if (!ok())
        return QString();
    return HexByte(int(m_high)) + QLatin1Char(' ') + HexByte(int(m_low));
}
