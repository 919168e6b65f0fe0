// Profiles: save a module's settings to a file, compare a module with a file, and apply a file to a
// module with every written value read back.

#include "ctlrunner.h"
#include "ctltext.h"
#include "interruptguard.h"

#include "kt22version.h"

#include "module/modulesettings.h"

#include "codec/hextext.h"
#include "settings/toolsettings.h"

#include "module/outputconversions.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QTextStream>

#include <algorithm>

using namespace CtlText;

namespace {

using A = Invocation::Action;
using Kind = Profile::Kind;

// The registers that kt22ctl reads as blocks: the line settings (station … parity, six adjacent
// registers, the identifier among them) and the four registers of each kind of channel value.
enum Block { LineBlock = 1, PowerOnBlock = 2, CalibrationBlock = 4, OutputBlock = 8 };
using ModuleSettings::LineBlockCount;
using ModuleSettings::LineBlockFirst;

int blockOf(Kind kind)
{
    switch (kind) {
    case Kind::Output:
        return OutputBlock;
    case Kind::PowerOn:
        return PowerOnBlock;
    case Kind::Calibration:
        return CalibrationBlock;
    default:
        return LineBlock;
    }
}

// Writes that go out as one request: adjacent registers of the same kind, the station alone.
struct WriteGroup
{
    QList<Profile::Field> fields;
    ModbusRequest request(quint8 station) const
    {
        QList<quint16> values;
        for (const Profile::Field &f : fields)
            values.append(f.value);
        return values.size() == 1 ? ModbusRequest::writeSingle(station, fields.first().reg, values.first())
                                  : ModbusRequest::writeMultiple(station, fields.first().reg, values);
    }
    QString what() const
    {
        QStringList names;
        for (const Profile::Field &f : fields)
            names.append(Profile::fieldName(f.kind, f.channel));
        return names.join(QStringLiteral(", "));
    }
};

QList<WriteGroup> groupWrites(const QList<Profile::Field> &fields)
{
    QList<WriteGroup> groups;
    for (const Profile::Field &f : fields) {
        if (!groups.isEmpty()) {
            const Profile::Field &last = groups.last().fields.last();
            if (f.kind != Kind::Station && last.kind != Kind::Station && f.reg == last.reg + 1
                && blockOf(f.kind) == blockOf(last.kind)) {
                groups.last().fields.append(f);
                continue;
            }
        }
        groups.append({{f}});
    }
    return groups;
}

QHash<quint16, quint16> wordsOf(const Profile &module)
{
    QHash<quint16, quint16> words;
    for (const Profile::Field &f : module.fields())
        words.insert(f.reg, f.value);
    return words;
}

// The fields whose registers in `after` (read back from the module) do not hold the value written.
QStringList differingFields(const QList<Profile::Field> &fields, const Profile &after)
{
    const QHash<quint16, quint16> now = wordsOf(after);
    QStringList names;
    for (const Profile::Field &f : fields) {
        if (now.value(f.reg) != f.value)
            names.append(Profile::fieldName(f.kind, f.channel));
    }
    return names;
}

// Whether a write failed. A write to station 0 goes out once and a standard module does not answer
// it: the read-back after it decides. An exception, a failed port or two answers are a failure either way.
bool writeFailed(const TransactionResult &r, quint8 station)
{
    if (r.ok())
        return false;
    return station != ModbusRequest::AnyStation || r.outcome == TransactionResult::Exception
           || r.outcome == TransactionResult::PortFailed || r.outcome == TransactionResult::Collision;
}

} // namespace

SerialPortLink::Line CtlRunner::lineOf(const Profile &p)
{
    SerialPortLink::Line line;
    line.baud = ModuleSettings::baudRateForCode(p.baudCode);
    line.parity = SerialPortLink::Parity(p.parityCode);
    line.stopBits = p.stopCode == 2 ? 2 : 1;
    return line;
}

ExitCode CtlRunner::loadProfile()
{
    const Profile::ReadResult r = Profile::readFile(m_session.profilePath);
    if (!r.profile)
        return fail(ExitCode::Usage, QStringLiteral("refused profile: %1").arg(r.error),
                    QStringLiteral("give a file written by 'kt22ctl save' (format kt22-profile, version %1); nothing was sent")
                        .arg(Profile::Version));
    m_profile = r.profile;
    m_profileSha256 = r.sha256;
    if ((m_inv.action == A::Apply || m_inv.action == A::Line || m_inv.action == A::Diff) && m_inv.withOutputs && !m_profile->outputs)
        return fail(ExitCode::Usage, QStringLiteral("the profile %1 holds no output values").arg(m_session.profilePath),
                    QStringLiteral("leave out --with-outputs, or save the profile with --with-outputs"));
    if (m_inv.action == A::Apply || m_inv.action == A::Line)
        return checkWritable();
    return ExitCode::Success;
}

