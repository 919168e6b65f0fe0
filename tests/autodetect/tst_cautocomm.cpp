// The scan engine, step by step on a fake line: what it raises, what it opens and sends, and which
// interval it arms after every step.

#include "testrun.h"
#include "scanrig.h"

#include "codec/crc16.h"

#include <QPointer>
#include <QTest>

namespace {

const QList<int> ProbedRates = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
const QList<int> Windows = {1200, 600, 300, 150, 100, 100, 100, 100};

// The events of a port that opens but has nothing behind it.
QStringList silentPort(int p)
{
    QStringList out;
    for (int b : ProbedRates)
        out << QStringLiteral("S %1 %2").arg(p).arg(b) << QStringLiteral("E %1 %2 0").arg(p).arg(b);
    out << QStringLiteral("S %1 56000").arg(p) << QStringLiteral("E %1 56000 0").arg(p);
    return out;
}

QStringList missingPort(int p)
{
    return {QStringLiteral("S %1 300").arg(p), QStringLiteral("E %1 300 0").arg(p)};
}

} // namespace

class tst_cAutoComm : public QObject
{
    Q_OBJECT
private slots:
    void newEngine();
    void initCommClosesPortAndStopsOwnerTimer();
    void noPortsAtAll();
    void portWithoutModule();
    void answerAtFirstProbe_data();
    void answerAtFirstProbe();
    void continueFlag();
    void lateAnswerTakenForNextProbe();
    void answerStillArrivingWhenWindowCloses();
    void answerBeginningAtTheCloseGetsTheWait_data();
    void answerBeginningAtTheCloseGetsTheWait();
    void endlessBurstTimesOutAfterOneGrace();
    void noticeOutsideAProbeIsIgnored();
    void bytesWaitingAtProbeStartAreNoAnswer();
    void consoleIsNeverProbed();
    void probeWindow_data();
    void probeWindow();
    void deleteLaterInsideAllOK();
    void deletedByHandlerMidStep();
    void deletedWhileStepLetsEventsRun();
    void portObjectGoneMidScan();
    void cancelEndsScanAndClosesPort();
};

void tst_cAutoComm::newEngine()
{
    cAutoComm engine;
    QCOMPARE(engine.DetectState(), cAutoComm::Idle);
    QCOMPARE(engine.ComPort(), 0);
    QCOMPARE(engine.BaudIndex(), 0);
    QCOMPARE(engine.BaudList(), (QList<qint32>{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200}));
    QCOMPARE(engine.Baudrate(), 300);
    QVERIFY(!engine.timerActive());
}

void tst_cAutoComm::initCommClosesPortAndStopsOwnerTimer()
{
    ScanRig rig;
    rig.layer->present = {4};
    QCOMPARE(rig.comm->OpenComm(4, 9600, 0, 0), int(cComm::Opened));
    rig.timer1.start(50);

    rig.engine->InitComm(rig.comm.get(), &rig.timer1, ScanRig::probe());
    QVERIFY(!rig.comm->PortOpen());
    QCOMPARE(rig.layer->openPort, 0);
    QVERIFY(!rig.timer1.isActive());
    QCOMPARE(rig.timer1.interval(), 300);
    QCOMPARE(rig.engine->DetectState(), cAutoComm::Idle);
    QCOMPARE(rig.engine->ComPort(), 0);
    QCOMPARE(rig.engine->BaudIndex(), -1);
    QCOMPARE(rig.engine->ProbeFrame(), ScanRig::probe());
    QVERIFY(!rig.engine->timerActive());

    rig.engine->StartAutoDetect();
    QCOMPARE(rig.engine->DetectState(), cAutoComm::NextProbe);
    QVERIFY(rig.engine->timerActive());
    QCOMPARE(rig.engine->timerInterval(), 300);
    QVERIFY(rig.events.isEmpty());
}

