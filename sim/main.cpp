// kt22-sim: a KT22 module on a pseudo-terminal, answering as a Modbus RTU slave, so that the tool
// can be tried and tested without hardware. Prints one start line naming the device, the COM
// number it is linked as (or "-"), the station (every station, separated by commas, with
// --stations) and the rate, then answers until SIGINT or SIGTERM; the links it made are removed on
// the way out.

#include "devicelink.h"
#include "modulemodel.h"
#include "netslave.h"
#include "physicaloutputs.h"
#include "ptyslave.h"
#include "signalwatcher.h"

#include <csignal>
#include "simoptions.h"
#include "settings/portname.h"
#include "settings/portsfolder.h"

#include "kt22version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {
int fail(const QString &reason)
{
    fprintf(stderr, "kt22-sim: %s\n", qPrintable(reason));
    return 1;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kt22-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KT22_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "KT22 module simulator: a Modbus RTU slave on a pseudo-terminal.\n"
        "A pseudo-terminal carries no parity bit (it refuses parity, so the master's parity cannot be seen):\n"
        "the simulator answers at any parity, and an answer from it proves nothing about parity."));
    parser.addHelpOption();
    parser.addVersionOption();
    SimOptions::addTo(parser);
    PhysicalOutputs::addTo(parser);
    parser.process(app);

    SimOptions options;
    if (const QString error = options.readFrom(parser); !error.isEmpty()) {
        fail(error);
        return 2;
    }
    PhysicalOutputs outputs;
    if (const QString error = outputs.readFrom(parser); !error.isEmpty()) {
        fail(error);
        return 2;
    }

    // Signals first, so that an early SIGTERM still ends through the clean path.
    SignalWatcher signalWatcher;
    if (!signalWatcher.isValid())
        return fail(QStringLiteral("cannot watch for signals"));

    ModuleModel::Options modelOptions;
    modelOptions.station = options.station;
    modelOptions.baudCode = *ModuleModel::codeForBaudRate(options.baud);
    modelOptions.restartGuard = options.restartGuard;
    modelOptions.resetGuard = options.resetGuard;
    modelOptions.resetWindowMs = options.resetWindowMs;
    modelOptions.ignoredWrites = options.ignoredWrites;
    modelOptions.addressAtRestart = options.addressAtRestart;
    modelOptions.restartAddressedOnly = options.restartAddressedOnly;
    // The physical outputs (of the first station's module) follow the registers: the outputs file is
    // rewritten after each write.
    ModuleModel *current = nullptr;
    const auto writeOutputs = [&] {
        if (!current || outputs.filePath().isEmpty())
            return QString();
        QList<quint16> raw;
        QList<qint16> trim;
        for (quint16 c = 0; c < PhysicalOutputs::ChannelCount; ++c) {
            raw.append(current->holdingRegister(ModuleModel::OutputValue + c).value_or(0));
            trim.append(qint16(current->holdingRegister(ModuleModel::Calibration + c).value_or(0)));
        }
        return outputs.writeFile(raw, trim);
    };
    modelOptions.written = [&] {
        if (const QString error = writeOutputs(); !error.isEmpty())
            fail(error);
    };
    // One module per station address, each with its own identifier.
    const auto optionsOf = [&](qsizetype index) {
        ModuleModel::Options o = modelOptions;
        o.station = options.stations.at(index);
        o.identifier = quint16(modelOptions.identifier + index);
        return o;
    };
    std::vector<std::unique_ptr<ModuleModel>> models;
    for (qsizetype i = 0; i < options.stations.size(); ++i)
        models.push_back(std::make_unique<ModuleModel>(optionsOf(i)));
    ModuleModel &model = *models.front();
    current = &model;
    if (const QString error = writeOutputs(); !error.isEmpty())
        return fail(error);

    PtySlave slave(&model);
    PtySlave::Faults faults{options.silent, options.badCrcEvery, options.splitMs, options.delayMs,
                            options.broadcastWritesSilent, options.paceLine, options.echoTwiceMs, options.slowStations,
                            options.noiseMs, options.lineEcho, options.laterMs};
    slave.setFaults(faults);
    for (std::size_t i = 1; i < models.size(); ++i)
        slave.addModule(models[i].get());

    // SIGUSR1 with --modules-in-turn: the module leaves the line (nothing answers), then a new one
    // at factory settings takes its place. Every other watched signal ends the simulator.
    bool moduleOnLine = true;
    QObject::connect(&signalWatcher, &SignalWatcher::received, &app, [&](int number) {
        if (number != SIGUSR1) {
            QCoreApplication::quit();
            return;
        }
        if (!options.modulesInTurn)
            return;
        if (moduleOnLine) {
            PtySlave::Faults off = faults;
            off.silent = true;
            slave.setFaults(off);
        } else {
            modelOptions.identifier = quint16(modelOptions.identifier + models.size());
            for (std::size_t i = 0; i < models.size(); ++i)
                *models[i] = ModuleModel(optionsOf(qsizetype(i)));
            writeOutputs();
            slave.setFaults(faults);
        }
        moduleOnLine = !moduleOnLine;
        printf("kt22-sim: module %s\n", moduleOnLine ? "on the line" : "off the line");
        fflush(stdout);
    });
    slave.setLineCheck(!options.anyBaud);
    if (!options.logPath.isEmpty()) {
        if (const QString error = slave.setLogFile(options.logPath); !error.isEmpty())
            return fail(error);
    }
    if (const QString error = slave.open(); !error.isEmpty())
        return fail(error);
    QObject::connect(&slave, &PtySlave::failed, &app, [](const QString &reason) {
        fail(reason);
        QCoreApplication::exit(1);
    });

    // Network ports beside the line, on the same module. Listed after "baud" on the start line.
    QString networkText;
    NetSlave tcpSlave(&model, NetSlave::Kind::ModbusTcp);
    NetSlave rtuTcpSlave(&model, NetSlave::Kind::RtuOverTcp);
    rtuTcpSlave.setReplyTwice(options.rtuTcpTwice, qMax(0, options.echoTwiceMs));
    for (const auto &[slave, port] : {std::pair{&tcpSlave, options.tcpPort}, std::pair{&rtuTcpSlave, options.rtuTcpPort}}) {
        if (port < 0)
            continue;
        for (std::size_t i = 1; i < models.size(); ++i)
            slave->addModule(models[i].get());
        if (const QString error = slave->listen(quint16(port)); !error.isEmpty())
            return fail(error);
        networkText += QLatin1Char(' ') + slave->address();
    }

    DeviceLink portLink;
    DeviceLink pathLink;
    QString comName = QStringLiteral("-");
    if (options.port > 0) {
        const QString folder = PortsFolder::path();
        if (!QDir().mkpath(folder))
            return fail(QStringLiteral("cannot create the ports folder %1").arg(folder));
        comName = PortName::of(options.port);
        const QString error = portLink.create(folder + QLatin1Char('/') + comName, slave.devicePath(),
                                              DeviceLink::Existing::ReplaceStaleLink);
        if (!error.isEmpty())
            return fail(error);
    }
    if (!options.link.isEmpty()) {
        const QString error = pathLink.create(options.link, slave.devicePath(), DeviceLink::Existing::ReplaceLink);
        if (!error.isEmpty())
            return fail(error);
    }

    QStringList stationList;
    for (const auto &m : models)
        stationList.append(QString::number(m->station()));
    printf("kt22-sim: %s %s station %s %d baud%s\n", qPrintable(slave.devicePath()), qPrintable(comName),
           qPrintable(stationList.join(QLatin1Char(','))), model.lineBaudRate(), qPrintable(networkText));
    fflush(stdout);
    fprintf(stderr, "kt22-sim: note: %s is a pseudo-terminal, which carries no parity bit: the simulator answers at any "
                    "parity, so an answer from it proves nothing about parity\n",
            qPrintable(slave.devicePath()));

    return app.exec();
}