// What apply writes must be what a person could ask for with set: a profile may hold any word a
// module held, but writing one the module cannot use, or one that puts the module out of reach, is
// refused before anything is sent.
ExitCode CtlRunner::checkWritable()
{
    const bool restarts = m_inv.action == A::Line || m_session.restartAfter;
    const QString nothingSent = QStringLiteral("; nothing was sent");
    for (const Profile::Field &f : selectedFields()) {
        const QString what = QStringLiteral("the profile %1 sets %2 to").arg(m_session.profilePath, Profile::fieldName(f.kind, f.channel));
        switch (f.kind) {
        case Kind::Output:
        case Kind::PowerOn:
            if (f.value > OutputFullScaleRaw && !m_inv.allowOverRange)
                return fail(ExitCode::Usage, QStringLiteral("%1 raw %2, above full scale (%3)")
                                                 .arg(what, QString::number(f.value), QString::number(OutputFullScaleRaw)),
                            QStringLiteral("add --allow-over-range to write it anyway") + nothingSent);
            break;
        case Kind::Calibration: {
            const int trim = qint16(f.value);
            if ((trim < int(CalibrationMinimum) || trim > int(CalibrationMaximum)) && !m_inv.allowOverRange)
                return fail(ExitCode::Usage, QStringLiteral("%1 trim %2, outside -128 … 127").arg(what, QString::number(trim)),
                            QStringLiteral("add --allow-over-range to write it anyway, or leave out --with-calibration") + nothingSent);
            break;
        }
        case Kind::Baud:
            if (ModuleSettings::baudRateForCode(f.value) <= 0)
                return fail(ExitCode::Usage, QStringLiteral("%1 code %2, which names no rate of the module").arg(what, QString::number(f.value)),
                            QStringLiteral("give one of %1").arg(ModuleSettings::baudRateList()) + nothingSent);
            if (const QString unreachable = CtlText::unreachableBaud(f.value); !unreachable.isEmpty() && !m_inv.allowUnreachable)
                return fail(ExitCode::Usage, QStringLiteral("%1 %2, which the PC side cannot use: the module would be out of reach")
                                                 .arg(what, unreachable),
                            QStringLiteral("change the profile's rate, or add --allow-unreachable to write it anyway") + nothingSent);
            break;
        case Kind::StopBits:
            if (f.value > 2)
                return fail(ExitCode::Usage, QStringLiteral("%1 code %2, which the module does not know").arg(what, QString::number(f.value)),
                            QStringLiteral("give 1, 1.5 or 2 stop bits") + nothingSent);
            if (const QString unreachable = CtlText::unreachableStopBits(f.value);
                !unreachable.isEmpty() && restarts && !m_inv.allowUnreachable)
                return fail(ExitCode::Usage,
                            QStringLiteral("the profile %1 sets %2, which the PC side cannot use after the restart")
                                .arg(m_session.profilePath, unreachable),
                            QStringLiteral("apply it without --restart, change the profile's stop bits to 1 or 2, or add "
                                           "--allow-unreachable") + nothingSent);
            break;
        case Kind::Parity:
            if (f.value > 2)
                return fail(ExitCode::Usage, QStringLiteral("%1 code %2, which the module does not know").arg(what, QString::number(f.value)),
                            QStringLiteral("give none, odd or even") + nothingSent);
            break;
        case Kind::Station:
            if (f.value < ModuleSettings::MinStation || f.value > ModuleSettings::MaxStation)
                return fail(ExitCode::Usage, QStringLiteral("%1 %2, which is no station address").arg(what, QString::number(f.value)),
                            QStringLiteral("give --station-to N (%1 … %2), or leave out --with-station")
                                    .arg(ModuleSettings::MinStation).arg(ModuleSettings::MaxStation) + nothingSent);
            break;
        }
    }
    return ExitCode::Success;
}

QList<Profile::Field> CtlRunner::selectedFields() const
{
    Profile target = *m_profile;
    if (m_session.stationTo)
        target.station = *m_session.stationTo;
    if (!m_inv.withOutputs)
        target.outputs.reset();
    const bool withStation = m_inv.withStation || m_session.stationTo;
    QList<Profile::Field> fields;
    for (const Profile::Field &f : target.fields()) {
        if (f.kind == Kind::Calibration && !m_inv.withCalibration)
            continue;
        if (f.kind == Kind::Station && !withStation)
            continue;
        fields.append(f);
    }
    return fields;
}

