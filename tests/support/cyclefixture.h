#pragma once
// The request cycle on a fake serial line, for logic tests of the cycle and the panels: an open port
// whose writes are recorded, a reply timer, a monitor recorder (or the monitor given), a station
// text "1", and a message recorder. `reply()` hands a reply to the cycle as if it had arrived and the
// wait had passed. QtCore only.

#include "fakeseriallayer.h"
#include "recordingmessagesink.h"
#include "recordingmonitor.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"

#include <QByteArray>
#include <QStringList>
#include <QTimer>
#include <memory>

class CycleFixture
{
public:
    explicit CycleFixture(MonitorSink *monitor = nullptr);
    ~CycleFixture();

    // Command texts of the frames written so far (CRC removed, checked), oldest first.
    QStringList sentTexts() const;
    // The last command text written, or empty.
    QString lastSent() const;
    // Forgets written frames and messages.
    void clearRecords();
    // Feeds `body` with its CRC (or `frame` as is) and runs the reply processing.
    void reply(const QByteArray &body);
    void replyRaw(const QByteArray &frame);

    FakeSerialLayer *layer = nullptr; // owned by comm
    std::unique_ptr<cComm> comm;
    QTimer pollTimer;
    QTimer replyTimer;
    RecordingMonitor monitorLog; // the monitor unless another was given
    QString station = QStringLiteral("1");
    RecordingMessageSink messages;
    std::unique_ptr<RequestCycle> cycle;
};
