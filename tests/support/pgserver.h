#pragma once
// A throw-away PostgreSQL server for tests: a cluster made with initdb in a temporary folder,
// listening only on a Unix socket in that folder (no TCP), stopped and removed at the end. As root
// the cluster belongs to the unprivileged user `nobody` (the server refuses to run as root). The
// database user is `kt22`, trusted on the socket, so no password is involved.
//
//     PgServer pg;
//     QVERIFY2(pg.start(), qPrintable(pg.error()));   // fails, never skips, without the binaries
//     ... connect to pg.url() ...
//     pg.stop();                                       // or let the destructor do it

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

class PgServer
{
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // The folder of the server programs (initdb, pg_ctl), found below /usr/lib/postgresql or on
    // PATH; empty when there is none.
    static QString binDir();

    // initdb (once) and start; false with error() when either failed. The server skips its syncs
    // to the disk (a test's throw-away data) unless `durable`.
    bool start(bool durable = false);
    // Stops the server: "fast" (sessions ended cleanly) or "immediate" (as if it died).
    bool stop(const QString &mode = QStringLiteral("fast"));
    bool isRunning() const { return m_running; }
    QString error() const { return m_error; }

    QString socketDir() const { return m_dir.path(); }
    // postgresql://kt22@<socket folder>/<database>
    QString url(const QString &database = QStringLiteral("postgres")) const;
    // Runs SQL through psql; its output (unaligned, tuples only), or nothing with error() on failure.
    std::optional<QString> sql(const QString &statement, const QString &database = QStringLiteral("postgres"));

private:
    bool run(const QString &program, const QStringList &arguments, int timeoutMs, QString *output = nullptr);

    QTemporaryDir m_dir;
    QString m_error;
    bool m_initialized = false;
    bool m_running = false;
};