void tst_cAutoComm::noPortsAtAll()
{
    ScanRig rig;
    rig.start();
    QStringList expected;
    for (int p = 1; p <= 16; ++p) {
        rig.engine->tick();
        expected << missingPort(p);
        QCOMPARE(rig.events, expected);
        QCOMPARE(rig.engine->DetectState(), cAutoComm::NextProbe);
        QVERIFY(rig.engine->timerActive());
        QCOMPARE(rig.engine->timerInterval(), 10);
    }
    rig.engine->tick();
    expected << QStringLiteral("A");
    QCOMPARE(rig.events, expected);
    QCOMPARE(rig.engine->ComPort(), 17);
    QVERIFY(!rig.engine->timerActive());
    QVERIFY(!rig.engine->isScanning());
    QVERIFY(rig.layer->written.isEmpty());
    // The window's own timer was left stopped at 300 ms.
    QVERIFY(!rig.timer1.isActive());
    QCOMPARE(rig.timer1.interval(), 300);

    // Nothing more happens after the end.
    rig.engine->tick();
    QCOMPARE(rig.events.size(), expected.size());
}

void tst_cAutoComm::portWithoutModule()
{
    ScanRig rig;
    rig.layer->present = {2};
    rig.start();

    rig.engine->tick(); // port 1 is missing
    QCOMPARE(rig.events, missingPort(1));
    rig.events.clear();

    QStringList expected;
    for (int i = 0; i < ProbedRates.size(); ++i) {
        const int b = ProbedRates[i];
        rig.engine->tick();
        expected << QStringLiteral("S 2 %1").arg(b);
        QCOMPARE(rig.events, expected);
        QCOMPARE(rig.engine->DetectState(), cAutoComm::AwaitReply);
        QVERIFY(rig.comm->PortOpen());
        QCOMPARE(rig.layer->openedRates.last(), b);
        QCOMPARE(rig.layer->written.size(), i + 1);
        QCOMPARE(rig.layer->written.last(), ScanRig::probe());
        QCOMPARE(rig.engine->timerInterval(), Windows[i]);
        QVERIFY(rig.engine->timerActive());

        rig.engine->tick(); // the window closes
        expected << QStringLiteral("E 2 %1 0").arg(b);
        QCOMPARE(rig.events, expected);
        QVERIFY(!rig.comm->PortOpen());
        QCOMPARE(rig.engine->DetectState(), cAutoComm::NextProbe);
        QCOMPARE(rig.engine->timerInterval(), 10);
    }

    rig.engine->tick(); // 56000 is not a rate of the port object: fails at once
    expected << QStringLiteral("S 2 56000") << QStringLiteral("E 2 56000 0");
    QCOMPARE(rig.events, expected);
    QCOMPARE(rig.engine->timerInterval(), 10);
    QCOMPARE(rig.engine->BaudIndex(), 10);
    QCOMPARE(rig.layer->written.size(), ProbedRates.size());

    rig.engine->tick(); // next port
    expected << missingPort(3);
    QCOMPARE(rig.events, expected);
    QCOMPARE(rig.engine->ComPort(), 3);

    rig.runToEnd();
    QCOMPARE(rig.events.last(), QStringLiteral("A"));
    QCOMPARE(rig.events.size(), silentPort(2).size() + 14 * 2 + 1);
    QCOMPARE(rig.layer->openedRates, ProbedRates);
}

void tst_cAutoComm::answerAtFirstProbe_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::newRow("a whole reply") << appendCrc(QByteArray::fromHex("00030a00010002000300040005"));
    QTest::newRow("one stray byte") << QByteArray::fromHex("7f");
    QTest::newRow("a wrong CRC still counts") << QByteArray::fromHex("0103020005ffff");
}

void tst_cAutoComm::answerAtFirstProbe()
{
    QFETCH(QByteArray, answer);
    ScanRig rig;
    rig.layer->present = {1};
    rig.start();
    rig.engine->tick();
    QCOMPARE(rig.events, QStringList{QStringLiteral("S 1 300")});

    rig.arrive(answer);
    QCOMPARE(rig.engine->DetectState(), cAutoComm::AwaitReply);
    rig.quiet(100); // exactly 100 ms is not yet the end of the frame
    QCOMPARE(rig.engine->DetectState(), cAutoComm::AwaitReply);
    rig.quiet(1);
    QCOMPARE(rig.engine->DetectState(), cAutoComm::ReplyReceived);
    QCOMPARE(rig.engine->timerInterval(), 300);
    QVERIFY(rig.engine->timerActive());

    rig.engine->tick();
    QCOMPARE(rig.events, (QStringList{QStringLiteral("S 1 300"), QStringLiteral("R ") + GetHEXString(answer),
                                      QStringLiteral("E 1 300 1"), QStringLiteral("A")}));
    QVERIFY(!rig.comm->PortOpen());
    QCOMPARE(rig.comm->DataLen(), 0);
    QVERIFY(!rig.engine->timerActive());
    QCOMPARE(rig.engine->ComPort(), 1);
    QCOMPARE(rig.engine->Baudrate(), 300);
}

