#pragma once
// The window's request cycle on the simulator's line, in real time, for end-to-end tests of the
// panels: kt22-sim linked as COM<n>, a real port object opened on it at 9600 8N1, the monitor, a
// station box holding "1" and a message recorder. `exchange` presses a button and waits for the
// reply to be decoded and logged.

#include "recordingmessagesink.h"
#include "panels/monitor.h"
#include "panels/stationbox.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"
#include "simprocess.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QString>
#include <QTimer>
#include <memory>

class SimCycle
{
public:
    ~SimCycle()
    {
        cycle.reset();
        if (comm)
            comm->CloseComm();
    }

    // Starts the simulator on COM<comPort> and opens the line; false (with `error`) when either fails.
    bool start(int comPort)
    {
        if (!sim.start({QStringLiteral("--port"), QString::number(comPort)}) || sim.comPort() != comPort) {
            error = sim.errorText();
            return false;
        }
        comm = std::make_unique<cComm>();
        comm->InitObject(&pollTimer);
        if (comm->OpenComm(comPort, 9600, 0, 0) != cComm::Opened) {
            error = QStringLiteral("the simulator's port did not open");
            return false;
        }
        stationBox.setText(QStringLiteral("1"));
        monitor = std::make_unique<Monitor>(&monitorBox);
        cycle = std::make_unique<RequestCycle>(comm.get(), &replyTimer, monitor.get(), &messages, stationBoxText(&stationBox));
        return true;
    }

    // Clicks `button` and waits for the reply to be processed; its bytes, or empty without a reply.
    QByteArray exchange(QAbstractButton *button)
    {
        QSignalSpy processed(cycle.get(), &RequestCycle::replyProcessed);
        if (!button)
            return QByteArray();
        button->click();
        return waitForReply(processed);
    }

    // Sends a write request with `fragment` after the station text and waits for its reply.
    QByteArray request(const QString &fragment)
    {
        QSignalSpy processed(cycle.get(), &RequestCycle::replyProcessed);
        cycle->setPendingCommand(0);
        if (!cycle->sendRequest(fragment))
            return QByteArray();
        return waitForReply(processed);
    }

    SimProcess sim;
    QTimer pollTimer;
    QTimer replyTimer;
    QPlainTextEdit monitorBox;
    QLineEdit stationBox;
    RecordingMessageSink messages;
    std::unique_ptr<cComm> comm;
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<RequestCycle> cycle;
    QString error;

private:
    static QByteArray waitForReply(QSignalSpy &processed)
    {
        // About 100 ms of silence, then the 300 ms wait.
        if (!processed.wait(5000))
            return QByteArray();
        return processed.first().at(1).toByteArray();
    }
};