std::optional<Profile> CtlRunner::readModule(MasterLink &master, int blocks, ExitCode &failure)
{
    Profile module;
    module.port = m_inv.port ? m_inv.port->name() : QString();
    if (blocks & LineBlock) {
        const auto words = read(master, LineBlockFirst, LineBlockCount, QStringLiteral("the read of the line settings"), failure);
        if (!words)
            return std::nullopt;
        const auto at = [&](quint16 reg) { return words->value(reg - LineBlockFirst); };
        module.station = at(ModuleSettings::StationRegister);
        module.baudCode = at(ModuleSettings::BaudRegister);
        module.identifier = at(ModuleSettings::IdentifierRegister);
        module.stopCode = at(ModuleSettings::StopBitsRegister);
        module.parityCode = at(ModuleSettings::ParityRegister);
        noteModule(QString::number(module.identifier.value_or(0)));
    }
    const struct
    {
        int block;
        quint16 reg;
        const char *what;
    } channelBlocks[] = {{PowerOnBlock, ModuleSettings::PowerOnRegister, "power-on values"},
                         {CalibrationBlock, ModuleSettings::CalibrationRegister, "calibration trims"},
                         {OutputBlock, ModuleSettings::OutputRegister, "outputs"}};
    for (const auto &b : channelBlocks) {
        if (!(blocks & b.block))
            continue;
        const auto words = read(master, b.reg, ModuleSettings::ChannelCount,
                                QStringLiteral("the read of the %1").arg(QLatin1String(b.what)), failure);
        if (!words)
            return std::nullopt;
        Profile::Channels values{};
        for (int c = 0; c < ModuleSettings::ChannelCount; ++c)
            values[c] = words->value(c);
        if (b.block == PowerOnBlock)
            module.powerOn = values;
        else if (b.block == CalibrationBlock)
            module.calibration = values;
        else
            module.outputs = values;
    }
    return module;
}

int CtlRunner::printComparison(const QList<Profile::Field> &fields, const Profile &module, const QString &label,
                               bool withAnswered, const QStringList &notCompared)
{
    const QHash<quint16, quint16> words = wordsOf(module);
    int differing = 0;
    m_differingFields.clear();
    QJsonArray json;
    QStringList rows;
    rows.append(QStringLiteral("%1  %2  %3  %4").arg(QStringLiteral("field"), -17).arg(QStringLiteral("profile"), -30)
                    .arg(QStringLiteral("module"), -30).arg(QString()).trimmed());
    for (const Profile::Field &f : fields) {
        const quint16 got = words.value(f.reg);
        const bool equal = got == f.value;
        differing += equal ? 0 : 1;
        if (!equal)
            m_differingFields.append(Profile::fieldName(f.kind, f.channel));
        json.append(QJsonObject{{QStringLiteral("field"), Profile::fieldName(f.kind, f.channel)},
                                {QStringLiteral("register"), f.reg},
                                {QStringLiteral("profile"), f.value},
                                {QStringLiteral("module"), got},
                                {QStringLiteral("equal"), equal}});
        rows.append(QStringLiteral("%1  %2  %3  %4")
                        .arg(Profile::fieldName(f.kind, f.channel), -17)
                        .arg(Profile::valueText(f.kind, f.value), -30)
                        .arg(Profile::valueText(f.kind, got), -30)
                        .arg(equal ? QString() : QStringLiteral("differs"))
                        .trimmed());
    }
    QJsonObject result{{QStringLiteral("file"), m_session.profilePath},
                       {QStringLiteral("stage"), label},
                       {QStringLiteral("equal"), differing == 0},
                       {QStringLiteral("fields"), json}};
    if (!notCompared.isEmpty()) {
        result.insert(QStringLiteral("notCompared"), QJsonArray::fromStringList(notCompared));
        rows.append(QStringLiteral("not compared: %1").arg(notCompared.join(QStringLiteral(", "))));
    }
    if (withAnswered) {
        const auto [answeredText, answeredJson] = answeredBy();
        rows.append(answeredText);
        for (auto it = answeredJson.begin(); it != answeredJson.end(); ++it)
            result.insert(it.key(), it.value());
    }
    emitResult(result, rows.join(QLatin1Char('\n')));
    return differing;
}

