// kt22ctl scan --stations: what is on one bus. Each listed station is asked, addressed, for its line
// settings and identifier (one read of six registers), at the PC-side settings given or at each of
// --rates.
//
// An absent station costs one short time-out (--probe-timeout, on top of the reply's own line
// time), and nothing else: the master does not wait for the line to fall silent after a probe that
// met silence. A module that answers later than that lands in the window of a later probe, where its
// reply is not the awaited one; its first byte names its station. The probe that met it, and the
// station named, are asked again with the normal time-out and retries, as is any station that gave a
// bad reply. After the last probe the line is listened to for the normal time-out, for the late
// answer of the last stations.
//
// A line that carries noise (bytes that are no reply keep coming, so the line never falls silent)
// is named once, and from then on each station is asked once, for its probe window only: the bytes
// of the window are searched for a whole reply, since noise may come before or after it. Waiting
// for silence, or asking again with the normal time-out, would cost seconds per absent station.
//
// Two modules at one address answer one request twice (one reply after the other, caught in the
// collision window, or a reply that comes when another station is asked) or at once (the replies
// garble each other: a bad reply again when asked with the normal time-out). Such a station is
// reported as such, never as one module.

#include "ctlrunner.h"
#include "ctltext.h"
#include "interruptguard.h"
#include "statusline.h"
#include "serialportlink.h"
#include "stationlist.h"

#include "module/modulesettings.h"

#include "codec/hextext.h"

#include <QJsonDocument>
#include <QMap>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <functional>

using namespace CtlText;

namespace {

using ModuleSettings::LineBlockCount;
using ModuleSettings::LineBlockFirst;

QString stopText(int code)
{
    const QString name = RegisterMap::stopBitsName(code);
    return name.isEmpty() ? QStringLiteral("?%1").arg(code) : name;
}

QString parityWord(int code)
{
    const QString name = RegisterMap::parityName(code);
    return name.isEmpty() ? QStringLiteral("?%1").arg(code) : name;
}

QString baudWord(int code)
{
    const int rate = ModuleSettings::baudRateForCode(code);
    return rate > 0 ? QString::number(rate) : QStringLiteral("?%1").arg(code);
}

ModbusRequest lineBlockRead(int station)
{
    return ModbusRequest::readHolding(quint8(station), LineBlockFirst, LineBlockCount);
}

// The whole replies to a line-block read found anywhere in `bytes`, in order: noise may come before,
// between and after them.
QList<ReplyCheck> repliesIn(const QByteArray &bytes)
{
    QList<ReplyCheck> replies;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const int station = quint8(bytes.at(i));
        if (station >= 1 && station <= 247) {
            const ReplyCheck check = lineBlockRead(station).checkReply(bytes.mid(i));
            if (check.status == ReplyCheck::Complete || check.status == ReplyCheck::Exception) {
                replies.append(check);
                i += check.needed;
                continue;
            }
        }
        ++i;
    }
    return replies;
}

} // namespace

// One pass over the stations at one rate, and then its rows.
class StationScan
{
public:
    // What the whole scan has met so far, over every rate.
    struct Tally
    {
        int total = 0; // probes to make in all
        int asked = 0;
        int found = 0;
        int troubled = 0; // stations that gave no one clear answer
        int listed = 0;
        bool headerDone = false;
        bool portLost = false;
        bool noisy = false;
    };


    StationScan(CtlRunner &runner, MasterLink &master, Tally &tally, StatusLine &status, bool network, int rate)
        : m_runner(runner), m_inv(runner.m_inv), m_master(master), m_tally(tally), m_status(status), m_network(network),
          m_rate(rate), m_port(runner.m_inv.port->name()),
          m_where(network ? m_port : QStringLiteral("%1 at %2 bit/s").arg(m_port).arg(rate))
    {
    }

    void run()
    {
        probeEach();
        listenForLateAnswers();
        askAgainEach();
        m_status.clear();
        for (auto it = m_states.cbegin(); it != m_states.cend(); ++it)
            printRow(it.key(), it.value());
        m_runner.m_out.flush();
    }

private:
    enum class Seen { NotAsked, Absent, Found, Crowded, Garbled, Refused };

    struct StationState
    {
        Seen seen = Seen::NotAsked;
        QList<quint16> words; // the line block, when found
        bool slow = false;    // found only with the normal time-out, after its own reply came late
        bool cameLate = false; // its own reply was seen after its probe's window
        QString problem;      // for Crowded, Garbled, Refused
    };

