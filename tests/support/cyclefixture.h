#pragma once
// The request cycle on a fake serial line, for logic tests of the cycle and the panels: an open port
// whose writes are recorded, a reply timer, a monitor box, a station box holding "1", and a message
// recorder. `reply()` hands a reply to the cycle as if it had arrived and the wait had passed.

#include "fakeseriallayer.h"
#include "recordingmessagesink.h"
#include "request/monitor.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"

#include <QByteArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>
#include <memory>

class CycleFixture
{
public:
    CycleFixture();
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
    QPlainTextEdit monitorBox;
    QLineEdit stationBox;
    std::unique_ptr<Monitor> monitor;
    RecordingMessageSink messages;
    std::unique_ptr<RequestCycle> cycle;
};
