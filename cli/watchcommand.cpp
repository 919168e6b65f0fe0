// watch: polls the outputs, the power-on values, the line settings or a block of registers at a fixed
// interval and prints a line each time a value changes (every value at the start). A module that
// stops answering is reported once, on a line of its own, and again when it answers; the watch goes
// on. Ctrl-C ends it between two polls with exit code 0. With --stations every station of the list is
// polled in turn, each request addressed to it, and each line names its station; a station that does
// not answer is reported as lost while the others are still watched.

#include "ctlrunner.h"
#include "ctltext.h"
#include "interruptguard.h"

#include "module/modulesettings.h"
#include "module/outputconversions.h"

#include "codec/hextext.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>


using namespace CtlText;

// One watched value: its name, its register word and how it is shown.
struct WatchItem
{
    QString name;
    quint16 word = 0;
    QString text;
    QJsonValue json;
};

// A watch: the block it reads and what is known of each station it polls.
struct WatchRun
{
    struct Watched
    {
        std::optional<QList<quint16>> last; // the words of the last good answer
        bool lost = false;
        bool answered = false;
    };

    quint16 first = 0;
    int count = 0;
    bool input = false; // input registers
    bool bus = false;   // --stations: each line names its station
    QList<int> stations;
    QList<Watched> watched;
};

namespace {

using W = Invocation::WatchTarget;
using Item = WatchItem;

// The line settings: station … parity in one read (0x001E … 0x0023).
constexpr quint16 LineFirst = ModuleSettings::StationRegister;
constexpr int LineCount = ModuleSettings::ParityRegister - ModuleSettings::StationRegister + 1;

QList<Item> lineSettingItems(quint16 first, const QList<quint16> &words)
{
    QList<Item> items;
    auto word = [&](quint16 reg) { return words.value(reg - first); };
    const auto add = [&](const QString &name, quint16 w, const QString &text, const QJsonValue &json) {
        items.append({name, w, text, json});
    };
    add(QStringLiteral("station"), word(ModuleSettings::StationRegister), QString::number(word(ModuleSettings::StationRegister)),
        word(ModuleSettings::StationRegister));
    const int baud = word(ModuleSettings::BaudRegister);
    QJsonObject b;
    insertBaud(b, baud);
    add(QStringLiteral("baudRate"), quint16(baud), baudText(baud), b.value(QStringLiteral("baudRate")));
    const int parity = word(ModuleSettings::ParityRegister);
    QJsonObject p;
    insertParity(p, parity);
    add(QStringLiteral("parity"), quint16(parity), parityText(parity), p.value(QStringLiteral("parity")));
    const int stop = word(ModuleSettings::StopBitsRegister);
    QJsonObject s;
    insertStopBits(s, stop);
    add(QStringLiteral("stopBits"), quint16(stop), stopBitsText(stop), s.value(QStringLiteral("stopBits")));
    const quint16 id = word(ModuleSettings::IdentifierRegister);
    add(QStringLiteral("identifier"), id, QString::number(id), id);
    return items;
}

QList<Item> itemsOf(const Invocation &inv, quint16 first, const QList<quint16> &words)
{
    QList<Item> items;
    switch (inv.watchTarget) {
    case W::Outputs:
    case W::PowerOn:
        for (int i = 0; i < words.size(); ++i) {
            QString text = outputValueText(words[i], inv.unit);
            if (inv.unit != OutputUnit::Raw)
                text += outputUnitName(inv.unit);
            items.append({QStringLiteral("CH%1").arg(i + 1), words[i], text, outputPhysicalValue(words[i], inv.unit)});
        }
        break;
    case W::LineSettings:
        items = lineSettingItems(first, words);
        break;
    case W::Registers:
        for (int i = 0; i < words.size(); ++i)
            items.append({HexRegister(quint16(first + i)), words[i], QString::number(words[i]), words[i]});
        break;
    }
    return items;
}

// The items of `now` whose word differs from `before`.
QList<Item> changedItems(const QList<Item> &now, const QList<Item> &before)
{
    QList<Item> changed;
    for (qsizetype i = 0; i < now.size(); ++i) {
        if (i >= before.size() || now[i].word != before[i].word)
            changed.append(now[i]);
    }
    return changed;
}

} // namespace

ExitCode CtlRunner::watch(MasterLink &master)
{
    WatchRun run;
    run.first = m_inv.reg;
    run.count = m_inv.count;
    switch (m_inv.watchTarget) {
    case W::Outputs:
        run.first = ModuleSettings::OutputRegister;
        run.count = ModuleSettings::ChannelCount;
        break;
    case W::PowerOn:
        run.first = ModuleSettings::PowerOnRegister;
        run.count = ModuleSettings::ChannelCount;
        break;
    case W::LineSettings:
        run.first = LineFirst;
        run.count = LineCount;
        break;
    case W::Registers:
        break;
    }
    run.input = m_inv.watchTarget == W::Registers && m_inv.inputRegisters;
    run.bus = !m_inv.stations.isEmpty();
    run.stations = run.bus ? m_inv.stations : QList<int>{m_session.station};
    run.watched.resize(run.stations.size());

    // Ctrl-C (and SIGTERM, SIGHUP) end the watch: the handler wakes the pause between two polls at once
    // through a pipe, so the wait needs no wake-ups of its own.
    const InterruptGuard stop(InterruptGuard::Options{.wakePipe = true});
    m_ctrlCEnds = true;
    QDeadlineTimer next(0);
    while (!stop.waitUntil(next)) {
        // A fixed rate: the next round is one interval after this one started, or at once when its
        // transactions took longer.
        next = QDeadlineTimer(m_inv.intervalMs);
        for (qsizetype index = 0; index < run.stations.size() && !interrupted(); ++index) {
            if (const auto end = pollWatched(master, run, index))
                return *end;
        }
    }
    return ExitCode::Success;
}

