#include "recordtarget.h"

#include <algorithm>

#include <QDir>
#include <QStandardPaths>
#include <QUrl>

namespace {

// libpq's parameters that a URL may carry besides host, port, dbname and user.
const QStringList PassedParameters = {
    QStringLiteral("service"),        QStringLiteral("passfile"),      QStringLiteral("sslmode"),
    QStringLiteral("sslrootcert"),    QStringLiteral("sslcert"),       QStringLiteral("sslkey"),
    QStringLiteral("connect_timeout"), QStringLiteral("application_name"), QStringLiteral("target_session_attrs"),
    QStringLiteral("gssencmode"),     QStringLiteral("requiressl"),    QStringLiteral("keepalives_idle"),
    QStringLiteral("keepalives_interval"), QStringLiteral("keepalives_count"), QStringLiteral("tcp_user_timeout"),
};

// A server that stops answering once connected (a cable pulled, a host gone) is given up after
// about this long instead of holding the run, its port and its outputs for ever: TCP keepalives
// and a bound on unacknowledged data, each unless the URL gives its own.
const QList<QPair<QString, int>> DefaultLiveness = {
    {QStringLiteral("keepalives_idle"), 5},
    {QStringLiteral("keepalives_interval"), 2},
    {QStringLiteral("keepalives_count"), 3},
    {QStringLiteral("tcp_user_timeout"), 15000},
};

constexpr int DefaultConnectTimeoutS = 10;

const QString PasswordHint = QStringLiteral(
    "keep the password in libpq's password file (~/.pgpass, or the file that PGPASSFILE names, mode 0600) or in "
    "a service of its service file (PGSERVICE or ?service=NAME), never in the URL");

QString decoded(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// A value that goes into QPSQL's option string as it stands: no separators, quotes or spaces.
bool plainValue(const QString &value)
{
    for (const QChar c : value) {
        if (c.isSpace() || c == QLatin1Char(';') || c == QLatin1Char('\'') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            return false;
    }
    return !value.isEmpty();
}

RecordTarget::Parsed refused(const QString &error, const QString &hint)
{
    RecordTarget::Parsed p;
    p.error = error;
    p.hint = hint;
    return p;
}

const QString UrlHint = QStringLiteral("give postgresql://USER@HOST:PORT/DATABASE (HOST may be a socket folder written with %2F)");

// The URL's user, host and database into `t`, its port as written into `portText` and its query (after
// '?') into `query`. A refusal, or nothing.
std::optional<RecordTarget::Parsed> readAuthority(const QString &text, const QString &source, RecordTarget &t, QString &query,
                                                  QString &portText)
{
    QString rest = text.mid(text.indexOf(QLatin1String("://")) + 3);
    if (const qsizetype q = rest.indexOf(QLatin1Char('?')); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    QString authority = rest;
    if (const qsizetype slash = rest.indexOf(QLatin1Char('/')); slash >= 0) {
        authority = rest.left(slash);
        t.database = decoded(rest.mid(slash + 1));
    }
    if (const qsizetype at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        const QString userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        if (userInfo.contains(QLatin1Char(':')))
            return refused(QStringLiteral("%1 carries a password; it is not used from there").arg(source), PasswordHint);
        t.user = decoded(userInfo);
    }
    QString hostPart = authority;
    if (hostPart.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostPart.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refused(QStringLiteral("%1: the host '%2' has no closing ]").arg(source, hostPart), UrlHint);
        portText = hostPart.mid(close + 1).startsWith(QLatin1Char(':')) ? hostPart.mid(close + 2) : QString();
        hostPart = hostPart.mid(1, close - 1);
    } else if (const qsizetype colon = hostPart.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        portText = hostPart.mid(colon + 1);
        hostPart = hostPart.left(colon);
    }
    t.host = decoded(hostPart);
    return std::nullopt;
}

// The query's parameters: host, port, dbname and user stand for the URL's own; the other parameters
// libpq takes go to `options` as key=value. A refusal, or nothing.
std::optional<RecordTarget::Parsed> readQuery(const QString &query, const QString &source, RecordTarget &t, QString &portText,
                                              QStringList &options)
{
    for (const QString &pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString key = decoded(eq < 0 ? pair : pair.left(eq)).toLower();
        const QString value = eq < 0 ? QString() : decoded(pair.mid(eq + 1));
        if (key == QLatin1String("password"))
            return refused(QStringLiteral("%1 carries a password; it is not used from there").arg(source), PasswordHint);
        if (key == QLatin1String("host"))
            t.host = value;
        else if (key == QLatin1String("port"))
            portText = value;
        else if (key == QLatin1String("dbname"))
            t.database = value;
        else if (key == QLatin1String("user"))
            t.user = value;
        else if (PassedParameters.contains(key)) {
            if (!plainValue(value))
                return refused(QStringLiteral("%1: the value of %2 is empty or holds a space, a quote, a backslash or ';'").arg(source, key),
                               UrlHint);
            options.append(key + QLatin1Char('=') + value);
        } else {
            return refused(QStringLiteral("%1: unknown parameter '%2'").arg(source, key),
                           QStringLiteral("the URL may carry %1").arg(QStringList(PassedParameters).join(QStringLiteral(", "))));
        }
    }
    return std::nullopt;
}

// The port, and no control character in the host, the database or the user. A refusal, or nothing.
std::optional<RecordTarget::Parsed> checkPortAndNames(const QString &portText, const QString &source, RecordTarget &t)
{
    if (!portText.isEmpty()) {
        bool ok = false;
        const int port = portText.toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return refused(QStringLiteral("%1: '%2' is not a TCP port").arg(source, portText), UrlHint);
        t.port = port;
    }
    for (const QString *field : {&t.host, &t.database, &t.user}) {
        for (const QChar c : *field) {
            if (c.unicode() < 0x20)
                return refused(QStringLiteral("%1 holds a control character").arg(source), UrlHint);
        }
    }
    return std::nullopt;
}

// The options the URL gave, then the connect time-out and the liveness settings it did not give, as
// QPSQL takes them.
QString connectOptions(QStringList options)
{
    const auto given = [&](const QString &prefix) {
        return std::any_of(options.cbegin(), options.cend(), [&](const QString &o) { return o.startsWith(prefix); });
    };
    // A server that does not answer must not hold the run for ever.
    if (!given(QStringLiteral("connect_timeout=")))
        options.append(QStringLiteral("connect_timeout=%1").arg(DefaultConnectTimeoutS));
    for (const auto &[key, value] : DefaultLiveness) {
        const QString prefix = key + QLatin1Char('=');
        if (!given(prefix))
            options.append(prefix + QString::number(value));
    }
    return options.join(QLatin1Char(';'));
}

RecordTarget::Parsed parsePostgres(const QString &text, const QString &source)
{
    RecordTarget t;
    t.kind = RecordTarget::Kind::PostgreSql;
    QString query;
    QString portText;
    if (auto refusal = readAuthority(text, source, t, query, portText))
        return *refusal;
    QStringList options;
    if (auto refusal = readQuery(query, source, t, portText, options))
        return *refusal;
    if (auto refusal = checkPortAndNames(portText, source, t))
        return *refusal;
    t.connectOptions = connectOptions(options);
    RecordTarget::Parsed p;
    p.target = t;
    return p;
}

} // namespace

QString RecordTarget::defaultSqlitePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("kt22/records.sqlite"));
}

QString RecordTarget::description() const
{
    switch (kind) {
    case Kind::None:
        return QStringLiteral("none");
    case Kind::Sqlite:
        return sqlitePath;
    case Kind::PostgreSql: {
        QString text = QStringLiteral("postgresql://");
        if (!user.isEmpty())
            text += user + QLatin1Char('@');
        text += host.contains(QLatin1Char('/')) ? QString::fromLatin1(QUrl::toPercentEncoding(host)) : host;
        if (port > 0)
            text += QLatin1Char(':') + QString::number(port);
        if (!database.isEmpty())
            text += QLatin1Char('/') + database;
        return text;
    }
    }
    return QString();
}

RecordTarget::Parsed RecordTarget::parse(const QString &text, const QString &source)
{
    const QString trimmed = text.trimmed();
    RecordTarget t;
    if (trimmed.isEmpty()) {
        t.sqlitePath = defaultSqlitePath();
    } else if (trimmed.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) {
        t.kind = Kind::None;
    } else if (trimmed.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
               || trimmed.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive)) {
        return parsePostgres(trimmed, source);
    } else if (trimmed.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        t.sqlitePath = trimmed.mid(7);
        if (t.sqlitePath.isEmpty())
            return refused(QStringLiteral("%1 'sqlite:' names no file").arg(source), QStringLiteral("give sqlite:PATH"));
    } else if (trimmed.contains(QLatin1String("://"))) {
        return refused(QStringLiteral("%1 '%2' is neither a file, none nor a postgresql:// URL").arg(source, trimmed.section(QLatin1String("://"), 0, 0)),
                       QStringLiteral("give a file path, postgresql://USER@HOST/DATABASE or none"));
    } else {
        t.sqlitePath = trimmed;
    }
    Parsed p;
    p.target = t;
    return p;
}
