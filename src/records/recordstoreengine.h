#pragma once
// What a record store does, behind RecordStore (recordstore.h, which says what each call does). Its
// one implementation is SqlRecordStore (sqlrecordstore.h), on Qt SQL; make() gives it. A program that
// loads Qt SQL only when a command keeps or reads a record (kt22ctl) gives make() a definition of its
// own that loads the implementation as a module then.

#include "recordtarget.h"
#include "runrecord.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class RecordStoreEngine
{
public:
    virtual ~RecordStoreEngine() = default;

    virtual bool open(QString *error) = 0;
    virtual bool openToRead(QString *error) = 0;
    virtual bool isOpen() const = 0;
    virtual bool write(RunRecord &record, QString *error) = 0;
    virtual std::optional<QString> reserveReportNumber(const QDateTime &now, const QString &pcName, const QString &command,
                                                       QString *error) = 0;
    virtual std::optional<QList<RunRecord>> find(const RecordFilter &filter, QString *error) = 0;
    virtual std::optional<int> storedVersion(QString *error) = 0;
    virtual void setAfterRunRowHook(std::function<void()> hook) = 0;

    // The store of `target`.
    static std::unique_ptr<RecordStoreEngine> make(const RecordTarget &target);
};

// The entry point of a record store loaded at run time: a new store of `target`.
#define KT22_NEW_RECORD_STORE "kt22_newRecordStore"
extern "C" {
using Kt22NewRecordStore = RecordStoreEngine *(*)(const RecordTarget &target);
}
