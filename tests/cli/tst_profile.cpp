// The profile file on its own: what save writes reads back the same, and a file that is no profile,
// of another version or with a value out of range or inconsistent is refused with one line that
// names the field.

#include "profile.h"
#include "testmain.h"

#include "module/modulesettings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

// Lets a QTest data column hold a QJsonValue, which refused_data needs for its "value" column;
// without it addColumn<QJsonValue> does not compile.
Q_DECLARE_METATYPE(QJsonValue)

namespace {

// Every field has a known value so that round trips and refusals can be checked against it.
// quint16(-5) is stored as 65531 and quint16(-128) as 65408, so the calibration words carry
// negative trims as 16-bit two's complement.
Profile sample()
{
    Profile p;
    p.identifier = 6699;
    p.time = QStringLiteral("2026-12-13T19:30:00Z");
    p.port = QStringLiteral("COM3");
    p.toolVersion = QStringLiteral("1.0");
    p.station = 7;
    p.baudCode = 6;   // 19200
    p.parityCode = 2; // even
    p.stopCode = 2;   // 2
    p.powerOn = {2000, 0, 4000, 1};
    p.calibration = {quint16(-5), 127, quint16(-128), 0};
    return p;
}

// Sets (or, for an undefined value, removes) the value at a path such as "channels/1/powerOn/raw".
QJsonValue withValue(QJsonValue node, QStringList path, const QJsonValue &value)
{
    // Walks one key per level and rebuilds each container on the way back up, because QJsonValue
    // holds copies and an edit deep down must be re-inserted into each parent. For example,
    // "channels/0/powerOn/raw" with 65536 goes from the top object to the "channels" array, then
    // to element 0, then to the "powerOn" object, where "raw" is set. An array key is read with
    // toInt(), and an Undefined value removes the entry instead of setting it.
    const QString key = path.takeFirst();
    if (node.isArray()) {
        QJsonArray array = node.toArray();
        const int index = key.toInt();
        if (path.isEmpty()) {
            if (value.isUndefined())
                array.removeAt(index);
            else
                array[index] = value;
        } else {
            array[index] = withValue(array.at(index), path, value);
        }
        return array;
    }
    QJsonObject object = node.toObject();
    if (path.isEmpty()) {
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
    } else {
        // A key missing here gives an Undefined value, whose toObject() is empty, so the recursion
        // creates the missing objects along the path.
        object.insert(key, withValue(object.value(key), path, value));
    }
    return object;
}

QByteArray bytesOf(const QJsonValue &value)
{
    // Only an object survives; any other value becomes {} through toObject().
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

} // namespace

class TestProfile : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void fileHoldsRawWordsAndUnitsBeside();
    void fieldsInApplyOrder();
    void refused_data();
    void refused();
    void refusedFiles_data();
    void refusedFiles();
    void everyRegisterWordIsRead_data();
    void everyRegisterWordIsRead();
    void keyTwiceIsRefused_data();
    void keyTwiceIsRefused();
};

void TestProfile::roundTrip_data()
{
    QTest::addColumn<bool>("outputs");
    QTest::newRow("without outputs") << false;
    QTest::newRow("with outputs") << true;
}

void TestProfile::roundTrip()
{
    QFETCH(bool, outputs);
    // Both rows save to a real file and read it back, so writeFile and readFile are tested
    // together rather than toJson alone.
    Profile p = sample();
    if (outputs)
        p.outputs = Profile::Channels{4000, 3, 2, 1};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.json"));
    QCOMPARE(p.writeFile(path), QString());
    const Profile::ReadResult r = Profile::readFile(path);
    QVERIFY2(r.profile, qPrintable(r.error));
    const Profile &q = *r.profile;
    QCOMPARE(q.identifier, p.identifier);
    QCOMPARE(q.time, p.time);
    QCOMPARE(q.port, p.port);
    QCOMPARE(q.toolVersion, p.toolVersion);
    QCOMPARE(q.station, p.station);
    QCOMPARE(q.baudCode, p.baudCode);
    QCOMPARE(q.parityCode, p.parityCode);
    QCOMPARE(q.stopCode, p.stopCode);
    QVERIFY(q.powerOn == p.powerOn);
    QVERIFY(q.calibration == p.calibration);
    // Outputs are optional, and their absence must also survive the round trip, not only their
    // values.
    QCOMPARE(q.outputs.has_value(), outputs);
    if (outputs)
        QVERIFY(*q.outputs == *p.outputs);
}

