// A scan from the front end in real time over real ports: COM1 names a device that is no serial
// port (it never opens), COM2 a pseudo-terminal with nothing behind it, COM3 the simulator at
// 9600 bit/s. The links are made in the test's own ports folder, so COM4 and up (where the
// machine's own serial devices land) are never reached.

#include "../serial/ptypair.h"
#include "autodetect/autodetectfrontend.h"
#include "autodetectform.h"
#include "codec/crc16.h"
#include "codec/hextext.h"
#include "recordingmessagesink.h"
#include "panels/monitor.h"
#include "panels/stationbox.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"
#include "simprocess.h"
#include "testenv.h"
#include "testmain.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

class tst_E2eAutoDetect : public QObject
{
    Q_OBJECT
private slots:
    void scanFindsSimulatorOnCom3();
    void answerLateInTheWindowIsFoundAtItsRate();
};

void tst_E2eAutoDetect::scanFindsSimulatorOnCom3()
{
    TestEnv env;
    const QString ports = env.portsDir();
    QVERIFY(QFile::link(QStringLiteral("/dev/null"), ports + QStringLiteral("/COM1")));
    PtyPair silent;
    QVERIFY(silent.isValid());
    QVERIFY(silent.linkAs(ports, 2));
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("3"), QStringLiteral("--baud"), QStringLiteral("9600")}),
             qPrintable(sim.errorText()));
    QCOMPARE(sim.comPort(), 3);

    cComm comm;
    QTimer timerPCComm;
    comm.InitObject(&timerPCComm);
    QTimer Timer1;
    QPlainTextEdit txtMonitor;
    Monitor monitor(&txtMonitor);
    RecordingMessageSink messages;
    QLineEdit Slaveaddr(QStringLiteral("1"));
    RequestCycle cycle(&comm, &Timer1, &monitor, &messages, stationBoxText(&Slaveaddr));
    AutoDetectForm form({QStringLiteral("COM1"), QStringLiteral("COM2"), QStringLiteral("COM3")});
    form.ComboPort->setCurrentIndex(0);
    AutoDetectFrontEnd frontEnd(&form.widget, cycle, comm);
    QSignalSpy finished(&frontEnd, &AutoDetectFrontEnd::scanFinished);

    form.Command1->click();
    QVERIFY(!form.Command1->isEnabled());
    QVERIFY(finished.wait(30000));

    QStringList lines = monitor.text().split(QStringLiteral("\r\n"));
    lines.removeFirst(); // the monitor's initial text
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    QStringList expected = linePair(1, 300) + silentPortLines(2);
    for (int b : {300, 600, 1200, 2400, 4800})
        expected << linePair(3, b);
    expected << AutoDetectFrontEnd::startLine(3, 9600);
    QCOMPARE(lines.mid(0, expected.size()), expected);
    QCOMPARE(lines.size(), expected.size() + 4);
    QCOMPARE(lines.at(expected.size()), QStringLiteral("收到: "));
    QCOMPARE(lines.at(expected.size() + 2), AutoDetectFrontEnd::endLine(3, 9600, true));
    QCOMPARE(lines.at(expected.size() + 3), QStringLiteral("检测完成!"));

    // The simulator's answer, shown as it came: its own station, a read of five registers.
    const QString answerLine = lines.at(expected.size() + 1);
    QVERIFY2(answerLine.startsWith(QStringLiteral("    ")), qPrintable(answerLine));
    const auto answer = GetByteArrForHexString(answerLine);
    QVERIFY(answer);
    QVERIFY(CheckCRC(*answer, answer->size()));
    QCOMPARE(quint8(answer->at(0)), quint8(sim.station()));
    QCOMPARE(quint8(answer->at(1)) & 0x7F, 0x03);
    QCOMPARE(sim.logLines().last(), QStringLiteral("00 03 00 00 00 05 84 18"));

    QCOMPARE(form.ComboPort->currentText(), QStringLiteral("COM3"));
    QCOMPARE(form.Combt->currentText(), QStringLiteral("9600"));
    QVERIFY(!comm.PortOpen());
    QVERIFY(form.Command1->isEnabled());
    QVERIFY(form.Command1->isHidden());
    QCOMPARE(cycle.PendingCommand(), -1);
    QCOMPARE(Timer1.interval(), 300);
    QVERIFY(messages.messages.isEmpty());
    QTRY_VERIFY(!frontEnd.oAC());

    // The silent port heard one probe per rate.
    QCOMPARE(silent.read(1024, 200), QByteArray::fromHex("0003000000058418").repeated(8));
    QVERIFY(sim.stop());
}

// A module that answers only at 9600 bit/s, 60 ms after the probe: its answer begins in the second
// half of the 100 ms window and is not complete for the port object before the window closes. It is
// still found at 9600, with its whole answer (with room for a loaded machine: an answer much later
// than that would come after the close).
void tst_E2eAutoDetect::answerLateInTheWindowIsFoundAtItsRate()
{
    TestEnv env;
    SimProcess sim;
    QVERIFY2(sim.start({QStringLiteral("--port"), QStringLiteral("1"), QStringLiteral("--baud"), QStringLiteral("9600"),
                        QStringLiteral("--delay-ms"), QStringLiteral("60")}),
             qPrintable(sim.errorText()));

    cComm comm;
    QTimer timerPCComm;
    comm.InitObject(&timerPCComm);
    QTimer Timer1;
    QPlainTextEdit txtMonitor;
    Monitor monitor(&txtMonitor);
    RecordingMessageSink messages;
    QLineEdit Slaveaddr(QStringLiteral("1"));
    RequestCycle cycle(&comm, &Timer1, &monitor, &messages, stationBoxText(&Slaveaddr));
    AutoDetectForm form({QStringLiteral("COM1")});
    AutoDetectFrontEnd frontEnd(&form.widget, cycle, comm);
    QSignalSpy finished(&frontEnd, &AutoDetectFrontEnd::scanFinished);

    form.Command1->click();
    QVERIFY(finished.wait(30000));
    const QStringList lines = monitor.text().split(QStringLiteral("\r\n"));
    const qsizetype found = lines.indexOf(QStringLiteral("收到: "));
    QVERIFY2(found > 0, qPrintable(monitor.text()));
    QCOMPARE(lines.at(found - 1), AutoDetectFrontEnd::startLine(1, 9600));
    QCOMPARE(lines.at(found + 2), AutoDetectFrontEnd::endLine(1, 9600, true));
    const auto answer = GetByteArrForHexString(lines.at(found + 1));
    QVERIFY(answer);
    QCOMPARE(answer->size(), 15); // station, function, byte count, five registers, CRC
    QVERIFY(CheckCRC(*answer, answer->size()));
    QCOMPARE(form.Combt->currentText(), QStringLiteral("9600"));
    QVERIFY(sim.stop());
}

KT22_TEST_MAIN(tst_E2eAutoDetect)
#include "tst_e2e_autodetect.moc"