std::optional<ExitCode> CtlRunner::pollWatched(MasterLink &master, WatchRun &run, qsizetype index)
{
    WatchRun::Watched &w = run.watched[index];
    m_session.station = run.stations[index];
    const ModbusRequest request = run.input ? ModbusRequest::readInput(station(), run.first, quint16(run.count))
                                            : ModbusRequest::readHolding(station(), run.first, quint16(run.count));
    TransactionResult r = master.transact(request);
    if (interrupted())
        return std::nullopt;
    // A station's first answer, and its first after it was lost, is shown only once its whole
    // reply window passed with no second answer.
    if (r.ok() && (!w.last || w.lost)) {
        const TransactionResult quiet = master.confirmQuiet();
        if (!quiet.ok())
            r = quiet;
    }
    if (r.outcome == TransactionResult::PortFailed)
        return reportTransactionFailure(r, QStringLiteral("the watch read of %1").arg(HexRegister(run.first)));
    if (!r.ok()) {
        // A register that does not exist is refused the same way at every poll: an error of
        // the command, not of the module, when it comes before any answer.
        if (r.outcome == TransactionResult::Exception && !w.answered)
            return reportTransactionFailure(r, QStringLiteral("the read of %1").arg(HexRegister(run.first)));
        if (!w.lost) {
            watchEvent(run, QStringLiteral("lost"), {}, watchProblem(r));
            w.lost = true;
        }
        master.forgetProof(station());
        return std::nullopt;
    }
    const QList<quint16> &words = r.check.registers;
    const QList<Item> items = itemsOf(m_inv, run.first, words);
    if (!w.last) {
        watchEvent(run, QStringLiteral("start"), items, QString());
    } else if (w.lost) {
        watchEvent(run, QStringLiteral("back"), items, QString());
    } else if (const QList<Item> changed = changedItems(items, itemsOf(m_inv, run.first, *w.last)); !changed.isEmpty()) {
        watchEvent(run, QStringLiteral("change"), changed, QString());
    }
    w.last = words;
    w.lost = false;
    w.answered = true;
    return std::nullopt;
}

QString CtlRunner::watchProblem(const TransactionResult &r) const
{
    const QString tries = r.attempts == 1 ? QStringLiteral("1 try") : QStringLiteral("%1 tries").arg(r.attempts);
    if (r.outcome == TransactionResult::NoReply)
        return QStringLiteral("no reply from %1 on %2 at %3 (%4, %5 ms each)")
            .arg(stationDescription(), portDescription(), lineDescription(), tries)
            .arg(m_inv.timeoutMs);
    if (r.outcome == TransactionResult::Exception)
        return QStringLiteral("%1 refused the read: exception %2 (%3)")
            .arg(stationDescription(), HexByte(r.check.exceptionCode), modbusExceptionName(r.check.exceptionCode));
    return QStringLiteral("bad reply from %1 on %2: %3 (%4)").arg(stationDescription(), portDescription(), r.problem, tries);
}

void CtlRunner::watchEvent(const WatchRun &run, const QString &event, const QList<WatchItem> &items, const QString &problem)
{
    if (m_inv.json) {
        QJsonObject json{{QStringLiteral("ok"), problem.isEmpty()},
                         {QStringLiteral("command"), m_inv.commandName},
                         {QStringLiteral("station"), m_session.station},
                         {QStringLiteral("event"), event},
                         {QStringLiteral("time"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
        if (problem.isEmpty()) {
            QJsonObject values;
            for (const Item &item : items)
                values.insert(item.name, item.json);
            json.insert(QStringLiteral("values"), values);
            if (m_inv.watchTarget == W::Outputs || m_inv.watchTarget == W::PowerOn)
                json.insert(QStringLiteral("unit"), outputUnitName(m_inv.unit));
        } else {
            json.insert(QStringLiteral("error"), escapeControls(problem));
        }
        m_out << QJsonDocument(json).toJson(QJsonDocument::Compact) << '\n';
    } else {
        QStringList parts;
        for (const Item &item : items)
            parts.append(item.name + QLatin1Char('=') + item.text);
        QString line = parts.join(QLatin1Char(' '));
        if (event == QLatin1String("back"))
            line = QStringLiteral("answering again: ") + line;
        if (!problem.isEmpty())
            line = escapeControls(problem) + QStringLiteral("; still watching"); // names the station
        else if (run.bus)
            line = QStringLiteral("station %1: ").arg(m_session.station) + line;
        m_out << m_timestamp() << ' ' << line << '\n';
    }
    m_out.flush();
}