QStringList CtlRunner::applyWords() const
{
    // What decides which fields apply writes: the same options that chose what diff compared.
    QStringList words{QStringLiteral("apply"), m_session.profilePath};
    if (m_inv.withCalibration)
        words << QStringLiteral("--with-calibration");
    if (m_inv.withOutputs)
        words << QStringLiteral("--with-outputs");
    if (m_inv.withStation)
        words << QStringLiteral("--with-station");
    if (m_session.stationTo)
        words << QStringLiteral("--station-to") << QString::number(*m_session.stationTo);
    return words;
}

ExitCode CtlRunner::saveProfile(MasterLink &master)
{
    ExitCode failure = ExitCode::Success;
    auto module = readModule(master, LineBlock | PowerOnBlock | CalibrationBlock | (m_inv.withOutputs ? OutputBlock : 0), failure);
    if (!module)
        return failure;
    // The record is written only once no second module answered within the reply window.
    if (const TransactionResult quiet = master.confirmQuiet(); !quiet.ok())
        return reportTransactionFailure(quiet, QStringLiteral("the reads of the profile"));
    module->time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    module->toolVersion = QStringLiteral(KT22_VERSION);
    if (const ExitCode kept = keepOldProfile(m_session.profilePath); kept != ExitCode::Success)
        return kept;
    if (const QString error = module->writeFile(m_session.profilePath); !error.isEmpty()) {
        const QString folder = QFileInfo(m_session.profilePath).absolutePath();
        if (!QFileInfo::exists(folder))
            return fail(ExitCode::NotWritten,
                        QStringLiteral("cannot write the profile %1: the folder %2 does not exist").arg(m_session.profilePath, folder),
                        QStringLiteral("make the folder first (mkdir -p %1) or choose a file in a folder that exists")
                            .arg(shellWord(folder)));
        if (!QFileInfo(folder).isDir())
            return fail(ExitCode::NotWritten,
                        QStringLiteral("cannot write the profile %1: %2 is not a folder").arg(m_session.profilePath, folder),
                        QStringLiteral("choose a file in a folder"));
        return fail(ExitCode::NotWritten, QStringLiteral("cannot write the profile %1: %2").arg(m_session.profilePath, error),
                    QStringLiteral("free space on the disk or choose a file in a folder you may write to; a previous file of "
                                   "that name is as it was"));
    }
    QJsonObject json{{QStringLiteral("file"), m_session.profilePath}, {QStringLiteral("station"), module->station}};
    if (module->identifier)
        json.insert(QStringLiteral("identifier"), *module->identifier);
    emitResult(json, QStringLiteral("saved the profile of module %1 (station %2) to %3")
                         .arg(module->identifier.value_or(0))
                         .arg(module->station)
                         .arg(m_session.profilePath));
    return ExitCode::Success;
}

ExitCode CtlRunner::diffProfile(MasterLink &master)
{
    ExitCode failure = ExitCode::Success;
    // Exactly the fields that apply with the same options writes; the others are named as not compared.
    const QList<Profile::Field> fields = selectedFields();
    int blocks = 0;
    for (const Profile::Field &f : fields)
        blocks |= blockOf(f.kind);
    const auto module = readModule(master, blocks, failure);
    if (!module)
        return failure;
    QStringList notCompared;
    for (const Profile::Field &f : m_profile->fields()) {
        const bool compared = std::any_of(fields.begin(), fields.end(), [&f](const Profile::Field &s) { return s.reg == f.reg; });
        if (!compared)
            notCompared.append(Profile::fieldName(f.kind, f.channel));
    }
    const int differing = printComparison(fields, *module, QStringLiteral("diff"), true, notCompared);
    if (differing > 0)
        return fail(ExitCode::Differs,
                    QStringLiteral("the module differs from the profile %1 in %2 field%3")
                        .arg(m_session.profilePath)
                        .arg(differing)
                        .arg(differing == 1 ? QString() : QStringLiteral("s")),
                    QStringLiteral("'%1' writes the profile's values").arg(suggestedCommand(applyWords())));
    return ExitCode::Success;
}