void TestProfile::fileHoldsRawWordsAndUnitsBeside()
{
    // The sample's CH1 power-on word 2000 must appear as 5.0 V and 10.0 mA beside the raw word.
    // Its calibration word 65531 appears as the signed value -5. With no outputs set, the channel
    // carries no "output" key at all.
    const QJsonObject json = sample().toJson();
    QCOMPARE(json.value(QStringLiteral("format")).toString(), QStringLiteral("kt22-profile"));
    QCOMPARE(json.value(QStringLiteral("version")).toInt(), 1);
    // The line settings in the names and shapes of the --json output.
    QCOMPARE(json.value(QStringLiteral("baudRate")).toInt(), 19200);
    QCOMPARE(json.value(QStringLiteral("baudCode")).toInt(), 6);
    QCOMPARE(json.value(QStringLiteral("parity")).toString(), QStringLiteral("even"));
    QCOMPARE(json.value(QStringLiteral("stopBits")).toDouble(), 2.0);
    const QJsonObject ch1 = json.value(QStringLiteral("channels")).toArray().at(0).toObject();
    QCOMPARE(ch1.value(QStringLiteral("channel")).toInt(), 1);
    const QJsonObject powerOn = ch1.value(QStringLiteral("powerOn")).toObject();
    QCOMPARE(powerOn.value(QStringLiteral("raw")).toInt(), 2000);
    QCOMPARE(powerOn.value(QStringLiteral("V")).toDouble(), 5.0);
    QCOMPARE(powerOn.value(QStringLiteral("mA")).toDouble(), 10.0);
    const QJsonObject calibration = ch1.value(QStringLiteral("calibration")).toObject();
    QCOMPARE(calibration.value(QStringLiteral("raw")).toInt(), 65531);
    QCOMPARE(calibration.value(QStringLiteral("value")).toInt(), -5);
    QVERIFY(!ch1.contains(QStringLiteral("output")));
}

void TestProfile::fieldsInApplyOrder()
{
    Profile p = sample();
    p.outputs = Profile::Channels{1, 2, 3, 4};
    // Sixteen fields are expected: three groups of four channel values, then four line settings.
    // names.mid(12) is the last four.
    QStringList names;
    QList<quint16> registers;
    for (const Profile::Field &f : p.fields()) {
        names.append(Profile::fieldName(f.kind, f.channel));
        registers.append(f.reg);
    }
    // Channel values first; the line settings after them and the station address last.
    QCOMPARE(names.mid(0, 4).join(QLatin1Char(',')), QStringLiteral("CH1 output,CH2 output,CH3 output,CH4 output"));
    QCOMPARE(names.mid(12).join(QLatin1Char(',')), QStringLiteral("baud rate,stop bits,parity,station"));
    // The full register list is compared, so any change to the order in which fields are applied
    // fails here, even where the names would still match.
    QCOMPARE(registers, (QList<quint16>{0x1A4, 0x1A5, 0x1A6, 0x1A7, 0x1F4, 0x1F5, 0x1F6, 0x1F7, 0x1B8, 0x1B9, 0x1BA, 0x1BB,
                                        0x1F, 0x22, 0x23, 0x1E}));
}

