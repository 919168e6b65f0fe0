// The simulator's command line, its links to the device, and the signal watcher.

#include "devicelink.h"
#include "ptyline.h"
#include "signalwatcher.h"
#include "simoptions.h"
#include "testmain.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {
// Puts every SimOptions field into one line, so that one QCOMPARE checks a whole parse result.
// Booleans come out as 0 and 1, as the expected rows show. Chained arg() calls fill the
// lowest-numbered placeholder first, so the call order must follow %1 to %12.
QString summary(const SimOptions &o)
{
    return QStringLiteral("port=%1 link=%2 station=%3 baud=%4 log=%5 silent=%6 badcrc=%7 split=%8 any=%9 "
                          "restart=%10 reset=%11 window=%12")
        .arg(o.port).arg(o.link).arg(o.station).arg(o.baud).arg(o.logPath).arg(o.silent)
        .arg(o.badCrcEvery).arg(o.splitMs).arg(o.anyBaud).arg(o.restartGuard).arg(o.resetGuard)
        .arg(o.resetWindowMs);
}
} // namespace

class TestSimParts : public QObject
{
    Q_OBJECT
private slots:
    void options_data();
    void options();
    void link_data();
    void link();
    void linkReplacedMeanwhileIsLeftAlone();
    void signalReachesTheLoop();
    void lineSettingsSeenFromTheMaster_data();
    void lineSettingsSeenFromTheMaster();
};

void TestSimParts::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("result"); // the summary, or "error: <start of the reason>"

    // The summary that readFrom gives for no arguments. The rows below that expect success are
    // this line with one field replaced.
    const QString defaults = QStringLiteral(
        "port=0 link= station=1 baud=9600 log= silent=0 badcrc=0 split=0 any=0 restart=21930 reset=43605 window=2000");
    QTest::newRow("defaults") << QStringList{} << defaults;
    // Each value is taken as given except the hex guard: 0x1234 is 4660.
    QTest::newRow("everything")
        << QStringList{"--port", "3", "--link", "/tmp/x/kt22-a", "--station", "254", "--baud", "43000",
                       "--log", "/tmp/x/log", "--silent", "--bad-crc-every", "3", "--split-ms", "40",
                       "--any-baud", "--restart-guard", "0x1234", "--reset-guard", "255",
                       "--reset-window-ms", "0"}
        << "port=3 link=/tmp/x/kt22-a station=254 baud=43000 log=/tmp/x/log silent=1 badcrc=3 split=40 "
           "any=1 restart=4660 reset=255 window=0";
    // 0XAA55 is 43605, the default reset guard, so this row expects the defaults unchanged. It
    // shows that the upper-case prefix is read as hex.
    QTest::newRow("hex guard, upper-case prefix") << QStringList{"--reset-guard", "0XAA55"}
                                                  << defaults;
    QTest::newRow("port 100") << QStringList{"--port", "100"} << QString(defaults).replace("port=0", "port=100");
    // Together with the row for 100, these set the accepted port range at 1 to 100. Text such as
    // COM3 is refused rather than read as a name.
    QTest::newRow("port 0") << QStringList{"--port", "0"} << "error: --port 0";
    QTest::newRow("port 101") << QStringList{"--port", "101"} << "error: --port 101";
    QTest::newRow("port text") << QStringList{"--port", "COM3"} << "error: --port COM3";
    // Stations 1 and 254 pass and 0 and 255 fail, so the range is 1 to 254.
    QTest::newRow("station 0") << QStringList{"--station", "0"} << "error: --station 0";
    QTest::newRow("station 255") << QStringList{"--station", "255"} << "error: --station 255";
    // The accepted rates are a fixed set, not a numeric range: 43000 passes above while 300 and
    // 14400 fail.
    QTest::newRow("baud 300 (not supported)") << QStringList{"--baud", "300"} << "error: --baud 300";
    QTest::newRow("baud 14400") << QStringList{"--baud", "14400"} << "error: --baud 14400";
    QTest::newRow("bad-crc-every 0") << QStringList{"--bad-crc-every", "0"} << "error: --bad-crc-every 0";
    QTest::newRow("split-ms -1") << QStringList{"--split-ms", "-1"} << "error: --split-ms -1";
    QTest::newRow("guard too big") << QStringList{"--restart-guard", "0x10000"} << "error: --restart-guard 0x10000";
    QTest::newRow("guard not a number") << QStringList{"--reset-guard", "abc"} << "error: --reset-guard abc";
    // A leading zero does not switch to octal: "010" is 10, not 8.
    QTest::newRow("octal-looking guard is decimal") << QStringList{"--restart-guard", "010"}
                                                    << QString(defaults).replace("restart=21930", "restart=10");
    QTest::newRow("window negative") << QStringList{"--reset-window-ms", "-5"} << "error: --reset-window-ms -5";
    // The default link is empty and means no link, but giving the option an empty value is an
    // error.
    QTest::newRow("empty link") << QStringList{"--link", ""} << "error: --link needs a path";
    QTest::newRow("stray argument") << QStringList{"COM3"} << "error: unexpected argument COM3";
}

