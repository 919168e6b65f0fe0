// Cutting the received byte stream into requests: by length, across chunk borders, with garbage
// kept until a silence, and never growing past the longest frame.

#include "codec/crc16.h"
#include "codec/hextext.h"
#include "hexbytes.h"
#include "rtuframer.h"
#include "testmain.h"

#include <QTest>

namespace {
// Flips bits in the last byte only, so the length stays the same but the CRC no longer matches.
QByteArray broken(QByteArray f)
{
    f[f.size() - 1] = char(f[f.size() - 1] ^ 0x5A);
    return f;
}

// Every `step` bytes a new chunk.
QByteArrayList chunks(const QByteArray &bytes, int step)
{
    QByteArrayList list;
    // The last chunk may be shorter, e.g. 8 bytes in steps of 3 give chunks of 3, 3 and 2.
    for (int i = 0; i < bytes.size(); i += step)
        list << bytes.mid(i, step);
    return list;
}

// Frames are compared as hex text so that a failing comparison prints readable bytes.
QStringList hexList(const QByteArrayList &frames)
{
    QStringList out;
    for (const QByteArray &f : frames)
        out << GetHEXString(f);
    return out;
}

// The 03, 06 and 10 requests have lengths expectedLength knows; function 2B is not one of them, so
// that frame can only end at a silence.
const QByteArray readId = frame("010300210001");
const QByteArray writeOut = frame("010601A50FA0");
const QByteArray writeAll = frame("011000C8000204002A0042");
const QByteArray unknown = frame("012B0E0100");
} // namespace

class TestRtuFramer : public QObject
{
    Q_OBJECT
private slots:
    void feed_data();
    void feed();
    void overflowIsHandedOut();
    void resyncAfterSilence();
    void expectedLength_data();
    void expectedLength();
};

void TestRtuFramer::feed_data()
{
    QTest::addColumn<QByteArrayList>("input");
    QTest::addColumn<QByteArrayList>("frames"); // handed out while feeding
    QTest::addColumn<QByteArray>("atSilence");  // what a silence hands out afterwards

    QTest::newRow("one read") << QByteArrayList{readId} << QByteArrayList{readId} << QByteArray();
    QTest::newRow("read byte by byte") << chunks(readId, 1) << QByteArrayList{readId} << QByteArray();
    QTest::newRow("two requests in one chunk")
        << QByteArrayList{readId + writeOut} << QByteArrayList{readId, writeOut} << QByteArray();
    // The first chunk of 5 bytes stops before the byte count at index 6, so the length of this 10
    // request is known only once the second chunk arrives.
    QTest::newRow("10 split inside its header") << chunks(writeAll, 5) << QByteArrayList{writeAll} << QByteArray();
    QTest::newRow("10 then 03, in threes")
        << chunks(writeAll + readId, 3) << QByteArrayList{writeAll, readId} << QByteArray();
    // The three bytes after the full request stay pending, and only the silence hands them out.
    QTest::newRow("request and the start of the next")
        << QByteArrayList{readId + writeOut.left(3)} << QByteArrayList{readId} << writeOut.left(3);
    QTest::newRow("unknown function waits for silence")
        << QByteArrayList{unknown} << QByteArrayList{} << unknown;
    QTest::newRow("bad CRC waits for silence")
        << QByteArrayList{broken(readId)} << QByteArrayList{} << broken(readId);
    // FF 01 reads as address FF with function 01, which has no known length, so the good request
    // behind it is held too.
    QTest::newRow("a good request behind garbage is given up with it")
        << QByteArrayList{QByteArray::fromHex("FF") + readId} << QByteArrayList{}
        << QByteArray::fromHex("FF") + readId;
    QTest::newRow("lone byte") << QByteArrayList{QByteArray::fromHex("01")} << QByteArrayList{}
                               << QByteArray::fromHex("01");
    // A byte count of FA (250) gives 7 + 250 + 2 = 259, which is longer than the 256 allowed, so
    // nothing is handed out.
    QTest::newRow("10 with a byte count beyond any frame")
        << QByteArrayList{QByteArray::fromHex("011000C8007DFA0000")} << QByteArrayList{}
        << QByteArray::fromHex("011000C8007DFA0000");
}