    void askAgain(int s)
    {
        if (!m_again.contains(s))
            m_again.append(s);
    }

    // Bytes that came when another station was asked, or after the last probe, naming station s.
    void lateFrom(int s)
    {
        if (!m_states.contains(s))
            return;
        StationState &st = m_states[s];
        if (st.seen == Seen::Absent) {
            st.cameLate = true;
            askAgain(s);
        } else if (st.seen == Seen::Found) {
            st.seen = Seen::Crowded;
            st.problem = QStringLiteral("more than one module answered: a second reply from station %1 came later").arg(s);
        }
    }

    // Bytes that came right after a reply and answer nothing that was asked since: a whole reply of
    // a station that had not answered in time is its late answer; anything else is a second module
    // answering the station that answered last, never the one asked next.
    void strayAfterReply(const TransactionResult &r)
    {
        for (const ReplyCheck &reply : repliesIn(r.received)) {
            if (reply.station != m_lastAnswered && m_states.value(reply.station).seen == Seen::Absent) {
                lateFrom(reply.station);
                return;
            }
        }
        if (m_lastAnswered < 0 || m_states.value(m_lastAnswered).seen != Seen::Found)
            return;
        StationState &st = m_states[m_lastAnswered];
        st.seen = Seen::Crowded;
        st.problem = QStringLiteral("more than one module answered: %1 came after the reply from station %2")
                         .arg(r.received.isEmpty() ? QStringLiteral("more bytes") : GetHEXString(r.received).trimmed())
                         .arg(m_lastAnswered);
    }

    bool portWentAway(const QString &problem)
    {
        m_tally.portLost = true;
        m_runner.fail(ExitCode::PortNotOpened, QStringLiteral("%1: %2").arg(m_runner.portDescription(), problem),
                      QStringLiteral("check the cable or adapter and scan again"));
        return false;
    }

    static QString refusal(quint8 code)
    {
        return QStringLiteral("the module refused the read: exception %1 (%2)").arg(code).arg(modbusExceptionName(code));
    }

    // On a noisy line: what one window held, for station s; false when the port went away.
    bool takeWindow(int s, const MasterLink::Window &window, bool normalTimeout)
    {
        if (window.lost)
            return portWentAway(QStringLiteral("the port went away"));
        // What came before the request answers an earlier one.
        for (const ReplyCheck &reply : repliesIn(window.before))
            lateFrom(reply.station);
        StationState &st = m_states[s];
        QList<ReplyCheck> own;
        for (const ReplyCheck &reply : repliesIn(window.bytes)) {
            if (reply.station == s)
                own.append(reply);
            else
                lateFrom(reply.station);
        }
        if (!own.isEmpty())
            m_lastAnswered = s;
        if (own.size() > 1) {
            st.seen = Seen::Crowded;
            st.problem = QStringLiteral("more than one module answered: %1 replies from station %2 to one request").arg(own.size()).arg(s);
        } else if (own.size() == 1 && own.first().status == ReplyCheck::Exception) {
            st.seen = Seen::Refused;
            st.problem = refusal(own.first().exceptionCode);
        } else if (own.size() == 1) {
            st.seen = Seen::Found;
            st.words = own.first().registers;
            st.slow = normalTimeout && st.cameLate;
        } else if (st.seen == Seen::NotAsked) {
            st.seen = Seen::Absent;
        }
        return true;
    }

    MasterLink::Window noisyWindow(int s, int windowMs)
    {
        return m_master.listenWindow(lineBlockRead(s), windowMs, [s](const QByteArray &bytes) {
            for (const ReplyCheck &reply : repliesIn(bytes)) {
                if (reply.station == s)
                    return true;
            }
            return false;
        });
    }

    // A reply that was no good: when asked with the probe's time-out, asked again.
    void takeBadReply(int s, const TransactionResult &r, bool normalTimeout)
    {
        StationState &st = m_states[s];
        if (r.check.station >= 0 && r.check.station != s)
            lateFrom(r.check.station);
        // Its own reply, begun but cut off when the probe's window closed.
        if (!normalTimeout && r.check.station == s && r.check.status == ReplyCheck::Incomplete)
            st.cameLate = true;
        if (!normalTimeout) {
            st.seen = Seen::Absent; // for now: asked again below
            askAgain(s);
        } else {
            st.seen = Seen::Garbled;
            st.problem = r.problem;
        }
    }