void TestSimParts::options()
{
    QFETCH(QStringList, args);
    QFETCH(QString, result);

    QCommandLineParser parser;
    SimOptions::addTo(parser);
    // parse() must accept every row. The errors under test therefore come from readFrom, including
    // the stray positional argument.
    QVERIFY(parser.parse(QStringList{"kt22-sim"} + args));
    SimOptions options;
    const QString error = options.readFrom(parser);
    if (result.startsWith("error: ")) {
        // mid(7) drops the "error: " prefix, which is 7 characters, and the rest must begin the
        // reason.
        QVERIFY2(error.startsWith(result.mid(7)), qPrintable(error));
    } else {
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(summary(options), result);
    }
}

void TestSimParts::link_data()
{
    QTest::addColumn<QString>("existing"); // what is at the link's place already
    QTest::addColumn<bool>("replaceStaleOnly");
    QTest::addColumn<bool>("created");

    // With ReplaceStaleLink, only a dangling link or a link to the same device is replaced. With
    // ReplaceLink, any symbolic link is replaced. A regular file or a folder is refused in both
    // modes.
    QTest::newRow("nothing") << "none" << true << true;
    QTest::newRow("stale link, COM port") << "stale" << true << true;
    QTest::newRow("live link, COM port") << "live" << true << false;
    QTest::newRow("link to the device itself, COM port") << "self" << true << true;
    QTest::newRow("live link, path") << "live" << false << true;
    QTest::newRow("file, COM port") << "file" << true << false;
    QTest::newRow("file, path") << "file" << false << false;
    QTest::newRow("folder, path") << "folder" << false << false;
}

void TestSimParts::link()
{
    QFETCH(QString, existing);
    QFETCH(bool, replaceStaleOnly);
    QFETCH(bool, created);

    QTemporaryDir dir;
    const QString device = dir.filePath("device");
    const QString other = dir.filePath("other-device");
    // The temporary QFile creates an empty file and closes it at the end of the statement. The
    // link targets only need to exist.
    QFile(device).open(QIODevice::WriteOnly);
    QFile(other).open(QIODevice::WriteOnly);
    const QString path = dir.filePath("COM4");
    // "gone" is never created, so this link dangles.
    if (existing == "stale")
        QVERIFY(QFile::link(dir.filePath("gone"), path));
    else if (existing == "live")
        QVERIFY(QFile::link(other, path));
    else if (existing == "self")
        QVERIFY(QFile::link(device, path));
    else if (existing == "file")
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    else if (existing == "folder")
        QVERIFY(QDir().mkpath(path));

    {
        // The inner block ends the DeviceLink's life, and the checks after it rely on its
        // destructor removing the link it made.
        DeviceLink link;
        const QString error = link.create(path, device, replaceStaleOnly ? DeviceLink::Existing::ReplaceStaleLink
                                                                         : DeviceLink::Existing::ReplaceLink);
        QCOMPARE(error.isEmpty(), created);
        if (created) {
            QVERIFY(QFileInfo(path).isSymLink());
            // symLinkTarget gives an absolute path, which matches the absolute paths from
            // QTemporaryDir.
            QCOMPARE(QFileInfo(path).symLinkTarget(), device);
            QCOMPARE(link.path(), path);
        }
    }
    // Ours is gone when the object goes; what was there before and refused stays as it was.
    if (created) {
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(!QFileInfo::exists(path));
    } else {
        // A refused link is left untouched. Only the live case is still a symbolic link, and it
        // still leads to other-device. exists() follows links, so it holds for the live link, the
        // file and the folder alike.
        QCOMPARE(QFileInfo(path).isSymLink(), existing == "live");
        QVERIFY(QFileInfo(path).isSymLink() || QFileInfo::exists(path));
        if (existing == "live")
            QCOMPARE(QFileInfo(path).symLinkTarget(), other);
    }
}