ExitCode CtlRunner::applyDryRun()
{
    const QList<Profile::Field> fields = selectedFields();
    QJsonArray frames;
    QStringList lines;
    quint8 target = station();
    for (const WriteGroup &g : groupWrites(fields)) {
        const QString hex = GetHEXString(g.request(target).frame());
        frames.append(QJsonObject{{QStringLiteral("frame"), hex}, {QStringLiteral("fields"), g.what()}});
        lines.append(QStringLiteral("would send: %1  (%2)").arg(hex, g.what()));
        // A new station address answers at once; later requests go to it.
        if (g.fields.first().kind == Kind::Station && target != ModbusRequest::AnyStation)
            target = quint8(g.fields.first().value);
    }
    if (m_session.restartAfter) {
        const quint16 guard = m_inv.restartGuard.value_or(ToolSettings::restartGuard());
        const QString hex = GetHEXString(ModbusRequest::writeSingle(target, ModuleSettings::RestartRegister, guard).frame());
        frames.append(QJsonObject{{QStringLiteral("frame"), hex}, {QStringLiteral("fields"), QStringLiteral("restart")}});
        lines.append(QStringLiteral("would send: %1  (restart)").arg(hex));
    }
    lines.append(QStringLiteral("dry run: nothing was sent; a real apply first reads the module and writes only what "
                                "differs (every field with --all), then reads back every written field"));
    emitResult({{QStringLiteral("file"), m_session.profilePath}, {QStringLiteral("dryRun"), true}, {QStringLiteral("frames"), frames}},
               lines.join(QLatin1Char('\n')));
    return ExitCode::Success;
}

// The restart has set each output to its power-on value: the profile's outputs (--with-outputs)
// are written again at the new settings and read back, so that what apply reports is what the
// module holds.
ExitCode CtlRunner::writeOutputsAgain(MasterLink &master, const QList<Profile::Field> &fields, QStringList &lines)
{
    QList<Profile::Field> outputs;
    for (const Profile::Field &f : fields) {
        if (f.kind == Kind::Output)
            outputs.append(f);
    }
    if (outputs.isEmpty())
        return ExitCode::Success;
    for (const WriteGroup &g : groupWrites(outputs)) {
        const TransactionResult r = master.transact(g.request(station()));
        if (writeFailed(r, station()))
            return reportTransactionFailure(r, QStringLiteral("the write of %1 after the restart").arg(g.what()));
    }
    ExitCode failure = ExitCode::Success;
    const auto after = readModule(master, OutputBlock, failure);
    if (!after)
        return failure;
    if (const QStringList differ = differingFields(outputs, *after); !differ.isEmpty()) {
        m_failedFields += differ;
        printComparison(outputs, *after, QStringLiteral("outputs after restart"));
        return fail(ExitCode::Differs,
                    QStringLiteral("after the restart the outputs of the module at %1 did not take the profile's values").arg(lineDescription()),
                    QStringLiteral("the module did not keep what it acknowledged; check it, or replace it"));
    }
    lines.append(QStringLiteral("outputs written again after the restart and read back"));
    return ExitCode::Success;
}

// One apply, from the read of the module to its verdict: what the module held, what goes out, and
// what has gone out so far (what a signal puts back).
struct CtlRunner::ApplyRun
{
    // The profile's fields that the apply touches, and the blocks of registers they are in.
    QList<Profile::Field> fields;
    int blocks = 0;
    // The module as read before anything was written, and its words by register.
    Profile before;
    QHash<quint16, quint16> old;
    // The fields that differ (every field with --all); the station address apart, as it goes last.
    QList<Profile::Field> toWrite;
    std::optional<Profile::Field> newStation;
    // The fields of each write acknowledged so far, and the blocks of registers they touched.
    QList<QList<Profile::Field>> done;
    int writtenBlocks = 0;
    // The result's lines, the names of the fields written, and whether the module was restarted.
    QStringList lines;
    QJsonArray written;
    bool restarted = false;
};

namespace {

// Whether the module answers an addressed request at `target` as that station, at the present line
// settings (never station 0: that would read the register, not whether the module answers there).
bool answersAt(MasterLink &master, quint8 target, bool once)
{
    const ModbusRequest request = ModbusRequest::readHolding(target, LineBlockFirst, LineBlockCount);
    const TransactionResult r = once ? master.transactOnce(request, master.options().timeoutMs) : master.transact(request);
    return r.ok() && r.check.registers.value(0) == target;
}

bool isStationAddress(int station)
{
    return station >= ModuleSettings::MinStation && station <= ModuleSettings::MaxStation;
}

} // namespace

