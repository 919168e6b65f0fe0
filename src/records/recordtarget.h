#pragma once
// Where the records go: nowhere ("none"), an SQLite file (by default <data>/kt22/records.sqlite,
// data = $XDG_DATA_HOME, by default ~/.local/share), or a PostgreSQL server named by a URL
//
//   postgresql://[USER@][HOST][:PORT][/DATABASE][?PARAM=VALUE&...]
//
// HOST may be the folder of the server's Unix socket, written with %2F for each slash. A password
// is never taken from the URL: it would stand in the command line, the shell's history or the
// settings file. libpq finds it in its password file (~/.pgpass or PGPASSFILE) or in a service of
// its service file (PGSERVICE, ?service=NAME).

#include <QString>
#include <QStringList>
#include <optional>

struct RecordTargetParsed;

struct RecordTarget
{
    enum class Kind { None, Sqlite, PostgreSql };

    Kind kind = Kind::Sqlite;
    QString sqlitePath;
    // PostgreSQL: what Qt's QPSQL driver takes.
    QString host;
    int port = -1;
    QString database;
    QString user;
    // libpq's other key=value options, separated by ';' as QPSQL takes them.
    QString connectOptions;

    // The store as messages name it (never with a password).
    QString description() const;

    // The SQLite file used when nothing else is named.
    static QString defaultSqlitePath();

    using Parsed = struct RecordTargetParsed;
    // `text`: "none", "postgresql://…" (or "postgres://…"), "sqlite:PATH" or a file path; empty
    // gives the default file. `source` names where the text came from ("--records", "the setting
    // Records") in a refusal.
    static Parsed parse(const QString &text, const QString &source);
};

struct RecordTargetParsed
{
    std::optional<RecordTarget> target;
    QString error;
    QString hint;
};