    // What one answer says about station s; false when the port went away.
    bool take(int s, const TransactionResult &r, bool normalTimeout)
    {
        StationState &st = m_states[s];
        switch (r.outcome) {
        case TransactionResult::Ok:
            m_lastAnswered = s;
            st.seen = Seen::Found;
            st.words = r.check.registers;
            // Slow only when its own reply came late: a station asked again because another's
            // late reply took its probe's window answered in time when asked.
            st.slow = normalTimeout && st.cameLate;
            break;
        case TransactionResult::Exception:
            m_lastAnswered = s;
            st.seen = Seen::Refused;
            st.problem = refusal(r.check.exceptionCode);
            break;
        case TransactionResult::Collision:
            if (r.stray) {
                // Not this station's answer: it is asked again.
                strayAfterReply(r);
                if (st.seen == Seen::NotAsked)
                    st.seen = Seen::Absent;
                askAgain(s);
                break;
            }
            m_lastAnswered = s;
            st.seen = Seen::Crowded;
            st.problem = r.problem;
            break;
        case TransactionResult::NoReply:
            st.seen = Seen::Absent;
            break;
        case TransactionResult::BadReply:
            takeBadReply(s, r, normalTimeout);
            break;
        case TransactionResult::PortFailed:
            return portWentAway(r.problem);
        }
        return true;
    }

    // A probe that found bytes that were no reply, and still more after the line was waited on:
    // noise. They name no station; this one is asked again.
    bool foundNoise(int s, const TransactionResult &r)
    {
        if (r.outcome != TransactionResult::BadReply || m_master.listen(m_inv.probeTimeoutMs).isEmpty())
            return false;
        m_tally.noisy = true;
        m_states[s].seen = Seen::Absent;
        askAgain(s);
        m_runner.errorLine(QStringLiteral("%1: the line carries noise (bytes that are no reply keep coming); each station "
                                          "is asked once, for %2 ms, and a reply that the noise garbles is missed: check "
                                          "the termination, the shield and the wiring")
                               .arg(m_where)
                               .arg(m_inv.probeTimeoutMs));
        return true;
    }

    void probeEach()
    {
        for (int s : std::as_const(m_inv.stations)) {
            if (interrupted())
                break;
            ++m_tally.asked;
            m_status.show(QStringLiteral("%1: station %2 (%3 of %4), %5 found")
                              .arg(m_where).arg(s).arg(m_tally.asked).arg(m_tally.total).arg(m_tally.found));
            if (m_tally.noisy) {
                if (!takeWindow(s, noisyWindow(s, m_inv.probeTimeoutMs), false))
                    break;
            } else {
                const TransactionResult r = m_master.probe(lineBlockRead(s), m_inv.probeTimeoutMs);
                if (!foundNoise(s, r) && !take(s, r, false))
                    break;
            }
            if (m_states[s].seen == Seen::Found)
                ++m_tally.found;
        }
    }

    // The late answer of the last stations asked.
    void listenForLateAnswers()
    {
        if (m_tally.portLost || interrupted())
            return;
        m_status.show(QStringLiteral("%1: listening for late answers, %2 found").arg(m_where).arg(m_tally.found));
        const QByteArray late = m_master.listen(m_inv.timeoutMs);
        if (m_tally.noisy) {
            for (const ReplyCheck &reply : repliesIn(late))
                lateFrom(reply.station);
        } else if (!late.isEmpty()) {
            lateFrom(quint8(late.at(0)));
        }
    }

    // With the normal time-out and retries; bytes that came before it was asked, and so took its
    // exchange, are judged and it is asked once more.
    bool askWithTimeout(int s)
    {
        if (m_tally.noisy)
            return takeWindow(s, noisyWindow(s, m_inv.timeoutMs), true);
        TransactionResult r = m_master.transact(lineBlockRead(s));
        if (r.outcome == TransactionResult::Collision && r.stray) {
            strayAfterReply(r);
            r = m_master.transact(lineBlockRead(s));
        }
        return take(s, r, true);
    }

