#pragma once
// The scan engine on a fake line with a hand-driven clock: ports present or not, a receive poll that
// runs only when the test calls it, and every signal of the engine written to `events`:
//   "S p b" StartDetect, "E p b 1|0" EndDetect, "R <hex>" RecvData, "A" AllOK.
// Ticks are run with `engine.tick()`, so nothing depends on real time.

#include "autodetect/cautocomm.h"
#include "codec/hextext.h"
#include "fakeseriallayer.h"
#include "serial/ccomm.h"
#include "serial/global.h"
#include "testenv.h"

#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

// Records the rate of every successful open (the speed code that reached the layer).
class RateRecordingLayer : public FakeSerialLayer
{
public:
    QList<qint32> openedRates;
    int ioctl(int port, int baudCode, int mode) override
    {
        openedRates.append(CodeToBaud(baudCode));
        return FakeSerialLayer::ioctl(port, baudCode, mode);
    }
};

class ScanRig
{
public:
    ScanRig()
    {
        auto fake = std::make_unique<RateRecordingLayer>();
        layer = fake.get();
        layer->present.clear();
        comm = std::make_unique<cComm>(std::move(fake));
        comm->setClock([this] { return now; });
        comm->InitObject(nullptr); // the test runs the receive poll itself
        engine = std::make_unique<cAutoComm>();
        QObject::connect(engine.get(), &cAutoComm::StartDetect, engine.get(), [this](int p, int b) {
            events << QStringLiteral("S %1 %2").arg(p).arg(b);
        });
        QObject::connect(engine.get(), &cAutoComm::EndDetect, engine.get(), [this](int p, int b, bool ok) {
            events << QStringLiteral("E %1 %2 %3").arg(p).arg(b).arg(ok ? 1 : 0);
        });
        QObject::connect(engine.get(), &cAutoComm::RecvData, engine.get(), [this](QByteArray &data, bool &cont) {
            events << QStringLiteral("R ") + GetHEXString(data);
            if (onRecv)
                onRecv(data, cont);
        });
        QObject::connect(engine.get(), &cAutoComm::AllOK, engine.get(), [this] { events << QStringLiteral("A"); });
    }

    static QByteArray probe() { return QByteArray::fromHex("0003000000058418"); }

    void start()
    {
        engine->InitComm(comm.get(), &timer1, probe());
        engine->StartAutoDetect();
    }

    // Bytes arrive and the next poll reads them.
    void arrive(const QByteArray &bytes)
    {
        layer->feed(bytes);
        comm->pollTick();
    }
    // `ms` of silence, then a poll: more than 100 ms raises OnComm.
    void quiet(qint64 ms)
    {
        now += ms;
        comm->pollTick();
    }
    // Runs ticks until the engine has stopped or `limit` ticks have run.
    int runToEnd(int limit = 1000)
    {
        int n = 0;
        while (engine && engine->isScanning() && n < limit) {
            engine->tick();
            ++n;
        }
        return n;
    }

    TestEnv env;
    RateRecordingLayer *layer = nullptr;
    std::unique_ptr<cComm> comm;
    QTimer timer1;
    std::unique_ptr<cAutoComm> engine;
    QStringList events;
    qint64 now = 1000;
    std::function<void(QByteArray &, bool &)> onRecv;
};
