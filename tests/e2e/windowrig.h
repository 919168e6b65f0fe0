#pragma once
// The whole main window for end-to-end tests: its messages recorded, opened on a listed port (a
// pseudo-terminal link or a network address in the ports folder) with station 1 in the station box.
// open() says why it failed, so that a test stops there:
//     QVERIFY2(rig.open(12), qPrintable(rig.error));

#include "frmmain.h"
#include "frmmainui.h"
#include "recordingmessagesink.h"
#include "serial/ccomm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <memory>

class WindowRig
{
public:
    // A new window on COM<port> at `baud` ("" keeps the list's choice), with the stop-bit and parity
    // positions; true when the port is open.
    bool open(int port, const QString &baud = QStringLiteral("9600"), int stopBit = 0, int parity = 0)
    {
        window = std::make_unique<frmMain>(&messages);
        ui = window->ui();
        const int entry = ui->ComboPort->findText(QStringLiteral("COM%1").arg(port));
        if (entry < 0) {
            error = QStringLiteral("COM%1 is not listed").arg(port);
            return false;
        }
        ui->ComboPort->setCurrentIndex(entry);
        if (!baud.isEmpty())
            ui->Combt->setCurrentIndex(ui->Combt->findText(baud));
        ui->StopBit->setCurrentIndex(stopBit);
        ui->Parity->setCurrentIndex(parity);
        ui->cmdOpenPort->click();
        if (!window->comm()->PortOpen()) {
            error = QStringLiteral("COM%1 did not open (%2)").arg(port).arg(messages.texts().join(QLatin1String("; ")));
            return false;
        }
        ui->Slaveaddr->setText(QStringLiteral("1"));
        return true;
    }

    // Closes the window; the messages recorded so far stay.
    void close()
    {
        window.reset();
        ui = nullptr;
        error.clear();
    }

    void press(const char *name) const { window->findChild<QPushButton *>(QLatin1String(name))->click(); }
    QString text(const char *name) const { return window->findChild<QLineEdit *>(QLatin1String(name))->text(); }

    RecordingMessageSink messages;
    std::unique_ptr<frmMain> window;
    Ui::frmMain *ui = nullptr;
    QString error;
};