void TestSimParts::linkReplacedMeanwhileIsLeftAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("kt22-a");
    DeviceLink link;
    // Neither pts-1 nor pts-2 exists, so the links dangle. create() and remove() work on the link
    // itself, not on its target.
    QVERIFY(link.create(path, dir.filePath("pts-1"), DeviceLink::Existing::ReplaceLink).isEmpty());
    // Another simulator takes the name over.
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(dir.filePath("pts-2"), path));
    // remove() leaves alone a link that no longer leads to its own target, so the other
    // simulator's link survives.
    link.remove();
    QCOMPARE(QFileInfo(path).symLinkTarget(), dir.filePath("pts-2"));
}

void TestSimParts::signalReachesTheLoop()
{
    SignalWatcher watcher;
    // SIGTERM and SIGINT end the process by default, so the raises below are only harmless once
    // the watcher is in place.
    QVERIFY(watcher.isValid());
    QSignalSpy spy(&watcher, &SignalWatcher::received);
    ::raise(SIGTERM);
    ::raise(SIGINT);
    // raise() runs at once, but received arrives through the event loop. QTRY_COMPARE keeps that
    // loop running until both signals have arrived, in the order they were raised.
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toInt(), SIGTERM);
    QCOMPARE(spy.at(1).at(0).toInt(), SIGINT);
}

void TestSimParts::lineSettingsSeenFromTheMaster_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("twoStopBits");

    QTest::newRow("9600 8N1") << 9600 << false;
    QTest::newRow("115200, 2 stop bits") << 115200 << true;
    // Rates without a standard constant are set and seen as custom rates.
    QTest::newRow("43000") << 43000 << false;
    QTest::newRow("56000, 2 stop bits") << 56000 << true;
}

void TestSimParts::lineSettingsSeenFromTheMaster()
{
    QFETCH(int, baud);
    QFETCH(bool, twoStopBits);

    PtyLine::Pair pair = PtyLine::open();
    QVERIFY2(pair.error.isEmpty(), qPrintable(pair.error));
    // The slave side is a real terminal device under /dev, which is what a link would point to.
    QVERIFY(pair.slavePath.startsWith("/dev/"));
    // What one end sets (here the simulator's own slave descriptor, as a peer would) the master sees.
    QVERIFY(PtyLine::configure(pair.slave, quint32(baud), twoStopBits));
    // The master reads the settings that were set on the slave, because both ends share one
    // terminal state.
    const auto seen = PtyLine::read(pair.master);
    QVERIFY(seen);
    QCOMPARE(seen->baud, quint32(baud));
    QCOMPARE(seen->twoStopBits, twoStopBits);
    // Only the rate and the stop bits vary, and the data bits are 8 in every row.
    QCOMPARE(seen->dataBits, 8);
    PtyLine::close(pair);
    // close() marks the descriptors as -1, and read() of -1 gives an empty result instead of
    // failing.
    QCOMPARE(pair.master, -1);
    QVERIFY(!PtyLine::read(-1));
}

KT22_TEST_GUILESS_MAIN(TestSimParts)
#include "tst_simparts.moc"
