// The record store as a module that a program loads when a command first keeps or reads a record.
#include "sqlrecordstore.h"

extern "C" Q_DECL_EXPORT RecordStoreEngine *kt22_newRecordStore(const RecordTarget &target)
{
    return new SqlRecordStore(target);
}
