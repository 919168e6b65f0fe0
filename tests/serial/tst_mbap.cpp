// Modbus TCP framing: RTU requests to MBAP requests, MBAP replies back to RTU frames, and the
// network address text.

#include "codec/crc16.h"
#include "hexbytes.h"
#include "serial/mbap.h"
#include "serial/networkaddress.h"
#include "testmain.h"

#include <QTest>

class TestMbap : public QObject
{
    Q_OBJECT
private slots:
    void request_data();
    void request();
    void reply_data();
    void reply();
    void address_data();
    void address();
};

// An MBAP request is the 2-byte transaction id, protocol id 0, and a 2-byte length counting the
// unit id and PDU, followed by the RTU frame without its CRC. The 6-byte read gives length 00 06,
// and the 9-byte write gives 00 09.
void TestMbap::request_data()
{
    QTest::addColumn<QByteArray>("rtu");
    QTest::addColumn<int>("tid");
    QTest::addColumn<QByteArray>("adu");
    QTest::newRow("read holding") << appendCrc(hex("01 03 00 21 00 01")) << 0x1234
                                  << hex("12 34 00 00 00 06 01 03 00 21 00 01");
    QTest::newRow("write multiple, station 7") << appendCrc(hex("07 10 01 A4 00 01 02 0F A0")) << 0xFFFF
                                               << hex("FF FF 00 00 00 09 07 10 01 A4 00 01 02 0F A0");
    // Station 0 is passed on as unit 0, like any other station.
    QTest::newRow("broadcast") << appendCrc(hex("00 06 00 1E 00 02")) << 1 << hex("00 01 00 00 00 06 00 06 00 1E 00 02");
    QByteArray badCrc = appendCrc(hex("01 03 00 21 00 01"));
    // Flipping the low bit of the last CRC byte makes the check fail.
    badCrc[badCrc.size() - 1] = char(badCrc.back() ^ 1);
    QTest::newRow("bad crc refused") << badCrc << 1 << QByteArray();
    // Too few bytes give an empty result, as a bad CRC does.
    QTest::newRow("too short") << hex("01 03 00") << 1 << QByteArray();
}

void TestMbap::request()
{
    QFETCH(QByteArray, rtu);
    QFETCH(int, tid);
    QFETCH(QByteArray, adu);
    // Compared as spaced hex so that a failure prints readable bytes.
    QCOMPARE(Mbap::request(rtu, quint16(tid)).toHex(' '), adu.toHex(' '));
}

void TestMbap::reply_data()
{
    // The reader expects transaction 0x0005; `pieces` arrive one after another.
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<bool>("garbage");
    // Length 5 counts the unit 01 and the four PDU bytes 03 02 12 34. The reader hands up unit and
    // PDU with a CRC appended.
    const QByteArray good = hex("00 05 00 00 00 05 01 03 02 12 34");
    const QByteArray goodRtu = appendCrc(hex("01 03 02 12 34"));
    QTest::newRow("whole") << QList<QByteArray>{good} << QList<QByteArray>{goodRtu} << 0 << false;
    // Builds one single-byte piece for each byte of the reply.
    QTest::newRow("byte by byte") << [&] { QList<QByteArray> l; for (char c : good) l.append(QByteArray(1, c)); return l; }()
                                  << QList<QByteArray>{goodRtu} << 0 << false;
    QTest::newRow("split in header") << QList<QByteArray>{good.left(3), good.mid(3)} << QList<QByteArray>{goodRtu} << 0 << false;
    QTest::newRow("late reply then ours, coalesced")
        << QList<QByteArray>{hex("00 04 00 00 00 05 01 03 02 99 99") + good} << QList<QByteArray>{goodRtu} << 1 << false;
    QTest::newRow("wrong transaction id only") << QList<QByteArray>{hex("00 06 00 00 00 05 01 03 02 12 34")}
                                               << QList<QByteArray>{} << 1 << false;
    // The expected reply is handed up once; a repeat counts as skipped.
    QTest::newRow("ours twice: second is not handed up") << QList<QByteArray>{good + good} << QList<QByteArray>{goodRtu} << 1 << false;
    QTest::newRow("wrong protocol") << QList<QByteArray>{hex("00 05 00 01 00 05 01 03 02 12 34")}
                                    << QList<QByteArray>{} << 0 << true;
    QTest::newRow("length zero") << QList<QByteArray>{hex("00 05 00 00 00 00")} << QList<QByteArray>{} << 0 << true;
    // 0x0100 = 256 is refused from the header alone, before the rest arrives.
    QTest::newRow("length too big") << QList<QByteArray>{hex("00 05 00 00 01 00 01")} << QList<QByteArray>{} << 0 << true;
    // Nine bytes are announced but only five are present: no frame and no garbage yet.
    QTest::newRow("length longer than sent: waits") << QList<QByteArray>{hex("00 05 00 00 00 09 01 03 02 12 34")}
                                                    << QList<QByteArray>{} << 0 << false;
    // Length 4 takes 01 03 02 12 as the frame. The leftover starts a header whose protocol id, 78
    // 9A, is not 0.
    QTest::newRow("length shorter than sent: cut, rest is garbage")
        << QList<QByteArray>{hex("00 05 00 00 00 04 01 03 02 12 34 56 78 9A BC DE F0")}
        << QList<QByteArray>{appendCrc(hex("01 03 02 12"))} << 0 << true;
    // Function code 83 with exception code 02: three bytes after the header.
    QTest::newRow("exception reply") << QList<QByteArray>{hex("00 05 00 00 00 03 01 83 02")}
                                     << QList<QByteArray>{appendCrc(hex("01 83 02"))} << 0 << false;
}