void TestProfile::refused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("value"); // undefined: the field is removed
    QTest::addColumn<QString>("error");

    // An Undefined value tells withValue to remove the field rather than set it.
    const QJsonValue none = QJsonValue(QJsonValue::Undefined);
    QTest::newRow("another format") << "format" << QJsonValue(QStringLiteral("other")) << "not a profile";
    QTest::newRow("no format") << "format" << none << "not a profile";
    QTest::newRow("version 2") << "version" << QJsonValue(2) << "profile version 2 is not known";
    QTest::newRow("version as text") << "version" << QJsonValue(QStringLiteral("1")) << "profile version \"1\" is not known";
    QTest::newRow("station beyond a word") << "station" << QJsonValue(65536) << "\"station\" must be a whole number from 0 to 65535";
    QTest::newRow("station -1") << "station" << QJsonValue(-1) << "\"station\" must be a whole number from 0 to 65535";
    QTest::newRow("station 1.5") << "station" << QJsonValue(1.5) << "\"station\" must be a whole number";
    QTest::newRow("no station") << "station" << none << "\"station\" is missing";
    QTest::newRow("rate the module lacks") << "baudRate" << QJsonValue(14400) << "\"baudRate\" holds no value the module knows";
    // The sample's baudRate is 19200 with code 6, so code 5 contradicts the rate, even though 5
    // may be a valid code on its own.
    QTest::newRow("rate and code disagree") << "baudCode" << QJsonValue(5) << "\"baudRate\" and \"baudCode\" disagree";
    QTest::newRow("unknown parity") << "parity" << QJsonValue(QStringLiteral("mark")) << "\"parity\" holds no value";
    QTest::newRow("stop bits 3") << "stopBits" << QJsonValue(3) << "\"stopBits\" holds no value";
    QTest::newRow("power-on beyond a word")
        << "channels/0/powerOn/raw" << QJsonValue(65536) << "CH1 \"powerOn\" \"raw\" must be a whole number from 0 to 65535";
    QTest::newRow("power-on negative") << "channels/0/powerOn/raw" << QJsonValue(-1) << "CH1 \"powerOn\" \"raw\" must be";
    // The raw 2000 reads as 5.0000 V, so 6 V is refused, and the message names both the raw word
    // and the volts it gives.
    QTest::newRow("volts disagree with raw")
        << "channels/0/powerOn/V" << QJsonValue(6) << "CH1 \"powerOn\" \"V\" does not match its \"raw\" 2000 (5.0000 V)";
    QTest::newRow("milliamperes disagree with raw")
        << "channels/2/powerOn/mA" << QJsonValue(19.99) << "CH3 \"powerOn\" \"mA\" does not match";
    QTest::newRow("trim beyond a word")
        << "channels/1/calibration/raw" << QJsonValue(65536) << "CH2 \"calibration\" \"raw\" must be a whole number from 0 to 65535";
    // The raw 65531 is the trim -5, so a value of 5 differs only in sign and must still be
    // refused.
    QTest::newRow("trim value disagrees")
        << "channels/0/calibration/value" << QJsonValue(5) << "CH1 \"calibration\" \"value\" does not match its \"raw\" 65531";
    QTest::newRow("three channels") << "channels/3" << none << "\"channels\" must list the 4 channels";
    // Channel entry 1 is renumbered to 1, which duplicates entry 0.
    QTest::newRow("channel twice") << "channels/1/channel" << QJsonValue(1) << "channel 1 is listed twice";
    QTest::newRow("channel 5") << "channels/1/channel" << QJsonValue(5) << "\"channel\" must be a whole number from 1 to 4";
    // The sample has no outputs, so giving one to channel 1 alone leaves the other three without
    // one.
    QTest::newRow("output on one channel only")
        << "channels/0/output" << QJsonValue(QJsonObject{{QStringLiteral("raw"), 1}}) << "\"output\" must be given for every channel";
    QTest::newRow("no power-on") << "channels/2/powerOn" << none << "CH3 \"powerOn\" is missing";
    QTest::newRow("port not a text") << "port" << QJsonValue(3) << "\"port\" must be a text";
}

void TestProfile::refused()
{
    QFETCH(QString, path);
    QFETCH(QJsonValue, value);
    QFETCH(QString, error);
    // Checking the unchanged sample first ensures that a refusal below comes from the single edit
    // and not from the sample itself.
    const QJsonValue good = sample().toJson();
    QVERIFY(Profile::fromJson(bytesOf(good)).profile);
    const Profile::ReadResult r = Profile::fromJson(bytesOf(withValue(good, path.split(QLatin1Char('/')), value)));
    QVERIFY(!r.profile);
    QVERIFY2(r.error.contains(error), qPrintable(r.error));
    // Each refusal must be a single line.
    QVERIFY(!r.error.contains(QLatin1Char('\n')));
}

void TestProfile::refusedFiles_data()
{
    QTest::addColumn<QString>("name");
    // An empty content means no file is created, which the "missing" row relies on. The "folder"
    // row uses "." to name the temporary folder itself.
    QTest::addColumn<QByteArray>("content"); // empty: nothing is created
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << "missing.json" << QByteArray() << "there is no file";
    QTest::newRow("folder") << "." << QByteArray() << "is not a regular file";
    QTest::newRow("not JSON") << "p.json" << QByteArray("format: kt22-profile") << "not JSON";
    QTest::newRow("JSON array") << "p.json" << QByteArray("[1,2]") << "not a JSON object";
    // One byte over the limit, all spaces, must be refused for its size rather than as bad JSON,
    // so the size is checked before parsing.
    QTest::newRow("too large") << "p.json" << QByteArray(Profile::MaxFileBytes + 1, ' ') << "larger than";
}

void TestProfile::refusedFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    const Profile::ReadResult r = Profile::readFile(path);
    QVERIFY(!r.profile);
    QVERIFY2(r.error.contains(error), qPrintable(r.error));
}