ExitCode CtlRunner::applyProfile(MasterLink &master)
{
    m_failedFields.clear();
    m_session.collided = false;
    m_writesSent = 0;
    ApplyRun run;
    if (const ExitCode code = planApply(master, run); code != ExitCode::Success)
        return code;
    if (const ExitCode code = writeFields(master, run); code != ExitCode::Success)
        return code;
    if (const ExitCode code = verifyWritten(master, run); code != ExitCode::Success)
        return code;

    // A signal so far puts back what was written. From here on the station address and the restart
    // change how the module is reached: once the first of them is sent, the apply runs to its
    // verification, and a signal that came meanwhile ends the command afterwards.
    if (interrupted())
        return putBackWritten(master, run);
    const quint16 guard = m_inv.restartGuard.value_or(ToolSettings::restartGuard());
    if (run.newStation) {
        if (const ExitCode code = moveStation(master, run, guard); code != ExitCode::Success)
            return code;
    } else if (m_session.restartAfter) {
        if (const ExitCode code = restartInPlace(master, run, guard); code != ExitCode::Success)
            return code;
    }
    if (run.restarted) {
        if (const ExitCode code = verifyAfterRestart(master, run); code != ExitCode::Success)
            return code;
    }
    return reportApplied(run);
}

ExitCode CtlRunner::planApply(MasterLink &master, ApplyRun &run)
{
    run.fields = selectedFields();
    for (const Profile::Field &f : std::as_const(run.fields))
        run.blocks |= blockOf(f.kind);

    ExitCode failure = ExitCode::Success;
    const auto before = readModule(master, run.blocks, failure);
    if (!before)
        return failure;
    run.before = *before;
    run.old = wordsOf(*before);
    for (const Profile::Field &f : std::as_const(run.fields)) {
        if (m_inv.allFields || run.old.value(f.reg) != f.value)
            run.toWrite.append(f);
    }

    // The station address goes last: until it is proven at the new address, the module is asked at
    // the address that reached it so far.
    if (!run.toWrite.isEmpty() && run.toWrite.last().kind == Kind::Station)
        run.newStation = run.toWrite.takeLast();
    return ExitCode::Success;
}

ExitCode CtlRunner::writeFields(MasterLink &master, ApplyRun &run)
{
    for (const WriteGroup &g : groupWrites(run.toWrite)) {
        if (interrupted())
            return putBackWritten(master, run);
        const ModbusRequest request = g.request(station());
        const QString what = QStringLiteral("the write of %1").arg(g.what());
        ++m_writesSent;
        const TransactionResult r = master.transact(request);
        if (writeFailed(r, station()))
            return reportTransactionFailure(r, what);
        run.done.append(g.fields);
        for (const Profile::Field &f : g.fields) {
            run.writtenBlocks |= blockOf(f.kind);
            run.written.append(Profile::fieldName(f.kind, f.channel));
            run.lines.append(QStringLiteral("%1: %2 -> %3")
                                 .arg(Profile::fieldName(f.kind, f.channel), Profile::valueText(f.kind, run.old.value(f.reg)),
                                      Profile::valueText(f.kind, f.value)));
        }
    }
    return ExitCode::Success;
}

ExitCode CtlRunner::verifyWritten(MasterLink &master, const ApplyRun &run)
{
    if (run.toWrite.isEmpty())
        return ExitCode::Success;
    ExitCode failure = ExitCode::Success;
    const auto after = readModule(master, run.writtenBlocks, failure);
    if (!after)
        return failure;
    if (const QStringList differ = differingFields(run.toWrite, *after); !differ.isEmpty()) {
        m_failedFields += differ;
        const int differing = printComparison(run.toWrite, *after, QStringLiteral("read-back"));
        return fail(ExitCode::Differs,
                    QStringLiteral("%1 written field%2 of the profile %3 read%4 back different")
                        .arg(differing)
                        .arg(differing == 1 ? QString() : QStringLiteral("s"), m_session.profilePath,
                             differing == 1 ? QStringLiteral("s") : QString()),
                    QStringLiteral("the module did not keep what it acknowledged; check it, or replace it"));
    }
    return ExitCode::Success;
}

