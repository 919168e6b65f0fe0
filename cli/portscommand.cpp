// kt22ctl ports: every port number with its device (or network address) and whether it opens
// (connects, for a network port). A console that a link names and a port that another program holds
// are listed as such and not opened; with --no-open only the map is listed, nothing opened.

#include "ctlrunner.h"
#include "serialportlink.h"

#include "serial/portmap.h"

#include <QTextStream>

ExitCode CtlRunner::ports()
{
    const auto entries = PortMap::entries();
    if (entries.isEmpty()) {
        errorLine(QStringLiteral("no serial ports found; plug in an adapter, or link a device as %1/COMn")
                      .arg(PortMap::portsDirectory()));
        return ExitCode::Success;
    }
    for (const PortMap::Entry &entry : entries) {
        if (PortMap::matchesAny(entry.device, entry.number, m_inv.exclude))
            continue;
        if (m_inv.noOpen) {
            emitResult({{QStringLiteral("port"), PortName::of(entry.number)},
                        {QStringLiteral("number"), entry.number},
                        {QStringLiteral("device"), entry.device}},
                       QStringLiteral("COM%1\t%2").arg(entry.number).arg(entry.device));
            continue;
        }
        QJsonObject json{{QStringLiteral("port"), PortName::of(entry.number)},
                         {QStringLiteral("number"), entry.number},
                         {QStringLiteral("device"), entry.device}};
        const auto line = [&](const QString &state) {
            return QStringLiteral("COM%1\t%2\t%3").arg(entry.number).arg(entry.device, state);
        };
        // A console that a link names is the user's to open by name; listing does not touch it.
        if (entry.console) {
            json.insert(QStringLiteral("opens"), false);
            json.insert(QStringLiteral("console"), true);
            json.insert(QStringLiteral("problem"), QStringLiteral("a system console: not opened to list it"));
            emitResult(json, line(QStringLiteral("console: not opened (a system console; --port COM%1 opens it)").arg(entry.number)));
            continue;
        }
        // A port that another program holds is not opened either: the link refuses it untouched
        // (Busy), with the holder in its problem.
        SerialPortLink link;
        const auto error = link.open(PortChoice::ofDevice(entry.device), SerialPortLink::Line());
        link.close();
        const bool opens = error == SerialPortLink::OpenError::None;
        const bool busy = error == SerialPortLink::OpenError::Busy;
        const QString problem = error == SerialPortLink::OpenError::NotConnected || busy ? link.problem()
                                                                                         : SerialPortLink::describe(error);
        json.insert(QStringLiteral("opens"), opens);
        if (!opens)
            json.insert(QStringLiteral("problem"), problem);
        if (busy)
            json.insert(QStringLiteral("busy"), true);
        if (link.isNetwork())
            json.insert(QStringLiteral("network"), true);
        emitResult(json, line(opens ? QStringLiteral("opens") : busy ? problem : QStringLiteral("does not open: ") + problem));
    }
    return ExitCode::Success;
}