void TestProfile::everyRegisterWordIsRead_data()
{
    // A value a register holds is a value the profile carries: each saved and read back.
    QTest::addColumn<QString>("field");
    // Words travel as int because that is the column type. quint16(-300) becomes 65236, and the
    // test turns it back into a 16-bit word.
    QTest::addColumn<int>("word");
    QTest::newRow("trim -300") << "calibration" << int(quint16(-300));
    QTest::newRow("trim 128") << "calibration" << 128;
    QTest::newRow("trim -32768") << "calibration" << 0x8000;
    QTest::newRow("trim 32767") << "calibration" << 0x7FFF;
    QTest::newRow("power-on above full scale") << "powerOn" << 4001;
    QTest::newRow("power-on 65535") << "powerOn" << 0xFFFF;
    QTest::newRow("output 65535") << "output" << 0xFFFF;
    QTest::newRow("station 0") << "station" << 0;
    QTest::newRow("station 255") << "station" << 255;
    QTest::newRow("station 65535") << "station" << 0xFFFF;
    QTest::newRow("baud code of no rate") << "baud" << 17;
    // codeForBaudRate returns an optional, and dereferencing it assumes these rates have codes.
    QTest::newRow("baud 43000") << "baud" << *ModuleSettings::codeForBaudRate(43000);
    QTest::newRow("baud 56000") << "baud" << *ModuleSettings::codeForBaudRate(56000);
    QTest::newRow("stop bits 1.5") << "stop" << 1;
    QTest::newRow("stop code 9") << "stop" << 9;
    QTest::newRow("parity code 65535") << "parity" << 0xFFFF;
}

void TestProfile::everyRegisterWordIsRead()
{
    QFETCH(QString, field);
    QFETCH(int, word);
    Profile p = sample();
    p.outputs = Profile::Channels{1, 2, 3, 4};
    // Channel words go through the 16-bit w, while station and the codes take the int as it is.
    const quint16 w = quint16(word);
    if (field == QLatin1String("calibration"))
        p.calibration[1] = w;
    else if (field == QLatin1String("powerOn"))
        p.powerOn[2] = w;
    else if (field == QLatin1String("output"))
        (*p.outputs)[3] = w;
    else if (field == QLatin1String("station"))
        p.station = word;
    else if (field == QLatin1String("baud"))
        p.baudCode = word;
    else if (field == QLatin1String("stop"))
        p.stopCode = word;
    else
        p.parityCode = word;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.json"));
    QCOMPARE(p.writeFile(path), QString());
    const Profile::ReadResult r = Profile::readFile(path);
    QVERIFY2(r.profile, qPrintable(r.error));
    // Every field is compared, not only the edited one, so a value that shifts or clobbers a
    // neighbouring field also fails.
    QCOMPARE(r.profile->calibration, p.calibration);
    QCOMPARE(r.profile->powerOn, p.powerOn);
    QCOMPARE(r.profile->outputs, p.outputs);
    QCOMPARE(r.profile->station, p.station);
    QCOMPARE(r.profile->baudCode, p.baudCode);
    QCOMPARE(r.profile->stopCode, p.stopCode);
    QCOMPARE(r.profile->parityCode, p.parityCode);
}

void TestProfile::keyTwiceIsRefused_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QString>("error");
    QTest::newRow("station") << QByteArray("\"station\":") << QByteArray("\"station\":3,\"station\":")
                             << "the key \"station\" appears twice";
    QTest::newRow("spelt with an escape") << QByteArray("\"station\":") << QByteArray("\"st\\u0061tion\":3,\"station\":")
                                          << "the key \"station\" appears twice";
    QTest::newRow("within a channel") << QByteArray("\"powerOn\":{") << QByteArray("\"powerOn\":{\"raw\":7,")
                                      << "the key \"raw\" appears twice in channels[0].powerOn";
    QTest::newRow("a channel's number") << QByteArray("\"channel\":4") << QByteArray("\"channel\":4,\"channel\":4")
                                        << "the key \"channel\" appears twice in channels[3]";
}

void TestProfile::keyTwiceIsRefused()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QString, error);
    // The test starts from compact bytes so that each "from" pattern below appears exactly as
    // written, with no spaces.
    const QByteArray good = bytesOf(sample().toJson());
    // The same key in different objects is no repetition.
    QVERIFY(good.count("\"raw\"") > 1);
    QVERIFY(Profile::fromJson(good).profile);
    QByteArray twice = good;
    // Only the first match is replaced. In the sample, the first "powerOn":{ belongs to
    // channels[0], and "channel":4 belongs to channels[3], which gives those paths in the expected
    // errors.
    const qsizetype at = twice.indexOf(from);
    QVERIFY(at >= 0);
    twice.replace(at, from.size(), to);
    QVERIFY2(QJsonDocument::fromJson(twice).isObject(), twice.constData());
    const Profile::ReadResult r = Profile::fromJson(twice);
    QVERIFY(!r.profile);
    // The whole error is compared exactly, including the path of the object where the key repeats.
    QCOMPARE(r.error, error);
}

KT22_TEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