// A signal (Ctrl-C, SIGTERM, SIGHUP) before the station address or the restart: every field
// written so far gets its old value back, read back, and the apply ends there.
ExitCode CtlRunner::putBackWritten(MasterLink &master, const ApplyRun &run)
{
    const QString by = interruptName();
    if (run.done.isEmpty()) {
        m_failedFields.append(QStringLiteral("interrupted (%1)").arg(by));
        return fail(ExitCode(128 + interruptSignal()),
                    QStringLiteral("%1 ended the apply of %2 before anything was written").arg(by, m_session.profilePath),
                    QStringLiteral("the module is as it was"));
    }
    QList<Profile::Field> restored;
    const QStringList notBack = writeOldValuesBack(master, run, restored);
    m_failedFields.append(QStringLiteral("interrupted (%1)").arg(by));
    if (!notBack.isEmpty())
        return fail(ExitCode(128 + interruptSignal()),
                    QStringLiteral("%1 ended the apply of %2; NOT back at their old values: %3")
                        .arg(by, m_session.profilePath, notBack.join(QStringLiteral(", "))),
                    QStringLiteral("'kt22ctl diff' shows the module's fields; write them back by hand"));
    QStringList names;
    for (const Profile::Field &f : std::as_const(restored))
        names.append(Profile::fieldName(f.kind, f.channel));
    // With --json the failure is the run's one object, and it names what was put back.
    if (!m_inv.json)
        emitResult({}, QStringLiteral("%1: the fields written so far were written back and read back: %2").arg(by, names.join(QStringLiteral(", "))));
    return fail(ExitCode(128 + interruptSignal()), QStringLiteral("%1 ended the apply of %2").arg(by, m_session.profilePath),
                QStringLiteral("the module is as it was before the apply"),
                {{QStringLiteral("file"), m_session.profilePath},
                 {QStringLiteral("interrupted"), by},
                 {QStringLiteral("restored"), QJsonArray::fromStringList(names)}});
}

QStringList CtlRunner::writeOldValuesBack(MasterLink &master, const ApplyRun &run, QList<Profile::Field> &restored)
{
    QStringList notBack;
    for (auto it = run.done.crbegin(); it != run.done.crend(); ++it) {
        WriteGroup previous;
        for (Profile::Field f : *it) {
            f.value = run.old.value(f.reg);
            previous.fields.append(f);
        }
        const TransactionResult r = master.transact(previous.request(station()));
        if (writeFailed(r, station()))
            notBack.append(previous.what());
        else
            restored += previous.fields;
    }
    if (notBack.isEmpty()) {
        ExitCode readFailure = ExitCode::Success;
        const auto after = readModule(master, run.writtenBlocks, readFailure);
        if (!after)
            notBack.append(QStringLiteral("(no read-back)"));
        else
            notBack += differingFields(restored, *after);
    }
    return notBack;
}

ExitCode CtlRunner::moveStation(MasterLink &master, ApplyRun &run, quint16 guard)
{
    const Profile::Field newStation = *run.newStation;
    const quint8 target = quint8(newStation.value);
    const QString what = QStringLiteral("the write of %1").arg(Profile::fieldName(Kind::Station, 0));
    ++m_writesSent;
    const TransactionResult r = master.transact(ModbusRequest::writeSingle(station(), newStation.reg, newStation.value));
    if (writeFailed(r, station()))
        return reportTransactionFailure(r, what);
    run.written.append(Profile::fieldName(Kind::Station, 0));
    run.lines.append(QStringLiteral("%1: %2 -> %3")
                         .arg(Profile::fieldName(Kind::Station, 0), Profile::valueText(Kind::Station, run.old.value(newStation.reg)),
                              Profile::valueText(Kind::Station, newStation.value)));
    run.toWrite.append(newStation);
    // Proven only by an answer at the new address. A module may take it only at its restart: then
    // it is restarted (at the address that still reaches it) and asked again.
    bool proven = false;
    if (!m_session.restartAfter)
        proven = answersAt(master, target, true);
    if (!proven || m_session.restartAfter) {
        quint8 restartTarget = station();
        // A restart addressed to the station the module answered at: some modules take a
        // restart (and their new address with it) only when it is addressed to them.
        if (restartTarget == ModbusRequest::AnyStation && isStationAddress(run.before.station))
            restartTarget = quint8(run.before.station);
        if (m_session.restartAfter && answersAt(master, target, true))
            restartTarget = target;
        if (const ExitCode code = restartModule(master, restartTarget, guard); code != ExitCode::Success)
            return code;
        run.restarted = true;
        run.lines.append(QStringLiteral("module restarted; now at %1").arg(lineDescription()));
        proven = answersAt(master, target, false);
    }
    if (!proven) {
        m_failedFields.append(Profile::fieldName(Kind::Station, 0));
        return fail(ExitCode::Differs,
                    QStringLiteral("the module does not answer at station %1 (%2 on %3), not even after a restart; "
                                   "the station address is not proven")
                        .arg(target)
                        .arg(lineDescription(), portDescription()),
                    QStringLiteral("check the module with 'kt22ctl info' at its old station address, or scan for it"));
    }
    m_session.station = target;
    run.lines.append(QStringLiteral("station %1 answers at %2").arg(target).arg(lineDescription()));
    return ExitCode::Success;
}

