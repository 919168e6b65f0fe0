// The simulator's physical outputs: the --output-error form, the value a meter would read from a
// register, an error and a trim, and the outputs file; then the file kept in step with writes
// through the register model.

#include "modulemodel.h"
#include "physicaloutputs.h"
#include "smalldisk.h"
#include "testmain.h"

#include "codec/crc16.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestPhysicalOutputs : public QObject
{
    Q_OBJECT
private slots:
    void parseError_data();
    void parseError();
    void fraction_data();
    void fraction();
    void fileFollowsWrites();
    void fullDiskKeepsTheLastFile();
};

void TestPhysicalOutputs::parseError_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("gain");
    QTest::addColumn<double>("offsetFraction");
    // The offset is stored as a fraction of full span: 0.01 V of 10 V is 0.001, and 0.02 mA of 20
    // mA is 0.001. A percent offset is used directly, so 0.1% is 0.001.
    QTest::newRow("volts") << "2:0.5%:0.01V" << true << 2 << 0.5 << 0.001;
    // The channel may carry a "CH" prefix.
    QTest::newRow("milliamperes") << "CH3:-1%:0.02mA" << true << 3 << -1.0 << 0.001;
    QTest::newRow("percent of span") << "1:0:0.1%" << true << 1 << 0.0 << 0.001;
    QTest::newRow("no offset") << "4:0.2%:0" << true << 4 << 0.2 << 0.0;
    // A non-zero offset needs a unit; only 0 may be written bare.
    QTest::newRow("offset without unit") << "4:0.2%:0.5" << false << 0 << 0.0 << 0.0;
    QTest::newRow("channel 5") << "5:0.5%:0V" << false << 0 << 0.0 << 0.0;
    QTest::newRow("missing part") << "2:0.5%" << false << 0 << 0.0 << 0.0;
    QTest::newRow("gain too large") << "2:80%:0V" << false << 0 << 0.0 << 0.0;
    QTest::newRow("text") << "two:one:zero" << false << 0 << 0.0 << 0.0;
}

void TestPhysicalOutputs::parseError()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, channel);
    QFETCH(double, gain);
    QFETCH(double, offsetFraction);
    const auto parsed = PhysicalOutputs::parseError(text);
    QCOMPARE(parsed.has_value(), ok);
    if (!ok)
        return;
    QCOMPARE(parsed->first, channel);
    QCOMPARE(parsed->second.gainPercent, gain);
    // offsetFraction comes from a division, so it is compared within 1e-12 rather than exactly.
    QVERIFY(qAbs(parsed->second.offsetFraction - offsetFraction) < 1e-12);
}

void TestPhysicalOutputs::fraction_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("trim");
    QTest::addColumn<double>("fraction");
    // Raw 2000 gives 0.5, so raw 4000 is full scale.
    QTest::newRow("exact") << "1:0:0" << 2000 << 0 << 0.5;
    QTest::newRow("gain") << "1:0.5%:0mA" << 4000 << 0 << 1.005;
    QTest::newRow("offset") << "1:0:0.02mA" << 0 << 0 << 0.001;
    // Ten trim steps add 0.5%, so each step is 0.05%: 4000 with +10 gives 1.005.
    QTest::newRow("trim +10 steps") << "1:0:0" << 4000 << 10 << 1.005;
    // Gain and trim multiply rather than add: 1.005 × 0.995, not 1.0.
    QTest::newRow("trim cancels gain") << "1:0.5%:0mA" << 4000 << -10 << 1.005 * 0.995;
    // A negative offset at raw 0 is clamped to 0.
    QTest::newRow("never below zero") << "1:0:-0.1V" << 0 << 0 << 0.0;
    // Raw 65535 is capped at 1.1 of full scale.
    QTest::newRow("ceiling") << "1:0:0" << 65535 << 0 << 1.1;
}

