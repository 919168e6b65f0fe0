/*
 * Every target, whatever its kind, gets a SQL-backed record store engine.
 */
#include "sqlrecordstore.h"

std::unique_ptr<RecordStoreEngine> RecordStoreEngine::make(const RecordTarget &target)
{
    return std::make_unique<SqlRecordStore>(target);
}