ExitCode CtlRunner::restartInPlace(MasterLink &master, ApplyRun &run, quint16 guard)
{
    const int before = run.before.station;
    const quint8 target = station() == ModbusRequest::AnyStation && isStationAddress(before) ? quint8(before) : station();
    if (const ExitCode code = restartModule(master, target, guard); code != ExitCode::Success)
        return code;
    run.restarted = true;
    run.lines.append(QStringLiteral("module restarted; now at %1").arg(lineDescription()));
    // Verified by requests addressed to the module's own station, not to every module.
    if (station() == ModbusRequest::AnyStation && before >= 1 && before <= ModuleSettings::MaxStation)
        m_session.station = before;
    return ExitCode::Success;
}

// Sent once: a module that restarted before its answer got through must not restart twice. A
// module may restart before it answers, so silence is not a failure; the requests after it decide.
ExitCode CtlRunner::restartModule(MasterLink &master, quint8 target, quint16 guard)
{
    const TransactionResult r = master.transactOnce(ModbusRequest::writeSingle(target, ModuleSettings::RestartRegister, guard),
                                                    master.options().timeoutMs);
    if (r.outcome == TransactionResult::Exception || r.outcome == TransactionResult::PortFailed
        || r.outcome == TransactionResult::Collision)
        return reportTransactionFailure(r, QStringLiteral("the restart"));
    // After the restart the module runs at the line settings it holds: the profile's.
    const SerialPortLink::Line line = lineOf(*m_profile);
    if (const auto error = m_session.link->setLine(line); error != SerialPortLink::OpenError::None)
        return fail(ExitCode::PortNotOpened,
                    QStringLiteral("cannot set %1 to the profile's line settings: %2").arg(portDescription(), SerialPortLink::describe(error)),
                    QStringLiteral("the module restarted with them; reach it with --baud, --parity and --stop"));
    m_session.line = line;
    master.forgetProofs();
    return ExitCode::Success;
}

ExitCode CtlRunner::verifyAfterRestart(MasterLink &master, ApplyRun &run)
{
    // Everything the profile sets, at the new settings and station: the module must be
    // reachable there. The restart has set each output to its power-on value, so outputs are
    // not compared.
    QList<Profile::Field> kept;
    for (const Profile::Field &f : std::as_const(run.fields)) {
        if (f.kind != Kind::Output)
            kept.append(f);
    }
    ExitCode failure = ExitCode::Success;
    const auto there = readModule(master, (run.blocks | LineBlock) & ~OutputBlock, failure);
    if (!there)
        return failure;
    if (const QStringList differ = differingFields(kept, *there); !differ.isEmpty()) {
        m_failedFields += differ;
        printComparison(kept, *there, QStringLiteral("after restart"));
        return fail(ExitCode::Differs,
                    QStringLiteral("after the restart the module at %1 differs from the profile %2").arg(lineDescription(), m_session.profilePath),
                    QStringLiteral("'kt22ctl diff' with the new line settings shows the fields"));
    }
    return writeOutputsAgain(master, run.fields, run.lines);
}

ExitCode CtlRunner::reportApplied(ApplyRun &run)
{
    // An answer at the new settings proves their rate and stop bits; it proves parity only on a
    // line that carries a parity bit.
    const bool parityUnproven = run.restarted && m_session.line.parity != SerialPortLink::Parity::None && m_session.link && !m_session.link->carriesParity();
    if (parityUnproven)
        run.lines.append(QStringLiteral("parity not proven: %1 is a pseudo-terminal, which carries no parity bit, so the answer at %2 "
                                        "says nothing about the module's parity")
                             .arg(portDescription(), lineDescription()));

    // The record is kept before success is shown.
    if (const ExitCode recorded = recordRun(ExitCode::Success); recorded != ExitCode::Success)
        return recorded;
    const QList<Profile::Field> &toWrite = run.toWrite;
    run.lines.append(toWrite.isEmpty() ? QStringLiteral("nothing to write: the module matches the profile %1").arg(m_session.profilePath)
                                       : QStringLiteral("applied the profile %1: %2 field%3 written and read back")
                                             .arg(m_session.profilePath)
                                             .arg(toWrite.size())
                                             .arg(toWrite.size() == 1 ? QString() : QStringLiteral("s")));
    emitResult({{QStringLiteral("file"), m_session.profilePath},
                {QStringLiteral("written"), run.written},
                {QStringLiteral("verified"), true},
                {QStringLiteral("restarted"), run.restarted},
                {QStringLiteral("parityProven"), run.restarted && !parityUnproven && m_session.line.parity != SerialPortLink::Parity::None},
                {QStringLiteral("station"), m_session.station}},
               run.lines.join(QLatin1Char('\n')));
    return ExitCode::Success;
}
