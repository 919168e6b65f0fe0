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

enum class Seen { NotAsked, Absent, Found, Crowded, Garbled, Refused };

struct StationState
{
    Seen seen = Seen::NotAsked;
    QList<quint16> words; // the line block, when found
    bool slow = false;    // found only with the normal time-out, after its own reply came late
    bool cameLate = false; // its own reply was seen after its probe's window
    QString problem;      // for Crowded, Garbled, Refused
};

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

// One read of a station's line block on a noisy line: sent once, its whole window listened to
// (after a whole reply of the station, the collision window only), the replies found in it.
struct NoisyProbe
{
    QList<ReplyCheck> replies;
    bool lost = false;
};

NoisyProbe noisyProbe(LinkPort &port, int station, int windowMs, int collisionMs, const std::function<void(const QString &)> &trace)
{
    NoisyProbe probe;
    const ModbusRequest request = lineBlockRead(station);
    port.discardInput();
    const QByteArray frame = request.frame();
    if (trace)
        trace(QStringLiteral("发送: ") + GetHEXString(frame));
    if (!port.write(frame)) {
        probe.lost = true;
        return probe;
    }
    const qint64 sentAt = port.now();
    qint64 deadline = sentAt + qint64(std::ceil(port.transmitMs(request.replyLength()))) + windowMs;
    QByteArray bytes;
    bool answered = false;
    while (port.now() < deadline) {
        if (!port.waitForBytes(bytes, deadline)) {
            probe.lost = true;
            break;
        }
        if (!answered) {
            for (const ReplyCheck &reply : repliesIn(bytes)) {
                if (reply.station == station) {
                    answered = true;
                    deadline = qMin(deadline, port.now() + collisionMs);
                }
            }
        }
    }
    if (trace && !bytes.isEmpty())
        trace(QStringLiteral("接收: ") + GetHEXString(bytes));
    probe.replies = repliesIn(bytes);
    return probe;
}

} // namespace

