// save, diff and apply --stations LIST: the command on each station of a bus in turn, every request
// addressed to that station (never station 0: on a bus every module would take a write to it), each
// station verified as the command verifies one module. Each station's own output comes under a
// heading; a table with one row per station closes the run. A station that cannot be read, differs
// or fails does not stop the others; only a port that goes away does.

#include "ctlrunner.h"
#include "ctltext.h"
#include "interruptguard.h"

#include "module/modulesettings.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include <algorithm>

using namespace CtlText;

namespace {

using A = Invocation::Action;

using ModuleSettings::LineBlockCount;
using ModuleSettings::LineBlockFirst;

} // namespace

// One run of a command on the stations of a bus: the folder or file it was given, the line settings
// every station is asked at, and a row per station done.
struct CtlRunner::BusRun
{
    struct Row
    {
        int station = 0;
        std::optional<int> identifier;
        QString result;
        QStringList fields; // that differ or failed; or what went wrong
        bool ok = false;
    };

    QString folder;
    SerialPortLink::Line given;
    QList<Row> rows;
    // The port went away: the stations after it are not reached.
    bool lost = false;
    int notWritten = 0; // profiles that could not be written whole
};

ExitCode CtlRunner::busCommand(MasterLink &master)
{
    BusRun run;
    run.folder = m_session.profilePath;
    if (m_inv.action == A::Save) {
        if (const ExitCode code = makeProfileFolder(run.folder); code != ExitCode::Success)
            return code;
    }

    run.given = m_session.line;
    for (int s : std::as_const(m_inv.stations)) {
        if (interrupted())
            break;
        if (!startStation(run, s)) {
            run.lost = true;
            break;
        }
        const ExitCode code = runOnStation(master, run, s);
        run.notWritten += code == ExitCode::NotWritten ? 1 : 0;
        if (code == ExitCode::PortNotOpened) {
            run.lost = true;
            break;
        }
    }
    m_session.profilePath = run.folder;
    printBusTable(run);
    return busVerdict(run);
}

ExitCode CtlRunner::makeProfileFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return fail(ExitCode::Usage, QStringLiteral("'save --stations' writes one profile per module into a folder; %1 is not one").arg(folder),
                    QStringLiteral("give a folder, like profiles/"));
    if (!QDir().mkpath(folder))
        return fail(ExitCode::Usage, QStringLiteral("cannot make the folder %1").arg(folder),
                    QStringLiteral("choose a folder you may write to"));
    return ExitCode::Success;
}

bool CtlRunner::startStation(BusRun &run, int station)
{
    m_session.station = station;
    m_session.profilePath = run.folder;
    // A restart of the module before may have moved the port to that module's new settings.
    if (m_session.line != run.given && m_session.link && !m_session.link->isNetwork()) {
        if (const auto e = m_session.link->setLine(run.given); e != SerialPortLink::OpenError::None) {
            fail(ExitCode::PortNotOpened, QStringLiteral("cannot set %1 back to %2: %3").arg(portDescription()).arg(run.given.baud).arg(SerialPortLink::describe(e)),
                 QStringLiteral("check the adapter"));
            return false;
        }
    }
    m_session.line = run.given;
    m_failedFields.clear();
    m_differingFields.clear();
    m_lastError.clear();
    if (!m_inv.json) {
        m_out << (run.rows.isEmpty() ? "" : "\n") << "== station " << station << '\n';
        m_out.flush();
    }
    return true;
}