void TestMbap::reply()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(int, skipped);
    QFETCH(bool, garbage);
    Mbap::ReplyReader reader;
    reader.expect(5);
    QList<QByteArray> got;
    int gotSkipped = 0;
    bool gotGarbage = false;
    // Results are summed over all pieces, since a frame may complete only on a later feed.
    for (const QByteArray &piece : pieces) {
        const auto r = reader.feed(piece);
        got += r.frames;
        gotSkipped += r.skipped;
        gotGarbage = gotGarbage || !r.garbage.isEmpty();
    }
    QCOMPARE(got, frames);
    // Every frame handed up must carry a valid CRC.
    for (const QByteArray &f : got)
        QVERIFY(CheckCRC(f, f.size()));
    QCOMPARE(gotSkipped, skipped);
    QCOMPARE(gotGarbage, garbage);
    if (garbage) // once broken, nothing more is taken from the stream
        QVERIFY(!reader.feed(hex("00 05 00 00 00 05 01 03 02 12 34")).garbage.isEmpty());
}

// In invalid rows, host and port are never checked.
void TestMbap::address_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("rtu");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("tcp") << "tcp://127.0.0.1:502" << true << false << "127.0.0.1" << 502;
    QTest::newRow("rtu+tcp name") << "rtu+tcp://gw.example.com:4001" << true << true << "gw.example.com" << 4001;
    QTest::newRow("ipv6") << "tcp://[::1]:1502" << true << false << "::1" << 1502;
    // Without a port, tcp takes 502, while rtu+tcp requires one (see the rows below).
    QTest::newRow("no port: Modbus TCP's") << "tcp://127.0.0.1" << true << false << "127.0.0.1" << 502;
    QTest::newRow("name, no port") << "tcp://gw.example.com" << true << false << "gw.example.com" << 502;
    QTest::newRow("ipv6, no port") << "tcp://[::1]" << true << false << "::1" << 502;
    QTest::newRow("colon, no port") << "tcp://127.0.0.1:" << false << false << "" << 0;
    QTest::newRow("rtu+tcp, no port") << "rtu+tcp://127.0.0.1" << false << false << "" << 0;
    QTest::newRow("no host") << "tcp://" << false << false << "" << 0;
    QTest::newRow("port 0") << "tcp://127.0.0.1:0" << false << false << "" << 0;
    QTest::newRow("port too big") << "tcp://127.0.0.1:65536" << false << false << "" << 0;
    QTest::newRow("path") << "tcp://127.0.0.1:502/x" << false << false << "" << 0;
    QTest::newRow("user") << "tcp://a@127.0.0.1:502" << false << false << "" << 0;
    QTest::newRow("other scheme") << "udp://127.0.0.1:502" << false << false << "" << 0;
    // The scheme is matched case-sensitively.
    QTest::newRow("upper-case scheme") << "TCP://127.0.0.1:502" << false << false << "" << 0;
    QTest::newRow("device path") << "/dev/ttyUSB0" << false << false << "" << 0;
}

void TestMbap::address()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(bool, rtu);
    QFETCH(QString, host);
    QFETCH(int, port);
    const auto a = NetworkAddress::parse(text);
    QCOMPARE(a.has_value(), valid);
    if (!a)
        return;
    QCOMPARE(a->kind == NetworkAddress::Kind::RtuOverTcp, rtu);
    QCOMPARE(a->host, host);
    QCOMPARE(int(a->port), port);
    // Written out in full, the port included.
    QCOMPARE(a->text(), text.endsWith(QLatin1Char(']')) || !text.section(QLatin1Char('/'), 2).contains(QLatin1Char(':'))
                            ? text + QStringLiteral(":502")
                            : text);
}

KT22_TEST_GUILESS_MAIN(TestMbap)
#include "tst_mbap.moc"
