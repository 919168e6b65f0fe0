#pragma once
// The store of run records: one schema, the same in SQLite and PostgreSQL, made and brought up to
// date by the tool itself (the table kt22_schema holds its version; a store of a newer version
// than this tool knows is refused, never written to). Each record is written in one transaction,
// its run and every point together or nothing of it.
//
// SQLite: write-ahead log, full sync at each commit, and a busy time-out, so that several
// processes (two kt22ctl runs on two ports) may write at once.
//
// The store's work is done by its engine (recordstoreengine.h), on Qt SQL: a program links Qt SQL
// only through it, so that one that makes its engine otherwise (kt22ctl loads it when a command first
// needs a store) starts without it.

#include "recordtarget.h"
#include "runrecord.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class RecordStoreEngine;

class RecordStore
{
public:
    static constexpr int SchemaVersion = 3;
    static constexpr int BusyTimeoutMs = 15000;

    explicit RecordStore(const RecordTarget &target);
    ~RecordStore();
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;

    const RecordTarget &target() const { return m_target; }

    // Connects, makes or updates the schema, and proves that a record may be written (a trial row,
    // rolled back). False with the reason otherwise.
    bool open(QString *error);
    // Connects to read only: nothing is made or changed. A store without records yet is empty.
    bool openToRead(QString *error);
    bool isOpen() const;

    // Writes `record` (its id is set) in one transaction. False with the reason: then nothing of it
    // is stored.
    bool write(RunRecord &record, QString *error);

    // Hands out the next report number of the year of `now` ("KT22-2026-000123") in a
    // transaction of its own; a number handed out is never handed out again, whatever becomes of
    // the run that asked for it.
    std::optional<QString> reserveReportNumber(const QDateTime &now, const QString &pcName, const QString &command, QString *error);
    static QString reportNumberText(int year, qint64 seq)
    {
        return QStringLiteral("KT22-%1-%2").arg(year, 4, 10, QLatin1Char('0')).arg(seq, 6, 10, QLatin1Char('0'));
    }

    // The records that match, oldest first, with their points.
    std::optional<QList<RunRecord>> find(const RecordFilter &filter, QString *error);

    // The schema version the store holds (0 when it holds none).
    std::optional<int> storedVersion(QString *error);

    // For tests: called inside the write's transaction after the run's row, before its points.
    void setAfterRunRowHook(std::function<void()> hook);

private:
    RecordTarget m_target;
    std::unique_ptr<RecordStoreEngine> m_engine;
};