ExitCode CtlRunner::runOnStation(MasterLink &master, BusRun &run, int station)
{
    BusRun::Row row;
    row.station = station;
    // Who answers there, and only one: an addressed read of the line settings and identifier.
    ExitCode code = ExitCode::Success;
    const auto words = read(master, LineBlockFirst, LineBlockCount, QStringLiteral("the read of the line settings"), code);
    if (words) {
        row.identifier = int(words->value(ModuleSettings::IdentifierRegister - LineBlockFirst));
        switch (m_inv.action) {
        case A::Save:
            m_session.profilePath = QDir(run.folder).filePath(QStringLiteral("station-%1-%2.json").arg(station, 3, 10, QLatin1Char('0')).arg(*row.identifier));
            code = saveProfile(master);
            break;
        case A::Diff:
            code = diffProfile(master);
            break;
        default:
            beginRecord();
            code = recordRun(applyProfile(master));
            break;
        }
    }
    row.ok = code == ExitCode::Success;
    if (row.ok) {
        row.result = m_inv.action == A::Save ? QStringLiteral("saved") : m_inv.action == A::Diff ? QStringLiteral("equal") : QStringLiteral("applied");
        if (m_inv.action == A::Save)
            row.fields.append(m_session.profilePath);
    } else if (code == ExitCode::Differs && m_inv.action == A::Diff) {
        row.result = QStringLiteral("differs");
        row.fields = m_differingFields;
    } else {
        row.result = code == ExitCode::NoReply ? QStringLiteral("no reply") : QStringLiteral("FAIL");
        row.fields = !m_failedFields.isEmpty() ? m_failedFields : QStringList{m_lastError};
    }
    run.rows.append(row);
    return code;
}

void CtlRunner::printBusTable(const BusRun &run)
{
    if (!m_inv.json) {
        m_out << '\n'
              << QStringLiteral("%1  %2  %3  %4").arg(QStringLiteral("station"), -7).arg(QStringLiteral("identifier"), -10)
                     .arg(QStringLiteral("result"), -8).arg(QStringLiteral("fields"))
              << '\n';
    }
    for (const BusRun::Row &row : run.rows) {
        if (m_inv.json) {
            QJsonObject json{{QStringLiteral("ok"), row.ok},
                             {QStringLiteral("command"), m_inv.commandName},
                             {QStringLiteral("bus"), true},
                             {QStringLiteral("station"), row.station},
                             {QStringLiteral("result"), row.result},
                             {QStringLiteral("fields"), QJsonArray::fromStringList(row.fields)}};
            if (row.identifier)
                json.insert(QStringLiteral("identifier"), *row.identifier);
            m_out << QJsonDocument(json).toJson(QJsonDocument::Compact) << '\n';
            continue;
        }
        m_out << escapeControls(QStringLiteral("%1  %2  %3  %4")
                                    .arg(row.station, -7)
                                    .arg(row.identifier ? QString::number(*row.identifier) : QStringLiteral("-"), -10)
                                    .arg(row.result, -8)
                                    .arg(row.fields.join(QStringLiteral(", "))))
                     .trimmed()
              << '\n';
    }
    m_out.flush();
}

ExitCode CtlRunner::busVerdict(const BusRun &run)
{
    const int done = int(run.rows.size());
    const int notReached = int(m_inv.stations.size()) - done;
    const int bad = int(std::count_if(run.rows.begin(), run.rows.end(), [](const BusRun::Row &row) { return !row.ok; }));
    if (run.lost)
        return ExitCode::PortNotOpened;
    if (interrupted()) {
        errorLine(QStringLiteral("interrupted: %1 station(s) done, %2 not reached").arg(done).arg(notReached));
        return ExitCode::Interrupted;
    }
    // A file that is not on disk is what the exit code says first: the run's other failures are in
    // the table.
    if (run.notWritten > 0) {
        errorLine(QStringLiteral("%1 of %2 profile(s) not written").arg(run.notWritten).arg(done));
        return ExitCode::NotWritten;
    }
    if (bad > 0) {
        errorLine(QStringLiteral("%1 of %2 station(s) %3").arg(bad).arg(done)
                      .arg(m_inv.action == A::Diff ? QStringLiteral("differ or failed") : QStringLiteral("failed")));
        return ExitCode::Differs;
    }
    return ExitCode::Success;
}
