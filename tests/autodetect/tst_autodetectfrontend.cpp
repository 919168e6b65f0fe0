// The scan's front end on a small form with the controls of the main window that it binds by name,
// over the request cycle on a fake line. The engine's ticks are driven by hand.

#include "autodetect/autodetectfrontend.h"
#include "autodetect/cautocomm.h"
#include "codec/crc16.h"
#include "codec/hextext.h"
#include "autodetectform.h"
#include "cyclefixture.h"
#include "testenv.h"
#include "testmain.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

// One fixed reply with its CRC appended; runScan feeds it only while the engine waits for a reply
// at the module's port and rate.
const QByteArray Answer = appendCrc(QByteArray::fromHex("00030a00010002000300040005"));

// frontEnd is declared last so it is destroyed first, before the form and the line that it was
// built on.
struct Rig
{
    TestEnv env;
    CycleFixture line;
    AutoDetectForm form;
    std::unique_ptr<AutoDetectFrontEnd> frontEnd;
    // The comm clock reads this value, so silence on the line is made by adding to it.
    qint64 now = 1000;

    explicit Rig(const QStringList &ports, const QSet<int> &present)
        : form(ports)
    {
        // Only the port numbers in this set open on the fake line.
        line.layer->present = present;
        line.comm->setClock([this] { return now; });
        frontEnd = std::make_unique<AutoDetectFrontEnd>(&form.widget, *line.cycle, *line.comm);
    }

    // The monitor's lines.
    QStringList lines() const
    {
        // Lines end in "\r\n", so splitting leaves an empty last piece, which is dropped.
        QStringList all = line.monitorLog.text().split(QStringLiteral("\r\n"));
        if (!all.isEmpty() && all.last().isEmpty())
            all.removeLast();
        return all;
    }