void TestPhysicalOutputs::fraction()
{
    QFETCH(QString, error);
    QFETCH(int, raw);
    QFETCH(int, trim);
    QFETCH(double, fraction);
    PhysicalOutputs outputs;
    const auto parsed = PhysicalOutputs::parseError(error);
    QVERIFY(parsed);
    outputs.setError(parsed->first, parsed->second);
    // The failure message prints the value to 15 digits, so a near miss shows how far off it was.
    QVERIFY2(qAbs(outputs.fraction(1, quint16(raw), qint16(trim)) - fraction) < 1e-12,
             qPrintable(QString::number(outputs.fraction(1, quint16(raw), qint16(trim)), 'g', 15)));
}

void TestPhysicalOutputs::fileFollowsWrites()
{
    PhysicalOutputs outputs;
    outputs.setError(2, {0.5, 0.0});
    // Volts are fraction × 10 and milliamperes fraction × 20. CH2 is 0.5 × 1.005 = 0.5025, giving
    // 5.0250 V and 10.0500 mA. CH3 is 1 × 0.995, giving 9.9500 V and 19.9000 mA.
    QCOMPARE(outputs.fileText({0, 2000, 4000, 0}, {0, 0, -10, 0}),
             QStringLiteral("CH1 V 0.0000\nCH1 mA 0.0000\nCH2 V 5.0250\nCH2 mA 10.0500\nCH3 V 9.9500\nCH3 mA 19.9000\n"
                            "CH4 V 0.0000\nCH4 mA 0.0000\n"));

    // The model calls back after each write, before its reply goes out.
    int calls = 0;
    ModuleModel::Options options;
    // The callback counts writes; it is captured by reference, so it must not outlive calls.
    options.written = [&] { ++calls; };
    ModuleModel model(options);
    const auto frame = [](const char *hex) {
        QByteArray f = QByteArray::fromHex(hex);
        quint8 low = 0, high = 0;
        GetCRC(f, f.size(), low, high);
        // The CRC goes low byte first, then high byte, as in the frames the model accepts.
        return f.append(char(low)).append(char(high));
    };
    const QByteArray write = frame("010601A507D0");
    QVERIFY(model.handle(write));
    QCOMPARE(calls, 1);
    // The write went to 0x1A5, that is OutputValue + 1, the second output channel.
    QCOMPARE(*model.holdingRegister(ModuleModel::OutputValue + 1), quint16(2000));
    QVERIFY(model.handle(frame("010301A40004")));
    QCOMPARE(calls, 1); // a read changes nothing
}

// The disk fills up: the write says why it failed, and the meter still reads the last whole file,
// with no temporary file beside it.
void TestPhysicalOutputs::fullDiskKeepsTheLastFile()
{
    SmallDisk disk;
    SMALLDISK_OR_SKIP(disk);
    const QString path = disk.filePath(QStringLiteral("outputs.txt"));
    QCommandLineParser parser;
    PhysicalOutputs::addTo(parser);
    // The outputs file path reaches PhysicalOutputs only through the parsed options, as on the
    // command line.
    QVERIFY(parser.parse({QStringLiteral("kt22-sim"), QStringLiteral("--outputs-file"), path}));
    PhysicalOutputs outputs;
    // An empty string means success for both readFrom and writeFile.
    QCOMPARE(outputs.readFrom(parser), QString());
    QCOMPARE(outputs.writeFile({0, 2000, 0, 0}, {0, 0, 0, 0}), QString());
    const QString before = outputs.fileText({0, 2000, 0, 0}, {0, 0, 0, 0});
    const auto fileText = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QCOMPARE(fileText(), before);

    QVERIFY(disk.fill());
    const QString error = outputs.writeFile({4000, 4000, 4000, 4000}, {0, 0, 0, 0});
    // The message names the file and carries the system error text.
    QVERIFY2(error.startsWith(QStringLiteral("cannot write the outputs file %1: ").arg(path)), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("No space left on device")), qPrintable(error));
    QCOMPARE(fileText(), before);
    // QDir::Hidden is needed so that dot-files are listed. Besides .fill, only outputs.txt may
    // remain.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral(".fill"), QStringLiteral("outputs.txt")}));
}

KT22_TEST_GUILESS_MAIN(TestPhysicalOutputs)
#include "tst_physicaloutputs.moc"