    void askAgainEach()
    {
        for (qsizetype i = 0; i < m_again.size() && !m_tally.portLost && !interrupted(); ++i) {
            const int s = m_again[i];
            const bool wasFound = m_states[s].seen == Seen::Found;
            m_status.show(QStringLiteral("%1: station %2 again, with the time-out of %3 ms, %4 found")
                              .arg(m_where).arg(s).arg(m_inv.timeoutMs).arg(m_tally.found));
            if (!askWithTimeout(s))
                break;
            if (!wasFound && m_states[s].seen == Seen::Found)
                ++m_tally.found;
        }
    }

    QString rateText() const { return m_network ? QStringLiteral("network") : QString::number(m_rate); }

    QJsonObject rowJson(int s) const
    {
        QJsonObject json{{QStringLiteral("port"), m_port}, {QStringLiteral("device"), m_runner.m_session.device}, {QStringLiteral("station"), s}};
        if (!m_network) {
            json.insert(QStringLiteral("rate"), m_rate);
            json.insert(QStringLiteral("line"),
                        QStringLiteral("%1 8%2%3").arg(m_rate).arg(parityLetter(m_inv.line.parity)).arg(m_inv.line.stopBits));
        }
        return json;
    }

    void printHeader()
    {
        if (m_inv.json || m_tally.headerDone)
            return;
        m_runner.m_out << QStringLiteral("%1  %2  %3  %4  %5  %6  %7").arg(QStringLiteral("port"), -6).arg(QStringLiteral("rate"), -7)
                              .arg(QStringLiteral("station"), -7).arg(QStringLiteral("identifier"), -10).arg(QStringLiteral("baud"), -6)
                              .arg(QStringLiteral("parity"), -6).arg(QStringLiteral("stop"))
                       << '\n';
        m_tally.headerDone = true;
    }

    void printTroubled(int s, const StationState &st)
    {
        ++m_tally.troubled;
        const QString what = st.seen == Seen::Crowded ? QStringLiteral("more than one module answers at this address")
                             : st.seen == Seen::Garbled ? QStringLiteral("garbled replies: more than one module may answer "
                                                                         "at this address, or the line settings differ")
                                                         : QStringLiteral("a module answers but refuses the read");
        if (m_inv.json) {
            QJsonObject json = rowJson(s);
            json.insert(QStringLiteral("ok"), false);
            json.insert(QStringLiteral("command"), m_inv.commandName);
            json.insert(QStringLiteral("collision"), st.seen != Seen::Refused);
            json.insert(QStringLiteral("error"), escapeControls(st.seen == Seen::Crowded ? st.problem : what + QStringLiteral(": ") + st.problem));
            m_runner.m_out << QJsonDocument(json).toJson(QJsonDocument::Compact) << '\n';
        } else {
            m_runner.m_out << QStringLiteral("%1  %2  %3  (%4)").arg(m_port, -6).arg(rateText(), -7).arg(s, -7).arg(what) << '\n';
        }
        m_runner.errorLine(QStringLiteral("%1, station %2: %3").arg(m_where).arg(s).arg(st.problem));
    }

    void printFound(int s, const StationState &st)
    {
        ++m_tally.listed;
        const auto word = [&](quint16 reg) { return int(st.words.value(reg - LineBlockFirst)); };
        const int identifier = word(ModuleSettings::IdentifierRegister);
        const int holds = word(ModuleSettings::StationRegister);
        QJsonObject json = rowJson(s);
        json.insert(QStringLiteral("identifier"), identifier);
        insertBaud(json, word(ModuleSettings::BaudRegister));
        insertParity(json, word(ModuleSettings::ParityRegister));
        insertStopBits(json, word(ModuleSettings::StopBitsRegister));
        if (holds != s)
            json.insert(QStringLiteral("stationRegister"), holds);
        if (st.slow)
            json.insert(QStringLiteral("slow"), true);
        if (m_inv.json) {
            m_runner.emitResult(json, QString());
        } else {
            QString row = QStringLiteral("%1  %2  %3  %4  %5  %6  %7")
                              .arg(m_port, -6)
                              .arg(rateText(), -7)
                              .arg(s, -7)
                              .arg(identifier, -10)
                              .arg(baudWord(word(ModuleSettings::BaudRegister)), -6)
                              .arg(parityWord(word(ModuleSettings::ParityRegister)), -6)
                              .arg(stopText(word(ModuleSettings::StopBitsRegister)));
            // A station address written but not yet taken (it is taken at the restart).
            if (holds != s)
                row += QStringLiteral("  (holds station %1 from its restart)").arg(holds);
            m_runner.m_out << row << '\n';
        }
        if (st.slow)
            m_runner.errorLine(QStringLiteral("%1, station %2 answered only after the probe's time-out of %3 ms (found with %4 ms)")
                                   .arg(m_where)
                                   .arg(s)
                                   .arg(m_inv.probeTimeoutMs)
                                   .arg(m_inv.timeoutMs));
    }

