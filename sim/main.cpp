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

void declareOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "KT22 module simulator: a Modbus RTU slave on a pseudo-terminal.\n"
        "A pseudo-terminal carries no parity bit (it refuses parity, so the master's parity cannot be seen):\n"
        "the simulator answers at any parity, and an answer from it proves nothing about parity."));
    parser.addHelpOption();
    parser.addVersionOption();
    SimOptions::addTo(parser);
    PhysicalOutputs::addTo(parser);
}

// Returns an empty text, or the reason why the arguments are refused.
QString readOptions(const QCommandLineParser &parser, SimOptions &options, PhysicalOutputs &outputs)
{
    if (const QString error = options.readFrom(parser); !error.isEmpty())
        return error;
    return outputs.readFrom(parser);
}

// The modules on the line, one per station address, each with its own identifier. The physical
// outputs (of the first station's module) follow the registers: the outputs file is rewritten after
// each write.
class ModuleBank
{
public:
    ModuleBank(const SimOptions &options, const PhysicalOutputs &outputs)
        : m_options(options)
        , m_outputs(outputs)
    {
        m_modelOptions.station = options.station;
        m_modelOptions.baudCode = *ModuleModel::codeForBaudRate(options.baud);
        m_modelOptions.restartGuard = options.restartGuard;
        m_modelOptions.resetGuard = options.resetGuard;
        m_modelOptions.resetWindowMs = options.resetWindowMs;
        m_modelOptions.ignoredWrites = options.ignoredWrites;
        m_modelOptions.addressAtRestart = options.addressAtRestart;
        m_modelOptions.restartAddressedOnly = options.restartAddressedOnly;
        m_modelOptions.written = [this] {
            if (const QString error = writeOutputs(); !error.isEmpty())
                fail(error);
        };
        for (qsizetype i = 0; i < options.stations.size(); ++i)
            m_models.push_back(std::make_unique<ModuleModel>(optionsOf(i)));
        m_current = m_models.front().get();
    }
    ModuleBank(const ModuleBank &) = delete;
    ModuleBank &operator=(const ModuleBank &) = delete;

    ModuleModel &first() const { return *m_models.front(); }
    // Every module after the first, which the line and the network ports are given besides it.
    void addOthersTo(auto &slave) const
    {
        for (std::size_t i = 1; i < m_models.size(); ++i)
            slave.addModule(m_models[i].get());
    }

    // Writes the first module's outputs to the outputs file, if there is one. An empty text, or why it failed.
    QString writeOutputs() const
    {
        if (!m_current || m_outputs.filePath().isEmpty())
            return QString();
        QList<quint16> raw;
        QList<qint16> trim;
        for (quint16 c = 0; c < PhysicalOutputs::ChannelCount; ++c) {
            raw.append(m_current->holdingRegister(ModuleModel::OutputValue + c).value_or(0));
            trim.append(qint16(m_current->holdingRegister(ModuleModel::Calibration + c).value_or(0)));
        }
        return m_outputs.writeFile(raw, trim);
    }

    // New modules at factory settings take the places of the old ones, with identifiers not used before.
    void replaceAll()
    {
        m_modelOptions.identifier = quint16(m_modelOptions.identifier + m_models.size());
        for (std::size_t i = 0; i < m_models.size(); ++i)
            *m_models[i] = ModuleModel(optionsOf(qsizetype(i)));
        writeOutputs();
    }

    QString stationList() const
    {
        QStringList stations;
        for (const auto &m : m_models)
            stations.append(QString::number(m->station()));
        return stations.join(QLatin1Char(','));
    }

private:
    ModuleModel::Options optionsOf(qsizetype index) const
    {
        ModuleModel::Options o = m_modelOptions;
        o.station = m_options.stations.at(index);
        o.identifier = quint16(m_modelOptions.identifier + index);
        return o;
    }

    const SimOptions &m_options;
    const PhysicalOutputs &m_outputs;
    ModuleModel::Options m_modelOptions;
    std::vector<std::unique_ptr<ModuleModel>> m_models;
    ModuleModel *m_current = nullptr;
};

PtySlave::Faults faultsOf(const SimOptions &options)
{
    return PtySlave::Faults{options.silent, options.badCrcEvery, options.splitMs, options.delayMs,
                            options.broadcastWritesSilent, options.paceLine, options.echoTwiceMs, options.slowStations,
                            options.noiseMs, options.lineEcho, options.laterMs};
}

// SIGUSR1 with --modules-in-turn: the module leaves the line (nothing answers), then a new one at
// factory settings takes its place.
class ModulesInTurn
{
public:
    ModulesInTurn(PtySlave &slave, ModuleBank &modules, const PtySlave::Faults &faults)
        : m_slave(slave)
        , m_modules(modules)
        , m_faults(faults)
    {
    }

    void next()
    {
        if (m_moduleOnLine) {
            PtySlave::Faults off = m_faults;
            off.silent = true;
            m_slave.setFaults(off);
        } else {
            m_modules.replaceAll();
            m_slave.setFaults(m_faults);
        }
        m_moduleOnLine = !m_moduleOnLine;
        printf("kt22-sim: module %s\n", m_moduleOnLine ? "on the line" : "off the line");
        fflush(stdout);
    }

private:
    PtySlave &m_slave;
    ModuleBank &m_modules;
    const PtySlave::Faults m_faults;
    bool m_moduleOnLine = true;
};