void tst_cAutoComm::continueFlag()
{
    ScanRig rig;
    rig.layer->present = {1};
    int answers = 0;
    rig.onRecv = [&answers](QByteArray &, bool &cont) {
        QVERIFY(!cont); // the engine hands it over false
        cont = ++answers < 2;
    };
    rig.start();

    rig.engine->tick(); // 300
    rig.arrive("\x01");
    rig.quiet(150);
    rig.engine->tick(); // answer taken; the handler asks to go on
    QCOMPARE(rig.events, (QStringList{"S 1 300", "R 01", "E 1 300 1"}));
    QCOMPARE(rig.engine->DetectState(), cAutoComm::NextProbe);
    QCOMPARE(rig.engine->timerInterval(), 10);
    QVERIFY(rig.engine->isScanning());

    rig.engine->tick(); // the next rate on the same port
    QCOMPARE(rig.events.last(), QStringLiteral("S 1 600"));
    QCOMPARE(rig.engine->DetectState(), cAutoComm::AwaitReply);
    rig.arrive("\x02\x03");
    rig.quiet(150);
    rig.engine->tick(); // this time the handler leaves the flag false
    QCOMPARE(rig.events.mid(3), (QStringList{"S 1 600", "R 02 03", "E 1 600 1", "A"}));
    QCOMPARE(answers, 2);
    QVERIFY(!rig.engine->isScanning());
}

void tst_cAutoComm::lateAnswerTakenForNextProbe()
{
    ScanRig rig;
    rig.layer->present = {1};
    rig.start();
    rig.engine->tick();  // probe at 300
    rig.engine->tick();  // its window closes in silence
    rig.engine->tick();  // probe at 600
    rig.arrive("\x11\x22"); // the answer to the 300 probe comes only now
    rig.quiet(101);
    QCOMPARE(rig.engine->DetectState(), cAutoComm::ReplyReceived);
    rig.engine->tick();
    QCOMPARE(rig.events, (QStringList{"S 1 300", "E 1 300 0", "S 1 600", "R 11 22", "E 1 600 1", "A"}));
    QCOMPARE(rig.engine->Baudrate(), 600);
}

void tst_cAutoComm::answerStillArrivingWhenWindowCloses()
{
    // At 4800 bit/s and above the window (100 ms) is shorter than the port object needs to see the
    // end of a frame (more than 100 ms of silence, read on a 50 ms poll). An answer that began inside
    // the window is still this probe's.
    ScanRig rig;
    rig.layer->present = {1};
    rig.start();
    for (int i = 0; i < 9; ++i) // 300 … 2400 in silence, then the probe at 4800
        rig.engine->tick();
    QCOMPARE(rig.events.last(), QStringLiteral("S 1 4800"));
    QCOMPARE(rig.engine->timerInterval(), 100);

    rig.quiet(50);
    rig.arrive(QByteArray::fromHex("00030a"));
    rig.quiet(50);
    rig.engine->tick(); // the window closes while the frame is not yet complete
    QCOMPARE(rig.engine->DetectState(), cAutoComm::AwaitReply);
    QCOMPARE(rig.engine->timerInterval(), rig.engine->burstGraceMs());
    QVERIFY(rig.comm->PortOpen());
    QCOMPARE(rig.events.last(), QStringLiteral("S 1 4800"));

    rig.quiet(50);
    rig.quiet(50); // 150 ms after the last byte: OnComm
    QCOMPARE(rig.engine->DetectState(), cAutoComm::ReplyReceived);
    rig.engine->tick();
    QCOMPARE(rig.events.mid(8), (QStringList{"S 1 4800", "R 00 03 0A", "E 1 4800 1", "A"}));
}

