/*
 * Declares the record store engine behind RecordStoreEngine. It offers a writable open, a
 * read-only open, writing a run record, reserving a report number, finding records by filter and
 * reading the stored version. Private helpers connect, run a transaction (begin, commit,
 * rollback), set up the schema, make a trial write and insert one run row that yields its id.
 * Copying is deleted, so each instance alone holds its target, connection name and open state.
 */
#pragma once
// The record store on Qt SQL: an SQLite file or a PostgreSQL server (see recordstore.h).

#include "recordstoreengine.h"

class SqlRecordStore final : public RecordStoreEngine
{
public:
    explicit SqlRecordStore(const RecordTarget &target);
    ~SqlRecordStore() override;
    SqlRecordStore(const SqlRecordStore &) = delete;
    SqlRecordStore &operator=(const SqlRecordStore &) = delete;

    bool open(QString *error) override;
    bool openToRead(QString *error) override;
    bool isOpen() const override { return m_open; }
    bool write(RunRecord &record, QString *error) override;
    std::optional<QString> reserveReportNumber(const QDateTime &now, const QString &pcName, const QString &command,
                                               QString *error) override;
    std::optional<QList<RunRecord>> find(const RecordFilter &filter, QString *error) override;
    std::optional<int> storedVersion(QString *error) override;
    void setAfterRunRowHook(std::function<void()> hook) override { m_afterRunRow = std::move(hook); }

private:
    // Shared by open() and openToRead(); `readOnly` tells which of the two is connecting.
    bool connect(bool readOnly, QString *error);
    bool begin(QString *error);
    bool commit(QString *error);
    void rollback();
    bool setUpSchema(QString *error);
    bool trialWrite(QString *error);
    bool insertRun(const RunRecord &record, qint64 &id, QString *error);

    RecordTarget m_target;
    QString m_connection;
    bool m_open = false;
    bool m_empty = false; // opened to read, and no schema there yet
    // Set through setAfterRunRowHook, which moves the caller's function into this member.
    std::function<void()> m_afterRunRow;
};