    void printRow(int s, const StationState &st)
    {
        if (st.seen == Seen::Absent || st.seen == Seen::NotAsked)
            return;
        printHeader();
        if (st.seen == Seen::Found)
            printFound(s, st);
        else
            printTroubled(s, st);
    }

    CtlRunner &m_runner;
    const Invocation &m_inv;
    MasterLink &m_master;
    Tally &m_tally;
    StatusLine &m_status;
    const bool m_network;
    const int m_rate;
    const QString m_port;
    const QString m_where;
    QMap<int, StationState> m_states;
    QList<int> m_again; // asked again with the normal time-out, in this order
    int m_lastAnswered = -1; // the station whose reply was taken last
};

ExitCode CtlRunner::scanStations()
{
    const QList<int> rates = m_inv.ratesGiven ? m_inv.scanRates : QList<int>{m_inv.line.baud};
    SerialPortLink link;
    SerialPortLink::Line line = m_inv.line;
    line.baud = rates.first();
    if (const ExitCode opened = openPort(link, line); opened != ExitCode::Success)
        return opened;
    const bool network = link.isNetwork();
    MasterLink master(link, {m_inv.timeoutMs, m_inv.retries, m_inv.collisionMs, m_inv.echo},
                      m_inv.trace ? MasterLink::TraceFn([this](const QString &l) { traceLine(l); }) : MasterLink::TraceFn());

    StatusLine statusLine(m_err, !m_inv.trace);
    StationScan::Tally tally;
    tally.total = int(m_inv.stations.size()) * (network ? 1 : int(rates.size()));

    for (int rate : rates) {
        if (interrupted() || tally.portLost)
            break;
        if (!network) {
            line.baud = rate;
            if (const auto e = link.setLine(line); e != SerialPortLink::OpenError::None) {
                errorLine(QStringLiteral("%1 cannot be set to %2 bit/s: %3").arg(portDescription()).arg(rate).arg(SerialPortLink::describe(e)));
                continue;
            }
            if (m_inv.trace)
                traceLine(QStringLiteral("(%1 at %2 bit/s)").arg(portDescription()).arg(rate));
        }
        StationScan(*this, master, tally, statusLine, network, rate).run();
        if (network)
            break;
    }
    link.close();
    if (tally.portLost)
        return ExitCode::PortNotOpened;

    const QString scope = QStringLiteral("station%1 %2").arg(m_inv.stations.size() == 1 ? QString() : QStringLiteral("s"),
                                                             StationList::describe(m_inv.stations));
    if (interrupted()) {
        errorLine(QStringLiteral("interrupted after %1 of %2 station(s): %3 module(s) found so far").arg(tally.asked).arg(tally.total).arg(tally.found));
        return ExitCode::Interrupted;
    }
    if (tally.troubled > 0)
        return fail(ExitCode::BadReply,
                    QStringLiteral("%1 station(s) on %2 did not give one clear answer; their modules are not listed").arg(tally.troubled).arg(portDescription()),
                    QStringLiteral("give each module its own address (take all but one off the line, then 'kt22ctl --station N apply "
                                   "--station-to M')"));
    if (tally.listed == 0) {
        QStringList rateTexts;
        for (int rate : rates)
            rateTexts.append(QString::number(rate));
        return fail(ExitCode::NoReply,
                    QStringLiteral("no module answered at %1 on %2%3").arg(scope, portDescription(),
                                                                           network ? QString()
                                                                                   : QStringLiteral(" at %1 bit/s, 8%2%3")
                                                                                         .arg(rateTexts.join(QLatin1Char(',')))
                                                                                         .arg(parityLetter(m_inv.line.parity))
                                                                                         .arg(m_inv.line.stopBits)),
                    tally.noisy ? QStringLiteral("the line carries noise: check the termination, the shield and the wiring, then scan again")
                          : QStringLiteral("check power and wiring; other rates: --rates; slow modules: --probe-timeout"));
    }
    return ExitCode::Success;
}