    // Ticks the scan to its end; the module behind (port, rate) answers its probe.
    void runScan(int modulePort = 0, int moduleRate = 0, int limit = 2000)
    {
        // Stops when the front end no longer has an engine, or after limit steps. The default port
        // 0 matches no scanned port, so by default no module answers.
        for (int n = 0; frontEnd->oAC() && n < limit; ++n) {
            cAutoComm *engine = frontEnd->oAC();
            if (engine->DetectState() == cAutoComm::AwaitReply && engine->ComPort() == modulePort
                && engine->Baudrate() == moduleRate) {
                // The bytes arrive and one poll reads them; 150 ms later a second poll, so the
                // reply is handed on before the engine's next step.
                line.layer->feed(Answer);
                line.comm->pollTick();
                now += 150;
                line.comm->pollTick();
            }
            engine->tick();
        }
        // The engine may be released with deleteLater; posting the deferred deletes lets the tests
        // see it gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

class tst_AutoDetectFrontEnd : public QObject
{
    Q_OBJECT
private slots:
    void lines();
    void probeFrame();
    void pressingCommand1();
    void scanFindsModule_data();
    void scanFindsModule();
    void scanWithoutPorts();
    void pressingAgainReplacesEngine();
    void closingWindowDuringScan();
    void closingWindowWhileStepLetsEventsRun();
    void scanRunsOnRealTimers();
};

void tst_AutoDetectFrontEnd::lines()
{
    QCOMPARE(AutoDetectFrontEnd::startLine(2, 300), QStringLiteral("开始检测: COM-2, 波特率 = 300"));
    QCOMPARE(AutoDetectFrontEnd::endLine(2, 300, false), QStringLiteral("完成检测: COM-2, 波特率 = 300, 通讯超时"));
    QCOMPARE(AutoDetectFrontEnd::endLine(16, 115200, true), QStringLiteral("完成检测: COM-16, 波特率 = 115200, 通讯正常"));
    QCOMPARE(AutoDetectFrontEnd::recvLine(QStringLiteral("01 02")), QStringLiteral("收到: \r\n    01 02"));
    QCOMPARE(AutoDetectFrontEnd::DoneLine, QStringLiteral("检测完成!"));
}

void tst_AutoDetectFrontEnd::probeFrame()
{
    QCOMPARE(AutoDetectFrontEnd::probeFrame(), QByteArray::fromHex("0003000000058418"));
}

void tst_AutoDetectFrontEnd::pressingCommand1()
{
    // COM1 is listed and present; a pending command 9 and a reply timer started at 50 ms show what
    // the click cancels.
    Rig rig({"COM1"}, {1});
    QVERIFY(rig.line.comm->PortOpen());
    rig.line.cycle->setPendingCommand(9);
    rig.line.replyTimer.start(50);

    rig.form.Command1->click();

    // The click blanks three fields to a single space, puts bt on its first item, disables
    // Command1, which stays hidden, cancels the pending command (-1), stops the reply timer and
    // sets it to 300 ms, and closes the port. The new engine waits in NextProbe on its own 300 ms
    // timer, and nothing has been written yet.
    QCOMPARE(rig.form.CH1->text(), QStringLiteral(" "));
    QCOMPARE(rig.form.just1->text(), QStringLiteral(" "));
    QCOMPARE(rig.form.fhGPRSaddr->text(), QStringLiteral(" "));
    QCOMPARE(rig.form.bt->currentIndex(), 0);
    QVERIFY(!rig.form.Command1->isEnabled());
    QVERIFY(rig.form.Command1->isHidden());
    QCOMPARE(rig.line.cycle->PendingCommand(), -1);
    QVERIFY(!rig.line.replyTimer.isActive());
    QCOMPARE(rig.line.replyTimer.interval(), 300);
    QVERIFY(!rig.line.comm->PortOpen());
    cAutoComm *engine = rig.frontEnd->oAC();
    QVERIFY(engine);
    QCOMPARE(engine->ProbeFrame(), QByteArray::fromHex("0003000000058418"));
    QCOMPARE(engine->DetectState(), cAutoComm::NextProbe);
    QCOMPARE(engine->timerInterval(), 300);
    QVERIFY(engine->timerActive());
    QVERIFY(rig.lines().isEmpty());
}

void tst_AutoDetectFrontEnd::scanFindsModule_data()
{
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<int>("modulePort");
    QTest::addColumn<int>("moduleRate");
    QTest::addColumn<int>("selectedPort"); // -1: nothing selected
    QTest::addColumn<int>("selectedRate");

    // selectedRate is an index into CombtItems: 300 is 0, 600 is 1, 9600 is 5 and 38400 is 7.
    // selectedPort is an index into the row's list, so port 4, which is not listed, leaves -1.
    QTest::newRow("COM2 at 300") << QStringList{"COM1", "COM2"} << 2 << 300 << 1 << 0;
    QTest::newRow("COM1 at 9600") << QStringList{"COM1", "COM2"} << 1 << 9600 << 0 << 5;
    QTest::newRow("lower port missing from list") << QStringList{"COM2", "COM5"} << 5 << 38400 << 1 << 7;
    QTest::newRow("found port not in list") << QStringList{"COM1", "COM2"} << 4 << 600 << -1 << 1;
}

void tst_AutoDetectFrontEnd::scanFindsModule()
{
    QFETCH(QStringList, ports);
    QFETCH(int, modulePort);
    QFETCH(int, moduleRate);
    QFETCH(int, selectedPort);
    QFETCH(int, selectedRate);

    // mid(3) drops the "COM" prefix; the module's port is added even when it is not listed.
    QSet<int> present;
    for (const QString &name : ports)
        present.insert(name.mid(3).toInt());
    present.insert(modulePort);
    Rig rig(ports, present);
    rig.form.ComboPort->setCurrentIndex(0);
    QSignalSpy finished(rig.frontEnd.get(), &AutoDetectFrontEnd::scanFinished);

    rig.form.Command1->click();
    // Held in a QPointer to show that the engine is deleted by the end of the scan.
    QPointer<cAutoComm> engine = rig.frontEnd->oAC();
    rig.runScan(modulePort, moduleRate);

    QStringList expected;
    // Each port below the module's gives one pair at 300 if it is absent; if it is present but
    // silent it gives a pair for every probed rate and then 56000.
    for (int p = 1; p < modulePort; ++p) {
        if (!present.contains(p)) {
            expected << linePair(p, 300);
            continue;
        }
        expected << silentPortLines(p);
    }
    // On the module's port, every probed rate below the module's is tried without an answer first.
    for (int b : ProbedRates) {
        if (b == moduleRate)
            break;
        expected << linePair(modulePort, b);
    }
    // The receive line splits at its "\r\n" into the header and the indented hex line.
    expected << AutoDetectFrontEnd::startLine(modulePort, moduleRate) << QStringLiteral("收到: ")
             << QStringLiteral("    ") + GetHEXString(Answer) << AutoDetectFrontEnd::endLine(modulePort, moduleRate, true)
             << QStringLiteral("检测完成!");
    QCOMPARE(rig.lines(), expected);

    QCOMPARE(rig.form.ComboPort->currentIndex(), selectedPort);
    QCOMPARE(rig.form.Combt->currentIndex(), selectedRate);
    QVERIFY(rig.form.Command1->isEnabled());
    QVERIFY(rig.form.Command1->isHidden());
    QVERIFY(!rig.line.comm->PortOpen());
    QCOMPARE(rig.line.cycle->PendingCommand(), -1);
    QCOMPARE(rig.line.replyTimer.interval(), 300);
    QVERIFY(!rig.frontEnd->oAC());
    QVERIFY(!engine); // released after its last step
    QCOMPARE(finished.count(), 1);
}

void tst_AutoDetectFrontEnd::scanWithoutPorts()
{
    // No port opens; COM2 is selected beforehand so the test can show that the selection is left
    // alone.
    Rig rig({"COM1", "COM2"}, {});
    rig.form.ComboPort->setCurrentIndex(1);
    rig.form.Command1->click();
    rig.runScan();

    QStringList expected;
    // Each of ports 1 to 16 fails to open and gives a single pair at 300; Combt keeps the index 3
    // that the form set.
    for (int p = 1; p <= 16; ++p)
        expected << linePair(p, 300);
    expected << QStringLiteral("检测完成!");
    QCOMPARE(rig.lines(), expected);
    QCOMPARE(rig.form.ComboPort->currentIndex(), 1);
    QCOMPARE(rig.form.Combt->currentIndex(), 3);
    QVERIFY(rig.form.Command1->isEnabled());
    // The window's reply wait keeps 300 ms: the engine paces itself with its own timer.
    QCOMPARE(rig.line.replyTimer.interval(), 300);
    QVERIFY(!rig.line.replyTimer.isActive());
}

void tst_AutoDetectFrontEnd::pressingAgainReplacesEngine()
{
    Rig rig({"COM1"}, {1});
    rig.form.Command1->click();
    QPointer<cAutoComm> first = rig.frontEnd->oAC();
    // One tick sends the probe on COM1 and leaves the port open.
    first->tick(); // probe out on COM1
    QVERIFY(rig.line.comm->PortOpen());

    // Starting again deletes the first engine at once, with no deferred delete, and closes the
    // port; only the first probe's start line has been written.
    rig.frontEnd->startScan();
    QVERIFY(!first);
    QVERIFY(rig.frontEnd->oAC());
    QVERIFY(!rig.line.comm->PortOpen());
    QCOMPARE(rig.lines(), QStringList{AutoDetectFrontEnd::startLine(1, 300)});
}

void tst_AutoDetectFrontEnd::closingWindowDuringScan()
{
    Rig rig({"COM1"}, {1});
    rig.form.Command1->click();
    QPointer<cAutoComm> engine = rig.frontEnd->oAC();
    engine->tick();
    QVERIFY(rig.line.comm->PortOpen());
    // Destroying the front end destroys its engine at once and closes the port.
    rig.frontEnd.reset();
    QVERIFY(!engine);
    QVERIFY(!rig.line.comm->PortOpen());
}

void tst_AutoDetectFrontEnd::closingWindowWhileStepLetsEventsRun()
{
    Rig rig({"COM1"}, {1});
    rig.form.Command1->click();
    QPointer<cAutoComm> engine = rig.frontEnd->oAC();
    // Queued, so the front end is reset only when the engine's step lets events run.
    QMetaObject::invokeMethod(&rig.form.widget, [&rig] { rig.frontEnd.reset(); }, Qt::QueuedConnection);
    engine->tick(); // the front end goes away inside the step
    QVERIFY(!rig.frontEnd);
    // The engine outlives the step that lost its front end, but it is already stopped, its timer
    // is off and the port is closed; it goes only when the deferred delete is delivered.
    QVERIFY(engine); // kept until its step has returned
    QVERIFY(!engine->isScanning());
    QVERIFY(!engine->timerActive());
    QVERIFY(!rig.line.comm->PortOpen());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!engine);
    QCOMPARE(rig.lines(), QStringList{AutoDetectFrontEnd::startLine(1, 300)});
}

void tst_AutoDetectFrontEnd::scanRunsOnRealTimers()
{
    // The engine's own timer paces the scan; with no ports the whole scan takes 300 ms and sixteen
    // 10 ms pauses. Released from inside AllOK while the timer's tick is being delivered.
    Rig rig({}, {});
    // No ticks by hand here: wait() runs the event loop for up to 5 s until scanFinished.
    QSignalSpy finished(rig.frontEnd.get(), &AutoDetectFrontEnd::scanFinished);
    rig.form.Command1->click();
    QPointer<cAutoComm> engine = rig.frontEnd->oAC();
    QVERIFY(finished.wait(5000));
    // 16 absent ports with two lines each, plus the done line, make 33.
    QCOMPARE(rig.lines().size(), 33);
    // Polled, because the engine is deleted from the event loop after AllOK.
    QTRY_VERIFY(!engine);
}

KT22_TEST_MAIN(tst_AutoDetectFrontEnd)
#include "tst_autodetectfrontend.moc"