void tst_cAutoComm::answerBeginningAtTheCloseGetsTheWait_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("ticksBefore"); // ticks that lead to the probe at `rate`
    QTest::addColumn<int>("beforeCloseMs");
    QTest::newRow("19200, 10 ms before the close") << 19200 << 13 << 10;
    QTest::newRow("19200, 5 ms before the close") << 19200 << 13 << 5;
    QTest::newRow("19200, at the close") << 19200 << 13 << 0;
    QTest::newRow("9600, 8 ms before the close") << 9600 << 11 << 8;
    QTest::newRow("2400, 10 ms before the close") << 2400 << 7 << 10;
}

void tst_cAutoComm::answerBeginningAtTheCloseGetsTheWait()
{
    // The answer's first bytes are in the driver's buffer when the window closes, and no poll of the
    // port object has read them yet: they are still this probe's answer, reported at its rate.
    QFETCH(int, rate);
    QFETCH(int, ticksBefore);
    QFETCH(int, beforeCloseMs);
    ScanRig rig;
    rig.layer->present = {1};
    rig.start();
    for (int i = 0; i < ticksBefore; ++i)
        rig.engine->tick();
    const QString started = QStringLiteral("S 1 %1").arg(rate);
    QCOMPARE(rig.events.last(), started);
    const int window = rig.engine->timerInterval();
    QCOMPARE(window, cAutoComm::probeWindowMs(8, rate));

    // Polls in silence up to the last one before the close.
    for (int t = 50; t < window; t += 50)
        rig.quiet(50);
    const QByteArray answer = appendCrc(QByteArray::fromHex("0103") + QByteArray::fromHex("0A000100020003000400 05"));
    rig.now += window % 50 == 0 ? 50 - beforeCloseMs : window % 50 - beforeCloseMs;
    rig.layer->feed(answer.left(2)); // the answer begins; no poll sees it before the close
    rig.now += beforeCloseMs;
    QCOMPARE(rig.comm->DataLen(), 0);
    rig.engine->tick(); // the window closes
    QCOMPARE(rig.engine->DetectState(), cAutoComm::AwaitReply);
    QCOMPARE(rig.engine->timerInterval(), rig.engine->burstGraceMs());
    QVERIFY(rig.comm->PortOpen());
    QCOMPARE(rig.events.last(), started);

    rig.arrive(answer.mid(2));
    rig.quiet(50);
    rig.quiet(50);
    rig.quiet(50); // more than 100 ms after the last byte: OnComm
    QCOMPARE(rig.engine->DetectState(), cAutoComm::ReplyReceived);
    rig.engine->tick();
    QCOMPARE(rig.events.mid(rig.events.size() - 3),
             (QStringList{QStringLiteral("R ") + GetHEXString(answer), QStringLiteral("E 1 %1 1").arg(rate), "A"}));
}

void tst_cAutoComm::endlessBurstTimesOutAfterOneGrace()
{
    // A line that never falls silent yields no completion notice: the probe times out after one
    // grace period, and the notice that ends the burst later is taken for the current probe.
    ScanRig rig;
    rig.layer->present = {1};
    rig.start();
    rig.engine->tick(); // 300
    rig.arrive("\x55");
    rig.engine->tick(); // window: burst in progress, one grace
    QCOMPARE(rig.engine->timerInterval(), rig.engine->burstGraceMs());
    rig.arrive("\x55");
    rig.engine->tick(); // still no end of frame: time-out
    QCOMPARE(rig.events, (QStringList{"S 1 300", "E 1 300 0"}));
    QCOMPARE(rig.engine->DetectState(), cAutoComm::NextProbe);
    rig.quiet(101); // the burst ends while no probe is out
    QCOMPARE(rig.engine->DetectState(), cAutoComm::ReplyReceived);
    rig.engine->tick();
    QCOMPARE(rig.events.mid(2), (QStringList{"R 55 55", "E 1 300 1", "A"}));
}

void tst_cAutoComm::noticeOutsideAProbeIsIgnored()
{
    ScanRig rig;
    rig.layer->present = {1};
    rig.engine->InitComm(rig.comm.get(), &rig.timer1, ScanRig::probe());
    emit rig.comm->OnComm(); // before the scan
    QCOMPARE(rig.engine->DetectState(), cAutoComm::Idle);
    QVERIFY(!rig.engine->timerActive());

    rig.engine->StartAutoDetect();
    emit rig.comm->OnComm(); // before the first probe
    QCOMPARE(rig.engine->DetectState(), cAutoComm::NextProbe);
    QCOMPARE(rig.engine->timerInterval(), 300);

    rig.engine->tick();
    rig.arrive("\x01");
    rig.quiet(101);
    rig.engine->tick();
    QCOMPARE(rig.events.last(), QStringLiteral("A"));
    emit rig.comm->OnComm(); // after the end
    QCOMPARE(rig.engine->DetectState(), cAutoComm::Idle);
    QVERIFY(!rig.engine->timerActive());
}