ExitCode CtlRunner::scanStations()
{
    const QList<int> rates = m_inv.ratesGiven ? m_inv.scanRates : QList<int>{m_inv.line.baud};
    SerialPortLink link;
    SerialPortLink::Line line = m_inv.line;
    line.baud = rates.first();
    if (const ExitCode opened = openPort(link, line); opened != ExitCode::Success)
        return opened;
    const bool network = link.isNetwork();
    MasterLink master(link, {m_inv.timeoutMs, m_inv.retries, m_inv.collisionMs},
                      m_inv.trace ? MasterLink::TraceFn([this](const QString &l) { traceLine(l); }) : MasterLink::TraceFn());

    const InterruptGuard interruptGuard;
    StatusLine statusLine(m_err, !m_inv.trace);

    const QString port = m_inv.port->name();
    const int total = int(m_inv.stations.size()) * (network ? 1 : int(rates.size()));
    int asked = 0;
    int found = 0;
    int troubled = 0;
    int listed = 0;
    bool headerDone = false;
    bool portLost = false;
    bool noisy = false;
    const MasterLink::TraceFn trace = m_inv.trace ? MasterLink::TraceFn([this](const QString &l) { traceLine(l); }) : MasterLink::TraceFn();

    // One pass over the stations at one rate; then its rows.
    const auto scanAt = [&](int rate) {
        QMap<int, StationState> states;
        QList<int> again; // asked again with the normal time-out, in this order
        const auto askAgain = [&](int s) {
            if (!again.contains(s))
                again.append(s);
        };
        // Bytes that came when another station was asked, or after the last probe: whose are they?
        const auto lateFrom = [&](int s) {
            if (!states.contains(s))
                return;
            StationState &st = states[s];
            if (st.seen == Seen::Absent) {
                st.cameLate = true;
                askAgain(s);
            } else if (st.seen == Seen::Found) {
                st.seen = Seen::Crowded;
                st.problem = QStringLiteral("more than one module answered: a second reply from station %1 came later").arg(s);
            }
        };
        const auto request = [](int s) { return lineBlockRead(s); };
        // On a noisy line: what one window held, for station s.
        const auto takeNoisy = [&](int s, const NoisyProbe &probe, bool normalTimeout) {
            StationState &st = states[s];
            if (probe.lost) {
                portLost = true;
                fail(ExitCode::PortNotOpened, QStringLiteral("%1: the port went away").arg(portDescription()),
                     QStringLiteral("check the cable or adapter and scan again"));
                return false;
            }
            QList<ReplyCheck> own;
            for (const ReplyCheck &reply : probe.replies) {
                if (reply.station == s)
                    own.append(reply);
                else
                    lateFrom(reply.station);
            }
            if (own.size() > 1) {
                st.seen = Seen::Crowded;
                st.problem = QStringLiteral("more than one module answered: %1 replies from station %2 to one request").arg(own.size()).arg(s);
            } else if (own.size() == 1 && own.first().status == ReplyCheck::Exception) {
                st.seen = Seen::Refused;
                st.problem = QStringLiteral("the module refused the read: exception %1 (%2)")
                                 .arg(own.first().exceptionCode)
                                 .arg(modbusExceptionName(own.first().exceptionCode));
            } else if (own.size() == 1) {
                st.seen = Seen::Found;
                st.words = own.first().registers;
                st.slow = normalTimeout && st.cameLate;
            } else if (st.seen == Seen::NotAsked) {
                st.seen = Seen::Absent;
            }
            return true;
        };
        // What one answer says about station s; false when the port went away.
        const auto take = [&](int s, const TransactionResult &r, bool normalTimeout) {
            StationState &st = states[s];
            switch (r.outcome) {
            case TransactionResult::Ok:
                st.seen = Seen::Found;
                st.words = r.check.registers;
                // Slow only when its own reply came late: a station asked again because another's
                // late reply took its probe's window answered in time when asked.
                st.slow = normalTimeout && st.cameLate;
                break;
            case TransactionResult::Exception:
                st.seen = Seen::Refused;
                st.problem = QStringLiteral("the module refused the read: exception %1 (%2)")
                                 .arg(r.check.exceptionCode)
                                 .arg(modbusExceptionName(r.check.exceptionCode));
                break;
            case TransactionResult::Collision:
                st.seen = Seen::Crowded;
                st.problem = r.problem;
                break;
            case TransactionResult::NoReply:
                st.seen = Seen::Absent;
                break;
            case TransactionResult::BadReply:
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
                break;
            case TransactionResult::PortFailed:
                portLost = true;
                fail(ExitCode::PortNotOpened, QStringLiteral("%1: %2").arg(portDescription(), r.problem),
                     QStringLiteral("check the cable or adapter and scan again"));
                return false;
            }
            return true;
        };

        const QString where = network ? port : QStringLiteral("%1 at %2 bit/s").arg(port).arg(rate);
        for (int s : std::as_const(m_inv.stations)) {
            if (interrupted())
                break;
            ++asked;
            statusLine.show(QStringLiteral("%1: station %2 (%3 of %4), %5 found").arg(where).arg(s).arg(asked).arg(total).arg(found));
            if (noisy) {
                if (!takeNoisy(s, noisyProbe(link, s, m_inv.probeTimeoutMs, m_inv.collisionMs, trace), false))
                    break;
            } else {
                const TransactionResult r = master.probe(request(s), m_inv.probeTimeoutMs);
                // Bytes that were no reply, and still more after the line was waited on: noise. They
                // name no station; this one is asked again.
                if (r.outcome == TransactionResult::BadReply && !master.listen(m_inv.probeTimeoutMs).isEmpty()) {
                    noisy = true;
                    states[s].seen = Seen::Absent;
                    askAgain(s);
                    errorLine(QStringLiteral("%1: the line carries noise (bytes that are no reply keep coming); each station "
                                             "is asked once, for %2 ms, and a reply that the noise garbles is missed: check "
                                             "the termination, the shield and the wiring")
                                  .arg(where)
                                  .arg(m_inv.probeTimeoutMs));
                } else if (!take(s, r, false)) {
                    break;
                }
            }
            if (states[s].seen == Seen::Found)
                ++found;
        }
        // The late answer of the last stations asked.
        if (!portLost && !interrupted()) {
            statusLine.show(QStringLiteral("%1: listening for late answers, %2 found").arg(where).arg(found));
            const QByteArray late = master.listen(m_inv.timeoutMs);
            if (noisy) {
                for (const ReplyCheck &reply : repliesIn(late))
                    lateFrom(reply.station);
            } else if (!late.isEmpty()) {
                lateFrom(quint8(late.at(0)));
            }
        }
        for (qsizetype i = 0; i < again.size() && !portLost && !interrupted(); ++i) {
            const int s = again[i];
            const bool wasFound = states[s].seen == Seen::Found;
            statusLine.show(QStringLiteral("%1: station %2 again, with the time-out of %3 ms, %4 found").arg(where).arg(s).arg(m_inv.timeoutMs).arg(found));
            const bool goOn = noisy ? takeNoisy(s, noisyProbe(link, s, m_inv.timeoutMs, m_inv.collisionMs, trace), true)
                                    : take(s, master.transact(request(s)), true);
            if (!goOn)
                break;
            if (!wasFound && states[s].seen == Seen::Found)
                ++found;
        }
        statusLine.clear();

        for (auto it = states.begin(); it != states.end(); ++it) {
            const int s = it.key();
            const StationState &st = it.value();
            if (st.seen == Seen::Absent || st.seen == Seen::NotAsked)
                continue;
            QJsonObject json{{QStringLiteral("port"), port}, {QStringLiteral("device"), m_device}, {QStringLiteral("station"), s}};
            if (!network) {
                json.insert(QStringLiteral("rate"), rate);
                json.insert(QStringLiteral("line"), QStringLiteral("%1 8%2%3").arg(rate).arg(parityLetter(m_inv.line.parity)).arg(m_inv.line.stopBits));
            }
            const QString rateText = network ? QStringLiteral("network") : QString::number(rate);
            if (!m_inv.json && !headerDone) {
                m_out << QStringLiteral("%1  %2  %3  %4  %5  %6  %7").arg(QStringLiteral("port"), -6).arg(QStringLiteral("rate"), -7)
                             .arg(QStringLiteral("station"), -7).arg(QStringLiteral("identifier"), -10).arg(QStringLiteral("baud"), -6)
                             .arg(QStringLiteral("parity"), -6).arg(QStringLiteral("stop"))
                      << '\n';
                headerDone = true;
            }
            if (st.seen != Seen::Found) {
                ++troubled;
                const QString what = st.seen == Seen::Crowded ? QStringLiteral("more than one module answers at this address")
                                     : st.seen == Seen::Garbled ? QStringLiteral("garbled replies: more than one module may answer "
                                                                                 "at this address, or the line settings differ")
                                                                 : QStringLiteral("a module answers but refuses the read");
                if (m_inv.json) {
                    json.insert(QStringLiteral("ok"), false);
                    json.insert(QStringLiteral("command"), m_inv.commandName);
                    json.insert(QStringLiteral("collision"), st.seen != Seen::Refused);
                    json.insert(QStringLiteral("error"), escapeControls(st.seen == Seen::Crowded ? st.problem : what + QStringLiteral(": ") + st.problem));
                    m_out << QJsonDocument(json).toJson(QJsonDocument::Compact) << '\n';
                } else {
                    m_out << QStringLiteral("%1  %2  %3  (%4)").arg(port, -6).arg(rateText, -7).arg(s, -7).arg(what) << '\n';
                }
                errorLine(QStringLiteral("%1, station %2: %3").arg(where).arg(s).arg(st.problem));
                continue;
            }
            ++listed;
            const auto word = [&](quint16 reg) { return int(st.words.value(reg - LineBlockFirst)); };
            const int identifier = word(ModuleSettings::IdentifierRegister);
            json.insert(QStringLiteral("identifier"), identifier);
            insertBaud(json, word(ModuleSettings::BaudRegister));
            insertParity(json, word(ModuleSettings::ParityRegister));
            insertStopBits(json, word(ModuleSettings::StopBitsRegister));
            if (word(ModuleSettings::StationRegister) != s)
                json.insert(QStringLiteral("stationRegister"), word(ModuleSettings::StationRegister));
            if (st.slow)
                json.insert(QStringLiteral("slow"), true);
            if (m_inv.json) {
                emitResult(json, QString());
            } else {
                QString row = QStringLiteral("%1  %2  %3  %4  %5  %6  %7")
                                  .arg(port, -6)
                                  .arg(rateText, -7)
                                  .arg(s, -7)
                                  .arg(identifier, -10)
                                  .arg(baudWord(word(ModuleSettings::BaudRegister)), -6)
                                  .arg(parityWord(word(ModuleSettings::ParityRegister)), -6)
                                  .arg(stopText(word(ModuleSettings::StopBitsRegister)));
                // A station address written but not yet taken (it is taken at the restart).
                if (word(ModuleSettings::StationRegister) != s)
                    row += QStringLiteral("  (holds station %1 from its restart)").arg(word(ModuleSettings::StationRegister));
                m_out << row << '\n';
            }
            if (st.slow)
                errorLine(QStringLiteral("%1, station %2 answered only after the probe's time-out of %3 ms (found with %4 ms)")
                              .arg(where)
                              .arg(s)
                              .arg(m_inv.probeTimeoutMs)
                              .arg(m_inv.timeoutMs));
        }
        m_out.flush();
    };

    for (int rate : rates) {
        if (interrupted() || portLost)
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
        scanAt(rate);
        if (network)
            break;
    }
    link.close();
    if (portLost)
        return ExitCode::PortNotOpened;

    const QString scope = QStringLiteral("station%1 %2").arg(m_inv.stations.size() == 1 ? QString() : QStringLiteral("s"),
                                                             StationList::describe(m_inv.stations));
    if (interrupted()) {
        errorLine(QStringLiteral("interrupted after %1 of %2 station(s): %3 module(s) found so far").arg(asked).arg(total).arg(found));
        return ExitCode::Interrupted;
    }
    if (troubled > 0)
        return fail(ExitCode::BadReply,
                    QStringLiteral("%1 station(s) on %2 did not give one clear answer; their modules are not listed").arg(troubled).arg(portDescription()),
                    QStringLiteral("give each module its own address (take all but one off the line, then 'kt22ctl --station N apply "
                                   "--station-to M')"));
    if (listed == 0) {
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
                    noisy ? QStringLiteral("the line carries noise: check the termination, the shield and the wiring, then scan again")
                          : QStringLiteral("check power and wiring; other rates: --rates; slow modules: --probe-timeout"));
    }
    return ExitCode::Success;
}
