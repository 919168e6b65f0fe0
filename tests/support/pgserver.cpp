/*
 * Runs a throw-away PostgreSQL cluster for tests by calling initdb, pg_ctl and psql from the
 * newest installed server folder. Every program goes through run(), which, when the test runs as
 * root, wraps the command in runuser so it executes as ServerUser, runs in the temporary folder,
 * and records any failure in m_error. start() must succeed before sql() or stop() can reach a
 * server. It initializes the cluster only once and sets m_running only after pg_ctl has waited for
 * the server.
 */
#include "pgserver.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <pwd.h>
#include <unistd.h>

namespace {

// The user the cluster runs as when the test runs as root.
const char ServerUser[] = "nobody";

} // namespace

PgServer::PgServer() = default;

PgServer::~PgServer()
{
    // Immediate mode, so teardown does not wait for sessions a test left open.
    if (m_running)
        stop(QStringLiteral("immediate"));
}

QString PgServer::binDir()
{
    QDir versions(QStringLiteral("/usr/lib/postgresql"));
    QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCollator collator;
    collator.setNumericMode(true);
    // Numeric collation sorted descending: {"9.6", "12", "16"} becomes 16, 12, 9.6, whereas a
    // plain string comparison would put 9.6 first.
    std::sort(found.begin(), found.end(), [&](const QString &a, const QString &b) { return collator.compare(a, b) > 0; });
    for (const QString &v : found) {
        const QString bin = versions.filePath(v + QStringLiteral("/bin"));
        // A version folder counts only when it has both programs; otherwise the next older one is
        // tried.
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    // An empty result is what start() checks to report missing binaries.
    return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
}

bool PgServer::run(const QString &program, const QStringList &arguments, int timeoutMs, QString *output)
{
    QProcess p;
    QString prog = program;
    QStringList args = arguments;
    // As root, "initdb -D x" becomes "runuser -u nobody -- initdb -D x".
    if (::geteuid() == 0) {
        args.prepend(program);
        args.prepend(QStringLiteral("--"));
        args.prepend(QLatin1String(ServerUser));
        args.prepend(QStringLiteral("-u"));
        prog = QStringLiteral("runuser");
    }
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setWorkingDirectory(m_dir.path());
    p.start(prog, args);
    // The start wait is a fixed 10 s, separate from timeoutMs.
    if (!p.waitForStarted(10000)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(prog, p.errorString());
        return false;
    }
    // Closing stdin gives a child that reads input an end of file instead of a hang until the
    // time-out.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // A short wait after kill() so the killed child is reaped before the QProcess ends.
        p.waitForFinished(2000);
        m_error = QStringLiteral("%1 did not finish within %2 ms").arg(program).arg(timeoutMs);
        return false;
    }
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    // The caller gets stdout even when the program failed.
    if (output)
        *output = out;
    // A crash and a nonzero exit code both count as failure.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("%1 %2 failed (exit %3): %4 %5")
                      .arg(program, arguments.join(QLatin1Char(' ')))
                      .arg(p.exitCode())
                      .arg(out, QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    return true;
}

bool PgServer::start(bool durable)
{
    const QString bin = binDir();
    if (bin.isEmpty()) {
        m_error = QStringLiteral("no PostgreSQL server programs (initdb, pg_ctl) below /usr/lib/postgresql or on PATH; "
                                 "install the package postgresql");
        return false;
    }
    if (!m_dir.isValid()) {
        m_error = m_dir.errorString();
        return false;
    }
    if (::geteuid() == 0) {
        const passwd *pw = ::getpwnam(ServerUser);
        if (!pw) {
            m_error = QStringLiteral("no user %1 to run the server as").arg(QLatin1String(ServerUser));
            return false;
        }
        // The temporary folder goes to the server user so that initdb, run through runuser, can
        // create the data folder inside it.
        if (::chown(QFile::encodeName(m_dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0) {
            m_error = QStringLiteral("cannot hand %1 to %2").arg(m_dir.path(), QLatin1String(ServerUser));
            return false;
        }
    }
    const QString data = m_dir.filePath(QStringLiteral("data"));
    // A restart after stop() reuses the existing cluster.
    if (!m_initialized) {
        if (!run(bin + QStringLiteral("/initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("kt22"), QStringLiteral("-A"), QStringLiteral("trust"),
                  QStringLiteral("--no-sync"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C")},
                 120000))
            return false;
        m_initialized = true;
    }
    // No TCP at all; the socket in the test's own folder.
    const QString options = QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' -c fsync=%2")
                                .arg(m_dir.path(), durable ? QStringLiteral("on") : QStringLiteral("off"));
    // With -w, pg_ctl waits up to 60 s until the server accepts connections, and the outer 90 s
    // limit stays above that.
    if (!run(bin + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), data, QStringLiteral("-l"), m_dir.filePath(QStringLiteral("server.log")), QStringLiteral("-o"), options,
              QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
             90000))
        return false;
    m_running = true;
    return true;
}

bool PgServer::stop(const QString &mode)
{
    if (!m_running)
        return true;
    const bool ok = run(binDir() + QStringLiteral("/pg_ctl"),
                        {QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")), QStringLiteral("-m"), mode, QStringLiteral("-w"),
                         QStringLiteral("stop")},
                        60000);
    // After a failed stop the server still counts as running, so the destructor tries again in
    // immediate mode.
    m_running = !ok;
    return ok;
}

QString PgServer::url(const QString &database) const
{
    return QStringLiteral("postgresql://kt22@%1/%2").arg(QString::fromLatin1(QUrl::toPercentEncoding(m_dir.path())), database);
}

std::optional<QString> PgServer::sql(const QString &statement, const QString &database)
{
    QString out;
    // -X skips the startup file, and ON_ERROR_STOP=1 turns an SQL error into a nonzero exit, so
    // run() reports it.
    if (!run(binDir() + QStringLiteral("/psql"),
             {QStringLiteral("-h"), m_dir.path(), QStringLiteral("-U"), QStringLiteral("kt22"), QStringLiteral("-d"), database,
              QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("-v"),
              QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"), statement},
             60000, &out))
        return std::nullopt;
    // trimmed() removes the trailing newline, so a single value compares directly.
    return out.trimmed();
}