// Bytes collected before a probe starts (here the reply to a request of the window that was never
// taken, still arriving when the scan began) neither stretch the probe's window nor appear in its
// answer; the completion notice of that old burst is no answer either.
void tst_cAutoComm::bytesWaitingAtProbeStartAreNoAnswer()
{
    ScanRig rig;
    rig.layer->present = {1};
    QCOMPARE(rig.comm->OpenComm(1, 9600, 0, 0), int(cComm::Opened));
    rig.arrive(QByteArray::fromHex("0103020001"));
    rig.start(); // closes the window's port; the bytes stay collected, their burst not yet ended
    QCOMPARE(rig.comm->DataLen(), 5);

    for (int i = 0; i < 4; ++i) { // 300, 600, 1200, 2400 without an answer
        rig.engine->tick(); // the probe
        QCOMPARE(rig.engine->DetectState(), cAutoComm::AwaitReply);
        QCOMPARE(rig.engine->timerInterval(), Windows.at(i)); // no extra wait for an answer begun
        if (i == 0) {
            QCOMPARE(rig.comm->DataLen(), 0);
            rig.quiet(101); // the old burst ends inside the first window: no answer
            QCOMPARE(rig.engine->DetectState(), cAutoComm::AwaitReply);
        }
        rig.engine->tick(); // the window closes
        QCOMPARE(rig.events.last(), QStringLiteral("E 1 %1 0").arg(ProbedRates.at(i)));
    }
    // At 4800 a module answers: only its own bytes are shown.
    rig.engine->tick();
    rig.arrive(QByteArray::fromHex("00030a"));
    rig.quiet(101);
    rig.engine->tick();
    QCOMPARE(rig.events.mid(8), (QStringList{"S 1 4800", "R 00 03 0A", "E 1 4800 1", "A"}));

    // Bytes left from a burst whose probe timed out are dropped at the next probe in the same way.
    ScanRig late;
    late.layer->present = {1};
    late.start();
    late.engine->tick(); // 300
    late.arrive("\x55");
    late.engine->tick(); // grace
    late.arrive("\x55");
    late.engine->tick(); // time-out, the burst goes on
    late.engine->tick(); // probe at 600: the two bytes are dropped
    QCOMPARE(late.events.last(), QStringLiteral("S 1 600"));
    QCOMPARE(late.engine->timerInterval(), 600);
    late.quiet(101); // that burst ends: nothing of this probe's
    QCOMPARE(late.engine->DetectState(), cAutoComm::AwaitReply);
    late.engine->tick();
    QCOMPARE(late.events.last(), QStringLiteral("E 1 600 0"));
}

// A port that names a system console is never opened: one attempt, as for a port that does not
// open, and the scan goes on with the next port.
void tst_cAutoComm::consoleIsNeverProbed()
{
    ScanRig rig;
    rig.layer->present = {1, 2};
    rig.layer->consoles = {1};
    rig.start();
    rig.runToEnd();
    QStringList expected = missingPort(1);
    expected += silentPort(2);
    for (int p = 3; p <= 16; ++p)
        expected += missingPort(p);
    expected << "A";
    QCOMPARE(rig.events, expected);
    QVERIFY(!rig.layer->calls.contains(QStringLiteral("open 1")));
    for (const QByteArray &frame : std::as_const(rig.layer->written))
        QCOMPARE(frame, ScanRig::probe());
    QCOMPARE(rig.layer->written.size(), 8); // port 2's eight rates only
}

