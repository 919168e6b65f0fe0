// kt22ctl loads Qt SQL only for a command that keeps or reads a record: the record store is a module
// (see moduleloader.h), loaded when the command makes its store, so that the other commands (a read,
// a port scan) start without it.

#include "moduleloader.h"
#include "records/recordstoreengine.h"

namespace {

// Stands in for the store when its module cannot be loaded: nothing opens, and every call fails
// with the reason, so that the command reports a store it cannot use (before anything is sent).
class MissingRecordStore : public RecordStoreEngine
{
public:
    explicit MissingRecordStore(QString why) : m_why(std::move(why)) {}

    bool open(QString *error) override { return fail(error); }
    bool openToRead(QString *error) override { return fail(error); }
    bool isOpen() const override { return false; }
    bool write(RunRecord &, QString *error) override { return fail(error); }
    std::optional<QString> reserveReportNumber(const QDateTime &, const QString &, const QString &, QString *error) override
    {
        fail(error);
        return std::nullopt;
    }
    std::optional<QList<RunRecord>> find(const RecordFilter &, QString *error) override
    {
        fail(error);
        return std::nullopt;
    }
    std::optional<int> storedVersion(QString *error) override
    {
        fail(error);
        return std::nullopt;
    }
    void setAfterRunRowHook(std::function<void()>) override {}

private:
    bool fail(QString *error) const
    {
        *error = m_why;
        return false;
    }

    QString m_why;
};

} // namespace

std::unique_ptr<RecordStoreEngine> RecordStoreEngine::make(const RecordTarget &target)
{
    QString why;
    const auto newStore = reinterpret_cast<Kt22NewRecordStore>(
        ModuleLoader::resolve(KT22_RECORDS_MODULE, KT22_NEW_RECORD_STORE, QStringLiteral("record store"), &why));
    if (newStore)
        return std::unique_ptr<RecordStoreEngine>(newStore(target));
    return std::make_unique<MissingRecordStore>(QStringLiteral("the record store could not be loaded (%1)").arg(why));
}