void TestRtuFramer::feed()
{
    QFETCH(QByteArrayList, input);
    QFETCH(QByteArrayList, frames);
    QFETCH(QByteArray, atSilence);

    RtuFramer framer;
    QByteArrayList out;
    for (const QByteArray &chunk : input)
        out += framer.feed(chunk);
    QCOMPARE(hexList(out), hexList(frames));
    // Bytes are pending exactly when the silence has something to hand out.
    QCOMPARE(framer.hasPending(), !atSilence.isEmpty());
    QCOMPARE(GetHEXString(framer.flush()), GetHEXString(atSilence));
    QVERIFY(!framer.hasPending());
}

void TestRtuFramer::overflowIsHandedOut()
{
    RtuFramer framer;
    QByteArrayList out;
    // The feed is 1000 bytes in chunks of 100. With a MaxFrame of 256, for example, the garbage is
    // handed out at 300, 600 and 900 bytes, which leaves 100 for flush.
    for (int i = 0; i < 10; ++i)
        out += framer.feed(QByteArray(100, char(0xFF)));
    // Without a silence, garbage is given up whenever the longest frame is reached.
    QCOMPARE(out.size(), 3);
    for (const QByteArray &chunk : out)
        QVERIFY(chunk.size() >= RtuFramer::MaxFrame && chunk.size() < RtuFramer::MaxFrame + 100);
    QVERIFY(framer.flush().size() < RtuFramer::MaxFrame);
}

void TestRtuFramer::resyncAfterSilence()
{
    RtuFramer framer;
    // 01 03 A5 starts like a read, so the eight bytes from there fail their CRC and everything
    // waits. Once flush has emptied the buffer, the next good request is framed at once.
    QVERIFY(framer.feed(QByteArray::fromHex("0103A5") + broken(readId)).isEmpty());
    QVERIFY(!framer.flush().isEmpty());
    QCOMPARE(hexList(framer.feed(readId)), hexList({readId}));
    QVERIFY(!framer.hasPending());
}

void TestRtuFramer::expectedLength_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("length");

    // 0 means the length is not yet known because the header is too short, while -1 means no known
    // request starts this way.
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("address only") << QByteArray::fromHex("01") << 0;
    QTest::newRow("03") << QByteArray::fromHex("0103") << 8;
    QTest::newRow("04") << QByteArray::fromHex("0104") << 8;
    QTest::newRow("06") << QByteArray::fromHex("0106") << 8;
    // A 10 request needs its seventh byte, the byte count, before its length can be known.
    QTest::newRow("10 without byte count") << QByteArray::fromHex("011000C80008") << 0;
    // 7 header bytes + 16 data bytes + 2 CRC bytes = 25.
    QTest::newRow("10 with 16 bytes") << QByteArray::fromHex("011000C8000810") << 25;
    QTest::newRow("10 with 247 bytes") << QByteArray::fromHex("01100000007BF7") << 256;
    QTest::newRow("10 with 248 bytes") << QByteArray::fromHex("01100000007CF8") << -1;
    QTest::newRow("unknown") << QByteArray::fromHex("0105") << -1;
    // 83 has its high bit set, making it an exception code rather than a request.
    QTest::newRow("exception code") << QByteArray::fromHex("0183") << -1;
}

void TestRtuFramer::expectedLength()
{
    QFETCH(QByteArray, head);
    QFETCH(int, length);
    QCOMPARE(RtuFramer::expectedLength(head), length);
}

KT22_TEST_GUILESS_MAIN(TestRtuFramer)
#include "tst_rtuframer.moc"