// SIGUSR1 takes the next turn with --modules-in-turn (`turns`). Every other watched signal ends the
// simulator.
void signalled(int number, ModulesInTurn *turns)
{
    if (number != SIGUSR1) {
        QCoreApplication::quit();
        return;
    }
    if (turns)
        turns->next();
}

// Sets up the line's log and opens the pseudo-terminal. An empty text, or why it failed.
QString openLine(PtySlave &slave, const SimOptions &options)
{
    slave.setLineCheck(!options.anyBaud);
    if (!options.logPath.isEmpty()) {
        if (const QString error = slave.setLogFile(options.logPath); !error.isEmpty())
            return error;
    }
    return slave.open();
}

// Network ports beside the line, on the same modules: each one asked for listens, and its address is
// added to `networkText` (listed after "baud" on the start line). An empty text, or why one failed.
QString listenBeside(const std::initializer_list<std::pair<NetSlave *, int>> &slaves, const ModuleBank &modules,
                     QString &networkText)
{
    for (const auto &[slave, port] : slaves) {
        if (port < 0)
            continue;
        modules.addOthersTo(*slave);
        if (const QString error = slave->listen(quint16(port)); !error.isEmpty())
            return error;
        networkText += QLatin1Char(' ') + slave->address();
    }
    return QString();
}

// Links the line as COM<port> in the ports folder, naming it in `comName`, and at the path asked for.
// An empty text, or why it failed.
QString linkLine(const SimOptions &options, const QString &device, DeviceLink &portLink, DeviceLink &pathLink,
                 QString &comName)
{
    if (options.port > 0) {
        const QString folder = PortsFolder::path();
        if (!QDir().mkpath(folder))
            return QStringLiteral("cannot create the ports folder %1").arg(folder);
        comName = PortName::of(options.port);
        const QString error = portLink.create(folder + QLatin1Char('/') + comName, device,
                                              DeviceLink::Existing::ReplaceStaleLink);
        if (!error.isEmpty())
            return error;
    }
    if (!options.link.isEmpty())
        return pathLink.create(options.link, device, DeviceLink::Existing::ReplaceLink);
    return QString();
}

void printStartLine(const QString &device, const QString &comName, const ModuleBank &modules,
                    const QString &networkText)
{
    printf("kt22-sim: %s %s station %s %d baud%s\n", qPrintable(device), qPrintable(comName),
           qPrintable(modules.stationList()), modules.first().lineBaudRate(), qPrintable(networkText));
    fflush(stdout);
    fprintf(stderr, "kt22-sim: note: %s is a pseudo-terminal, which carries no parity bit: the simulator answers at any "
                    "parity, so an answer from it proves nothing about parity\n",
            qPrintable(device));
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kt22-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KT22_VERSION));

    QCommandLineParser parser;
    declareOptions(parser);
    parser.process(app);

    SimOptions options;
    PhysicalOutputs outputs;
    if (const QString error = readOptions(parser, options, outputs); !error.isEmpty()) {
        fail(error);
        return 2;
    }

    // Signals first, so that an early SIGTERM still ends through the clean path.
    SignalWatcher signalWatcher;
    if (!signalWatcher.isValid())
        return fail(QStringLiteral("cannot watch for signals"));

    ModuleBank modules(options, outputs);
    if (const QString error = modules.writeOutputs(); !error.isEmpty())
        return fail(error);

    PtySlave slave(&modules.first());
    const PtySlave::Faults faults = faultsOf(options);
    slave.setFaults(faults);
    modules.addOthersTo(slave);

    ModulesInTurn turns(slave, modules, faults);
    QObject::connect(&signalWatcher, &SignalWatcher::received, &app,
                     [&](int number) { signalled(number, options.modulesInTurn ? &turns : nullptr); });
    if (const QString error = openLine(slave, options); !error.isEmpty())
        return fail(error);
    QObject::connect(&slave, &PtySlave::failed, &app, [](const QString &reason) {
        fail(reason);
        QCoreApplication::exit(1);
    });

    QString networkText;
    NetSlave tcpSlave(&modules.first(), NetSlave::Kind::ModbusTcp);
    NetSlave rtuTcpSlave(&modules.first(), NetSlave::Kind::RtuOverTcp);
    rtuTcpSlave.setReplyTwice(options.rtuTcpTwice, qMax(0, options.echoTwiceMs));
    if (const QString error = listenBeside({{&tcpSlave, options.tcpPort}, {&rtuTcpSlave, options.rtuTcpPort}}, modules,
                                           networkText);
        !error.isEmpty())
        return fail(error);

    DeviceLink portLink;
    DeviceLink pathLink;
    QString comName = QStringLiteral("-");
    if (const QString error = linkLine(options, slave.devicePath(), portLink, pathLink, comName); !error.isEmpty())
        return fail(error);

    printStartLine(slave.devicePath(), comName, modules, networkText);
    return app.exec();
}
