// Cross-checks our CRC-16 against libmodbus, a Modbus implementation that nobody here wrote:
// libmodbus appends its own CRC to raw request bodies and sends them over a pseudo-terminal;
// the frames read from the other end must equal ours.

#include "codec/crc16.h"
#include "testmain.h"

#include <QTest>
#include <modbus/modbus.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

// Each row sends a body through libmodbus, which adds its own CRC, and reads the framed bytes back
// from the pseudo-terminal's master side to compare with appendCrc.
class TestCrcLibmodbus : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sameFrames_data();
    void sameFrames();

private:
    QByteArray readFrame(int expected);
    // Master side of the pseudo-terminal; it stays -1 until opened, which cleanupTestCase uses to
    // skip closing it.
    int m_master = -1;
    modbus_t *m_ctx = nullptr;
};

void TestCrcLibmodbus::initTestCase()
{
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal; grantpt and
    // unlockpt must succeed before the slave path from ptsname can be opened.
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(m_master >= 0);
    QVERIFY(grantpt(m_master) == 0);
    QVERIFY(unlockpt(m_master) == 0);
    const char *slave = ptsname(m_master);
    QVERIFY(slave);
    m_ctx = modbus_new_rtu(slave, 9600, 'N', 8, 1);
    QVERIFY(m_ctx);
    // Connecting opens the slave path, and every row of sameFrames relies on it.
    QCOMPARE(modbus_connect(m_ctx), 0);
}

void TestCrcLibmodbus::cleanupTestCase()
{
    if (m_ctx) {
        modbus_close(m_ctx);
        modbus_free(m_ctx);
    }
    if (m_master >= 0)
        ::close(m_master);
}

// Reads until `expected` bytes have come, stopping early after 2 seconds with nothing to read or
// on a failed read, so a short frame comes back short instead of hanging the test.
QByteArray TestCrcLibmodbus::readFrame(int expected)
{
    QByteArray out;
    while (out.size() < expected) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            break;
        char buf[256];
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

void TestCrcLibmodbus::sameFrames_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("read station") << QByteArray::fromHex("0103001E0001");
    QTest::newRow("probe") << QByteArray::fromHex("000300000005");
    QTest::newRow("write output") << QByteArray::fromHex("010601A507D0");
    QTest::newRow("write calibration") << QByteArray::fromHex("FF0601B8FFFB");
    QTest::newRow("input registers") << QByteArray::fromHex("110400070001");
    QTest::newRow("write multiple")
        << QByteArray::fromHex("011000C80008100042004200420042004200420042 0042");
    QTest::newRow("all ones") << QByteArray(12, char(0xFF));
    QTest::newRow("zeros") << QByteArray(7, char(0));
}

void TestCrcLibmodbus::sameFrames()
{
    QFETCH(QByteArray, body);
    // libmodbus appends the two CRC bytes, so a 6-byte body must give 8 bytes sent and 8 bytes
    // read.
    const int sent = modbus_send_raw_request(m_ctx, reinterpret_cast<const uint8_t *>(body.constData()),
                                             int(body.size()));
    QCOMPARE(sent, int(body.size()) + 2);
    QCOMPARE(readFrame(int(body.size()) + 2), appendCrc(body));
    QVERIFY(CheckCRC(appendCrc(body), body.size() + 2));
}

KT22_TEST_APPLESS_MAIN(TestCrcLibmodbus)
#include "tst_crc_libmodbus.moc"
