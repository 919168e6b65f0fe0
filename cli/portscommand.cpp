// kt22ctl ports: every port number with its device and whether it opens.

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
        SerialPortLink link;
        const auto error = link.open(PortChoice::ofDevice(entry.device), SerialPortLink::Line());
        link.close();
        const bool opens = error == SerialPortLink::OpenError::None;
        QJsonObject json{{QStringLiteral("port"), QStringLiteral("COM%1").arg(entry.number)},
                         {QStringLiteral("number"), entry.number},
                         {QStringLiteral("device"), entry.device},
                         {QStringLiteral("opens"), opens}};
        if (!opens)
            json.insert(QStringLiteral("problem"), SerialPortLink::describe(error));
        const QString text = QStringLiteral("COM%1\t%2\t%3")
                                 .arg(entry.number)
                                 .arg(entry.device, opens ? QStringLiteral("opens")
                                                          : QStringLiteral("does not open: ") + SerialPortLink::describe(error));
        emitResult(json, text);
    }
    return ExitCode::Success;
}
