// kt22ctl ports: every port number with its device (or network address) and whether it opens
// (connects, for a network port); with --no-open only the map, nothing opened.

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
        if (m_inv.noOpen) {
            emitResult({{QStringLiteral("port"), QStringLiteral("COM%1").arg(entry.number)},
                        {QStringLiteral("number"), entry.number},
                        {QStringLiteral("device"), entry.device}},
                       QStringLiteral("COM%1\t%2").arg(entry.number).arg(entry.device));
            continue;
        }
        SerialPortLink link;
        const auto error = link.open(PortChoice::ofDevice(entry.device), SerialPortLink::Line());
        link.close();
        const bool opens = error == SerialPortLink::OpenError::None;
        const QString problem = error == SerialPortLink::OpenError::NotConnected ? link.problem() : SerialPortLink::describe(error);
        QJsonObject json{{QStringLiteral("port"), QStringLiteral("COM%1").arg(entry.number)},
                         {QStringLiteral("number"), entry.number},
                         {QStringLiteral("device"), entry.device},
                         {QStringLiteral("opens"), opens}};
        if (!opens)
            json.insert(QStringLiteral("problem"), problem);
        if (link.isNetwork())
            json.insert(QStringLiteral("network"), true);
        const QString text = QStringLiteral("COM%1\t%2\t%3")
                                 .arg(entry.number)
                                 .arg(entry.device, opens ? QStringLiteral("opens")
                                                          : QStringLiteral("does not open: ") + problem);
        emitResult(json, text);
    }
    return ExitCode::Success;
}