void tst_cAutoComm::probeWindow_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("window");
    QTest::newRow("8 @ 300") << 8 << 300 << 1200;
    QTest::newRow("8 @ 600") << 8 << 600 << 600;
    QTest::newRow("8 @ 1200") << 8 << 1200 << 300;
    QTest::newRow("8 @ 2400") << 8 << 2400 << 150;
    QTest::newRow("8 @ 4800 (75)") << 8 << 4800 << 100;
    QTest::newRow("8 @ 38400 (9)") << 8 << 38400 << 100;
    QTest::newRow("half down to even") << 67 << 30000 << 100;  // 100.5
    QTest::newRow("half up to even") << 203 << 90000 << 102;   // 101.5
    QTest::newRow("no bytes") << 0 << 300 << 100;
    QTest::newRow("no rate") << 8 << 0 << 100;
}

void tst_cAutoComm::probeWindow()
{
    QFETCH(int, bytes);
    QFETCH(int, baud);
    QFETCH(int, window);
    QCOMPARE(cAutoComm::probeWindowMs(bytes, baud), window);
}

void tst_cAutoComm::deleteLaterInsideAllOK()
{
    ScanRig rig;
    rig.layer->present = {1};
    cAutoComm *engine = rig.engine.release();
    QPointer<cAutoComm> watch(engine);
    QObject::connect(engine, &cAutoComm::AllOK, engine, [engine] { engine->deleteLater(); });
    rig.engine.reset(engine);
    rig.start();
    rig.engine->tick();
    rig.arrive("\x01");
    rig.quiet(101);
    rig.engine->tick();
    QCOMPARE(rig.events.last(), QStringLiteral("A"));
    QVERIFY(watch); // still alive after its step returned
    rig.engine.release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!watch);
}

void tst_cAutoComm::deletedByHandlerMidStep()
{
    // A handler that deletes the engine outright: the step stops touching it.
    ScanRig rig;
    cAutoComm *engine = rig.engine.release();
    QPointer<cAutoComm> watch(engine);
    QObject::connect(engine, &cAutoComm::StartDetect, engine, [engine] { delete engine; });
    rig.engine.reset(engine);
    rig.start();
    rig.engine.release()->tick();
    QVERIFY(!watch);
    QCOMPARE(rig.events, QStringList{QStringLiteral("S 1 300")});
}

void tst_cAutoComm::deletedWhileStepLetsEventsRun()
{
    // The window closing while a step lets events run: the engine is gone when the step resumes.
    ScanRig rig;
    rig.layer->present = {1};
    cAutoComm *engine = rig.engine.release();
    QPointer<cAutoComm> watch(engine);
    rig.engine.reset(engine);
    rig.start();
    QMetaObject::invokeMethod(rig.comm.get(), [engine] { delete engine; }, Qt::QueuedConnection);
    rig.engine.release()->tick();
    QVERIFY(!watch);
    QVERIFY(rig.layer->written.isEmpty()); // deleted between closing and opening the port
    QVERIFY(!rig.comm->PortOpen());
}

void tst_cAutoComm::portObjectGoneMidScan()
{
    ScanRig rig;
    rig.layer->present = {1};
    rig.start();
    QMetaObject::invokeMethod(rig.comm.get(), [&rig] { rig.comm.reset(); }, Qt::QueuedConnection);
    rig.engine->tick();
    QVERIFY(!rig.comm);
    QVERIFY(!rig.engine->isScanning());
    QVERIFY(!rig.engine->timerActive());
    QCOMPARE(rig.events, QStringList{QStringLiteral("S 1 300")});
    rig.engine->tick();
    QCOMPARE(rig.events.size(), 1);
}

void tst_cAutoComm::cancelEndsScanAndClosesPort()
{
    ScanRig rig;
    rig.layer->present = {1};
    rig.start();
    rig.engine->tick();
    QVERIFY(rig.comm->PortOpen());
    rig.engine->cancelScan();
    QVERIFY(!rig.comm->PortOpen());
    QVERIFY(!rig.engine->timerActive());
    QVERIFY(!rig.engine->isScanning());
    rig.arrive("\x01");
    rig.quiet(101);
    rig.engine->tick();
    QCOMPARE(rig.events, QStringList{QStringLiteral("S 1 300")});

    // Releasing an engine mid-scan does the same.
    ScanRig rig2;
    rig2.layer->present = {1};
    rig2.start();
    rig2.engine->tick();
    QVERIFY(rig2.comm->PortOpen());
    rig2.engine.reset();
    QVERIFY(!rig2.comm->PortOpen());
}

KT22_TEST_CORE_MAIN(tst_cAutoComm)
#include "tst_cautocomm.moc"
