/*
 * Hands every call on to the engine that RecordStoreEngine::make gives for the target; the engine
 * is made once in the constructor and owned for the store's whole life. The store keeps only a
 * copy of the target, for target(). Results, error texts and the test hook pass through unchanged,
 * so what each call does is what the engine does. make is given the parameter rather than
 * m_target, so the order of the two initialisers does not matter.
 */
#include "recordstore.h"

#include "recordstoreengine.h"

RecordStore::RecordStore(const RecordTarget &target) : m_target(target), m_engine(RecordStoreEngine::make(target)) {}

RecordStore::~RecordStore() = default;

bool RecordStore::open(QString *error)
{
    return m_engine->open(error);
}

bool RecordStore::openToRead(QString *error)
{
    return m_engine->openToRead(error);
}

bool RecordStore::isOpen() const
{
    return m_engine->isOpen();
}

bool RecordStore::write(RunRecord &record, QString *error)
{
    return m_engine->write(record, error);
}

std::optional<QString> RecordStore::reserveReportNumber(const QDateTime &now, const QString &pcName, const QString &command,
                                                       QString *error)
{
    return m_engine->reserveReportNumber(now, pcName, command, error);
}

std::optional<QList<RunRecord>> RecordStore::find(const RecordFilter &filter, QString *error)
{
    return m_engine->find(filter, error);
}

std::optional<int> RecordStore::storedVersion(QString *error)
{
    return m_engine->storedVersion(error);
}

void RecordStore::setAfterRunRowHook(std::function<void()> hook)
{
    m_engine->setAfterRunRowHook(std::move(hook));
}
