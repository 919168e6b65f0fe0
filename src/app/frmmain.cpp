#include "frmmain.h"

#include "appsettings.h"
#include "branding.h"
#include "formproperties.h"
#include "monitormenu.h"
#include "autodetect/autodetectfrontend.h"
#include "panels/analogoutputs.h"
#include "panels/commparams.h"
#include "panels/inputconfig.h"
#include "panels/measurement.h"
#include "qtmessagesink.h"
#include "request/monitor.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "ui_frmmain.h"

#include <QCloseEvent>
#include <QHash>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <algorithm>
#include <optional>

namespace {

const QString ConfigGroup = QStringLiteral("Config");
const QString ComPortKey = QStringLiteral("ComPort");
const QString BaudrateKey = QStringLiteral("Baudrate");
const QString PortPrefix = QStringLiteral("COM");

// A stored list position as a whole number; nothing when the stored text is not one (the store
// may have been edited by hand). An absent key gives the first position.
std::optional<int> storedPosition(const QString &key)
{
    QSettings settings(AppSettings::filePath(), QSettings::IniFormat);
    settings.beginGroup(ConfigGroup);
    bool ok = false;
    const int value = settings.value(key, QStringLiteral("0")).toString().trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

void storePositions(int comPort, int baudrate)
{
    QSettings settings(AppSettings::filePath(), QSettings::IniFormat);
    settings.beginGroup(ConfigGroup);
    settings.setValue(ComPortKey, QString::number(comPort));
    settings.setValue(BaudrateKey, QString::number(baudrate));
}

// "COM12" → 12; 0 when the entry is not a port name.
int portNumberOf(const QString &entry)
{
    if (!entry.startsWith(PortPrefix))
        return 0;
    bool ok = false;
    const int number = entry.mid(PortPrefix.size()).toInt(&ok);
    return ok && number > 0 ? number : 0;
}

} // namespace

frmMain::frmMain(MessageSink *messages, QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::frmMain>())
    , m_messages(messages)
{
    if (!m_messages) {
        m_ownMessages = std::make_unique<QtMessageSink>(this);
        m_messages = m_ownMessages.get();
    }
    setupForm();
    Form_Load();
}

frmMain::~frmMain()
{
    Form_Unload();
}

void frmMain::setupForm()
{
    m_ui->setupUi(this);
    FormProperties::apply(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(Branding::mainCaption());
    if (QScreen *s = screen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), s->availableGeometry()));

    m_timerPCComm.setObjectName(QStringLiteral("timerPCComm"));
    m_Timer1.setObjectName(QStringLiteral("Timer1"));
    m_Timer1.setInterval(ReplyWaitMs);

    connect(m_ui->cmdOpenPort, &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
    connect(m_ui->cmdClosePort, &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
}

void frmMain::Form_Load()
{
    AllowMonitor = true;
    oComm = std::make_unique<cComm>();
    m_ui->StopBit->setCurrentIndex(0);
    m_ui->Parity->setCurrentIndex(0);
    oComm->InitObject(&m_timerPCComm);
    connect(oComm.get(), &cComm::portLost, this, &frmMain::oComm_portLost);
    createPanels();
    SetButtonState();
    fillPortList();
    restoreBaudrate();
}

// The request cycle and every panel that talks through it; each panel finds its controls on the
// form by name and registers the decoders of its replies with the cycle.
void frmMain::createPanels()
{
    m_monitor = std::make_unique<Monitor>(m_ui->txtMonitor);
    m_monitor->setTimestamps(AppSettings::monitorTimestamps());
    new MonitorMenu(m_monitor.get(), m_messages, this);
    m_cycle = std::make_unique<RequestCycle>(oComm.get(), &m_Timer1, m_monitor.get(), m_messages,
                                             m_ui->Slaveaddr);
    m_cycle->setAllowMonitor(AllowMonitor);
    m_commParams = std::make_unique<CommParamsPanel>(this, *m_cycle);
    m_analogOutputs = std::make_unique<AnalogOutputPanel>(this, *m_cycle);
    m_measurement = std::make_unique<MeasurementPanel>(this, *m_cycle);
    m_inputConfig = std::make_unique<InputConfigPanel>(this, *m_cycle);
    m_autoDetect = std::make_unique<AutoDetectFrontEnd>(this, *m_cycle, *oComm);
    connect(m_ui->Command23, &QPushButton::clicked, this, &frmMain::Command23_Click);
}

void frmMain::Command23_Click()
{
    m_monitor->clear();
}

void frmMain::oComm_portLost()
{
    cmdClosePort_Click();
}

void frmMain::fillPortList()
{
    // The port object fills a fixed-size list and returns how many of its entries it found.
    QList<qint32> ports;
    const int found = oComm->GetComPortList(ports);
    ports.resize(qBound(0, found, int(ports.size())));
    if (ports.isEmpty()) {
        // Shown once the window is up: a box that closed before any window of the program was
        // visible would end the program.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_messages->showMessage(QStringLiteral(QT_TRANSLATE_NOOP("kt22", "未发现串口!")), QStringLiteral(QT_TRANSLATE_NOOP("kt22", "警告")),
                                        MessageSink::Icon::Information);
            },
            Qt::QueuedConnection);
        return;
    }

    std::sort(ports.begin(), ports.end());
    QHash<int, QString> devices;
    for (const PortMap::Entry &entry : PortMap::entries())
        devices.insert(entry.number, entry.device);

    QComboBox *list = m_ui->ComboPort;
    list->clear();
    for (const qint32 number : std::as_const(ports)) {
        list->addItem(PortPrefix + QString::number(number));
        list->setItemData(list->count() - 1, devices.value(number), Qt::ToolTipRole);
    }
    const std::optional<int> k = storedPosition(ComPortKey);
    list->setCurrentIndex(k && *k >= 0 && *k < list->count() ? *k : -1);
}

void frmMain::restoreBaudrate()
{
    QComboBox *list = m_ui->Combt;
    const std::optional<int> k = storedPosition(BaudrateKey);
    // A position that is not in the list falls back to the first entry.
    list->setCurrentIndex(k && *k >= 0 && *k < list->count() ? *k : 0);
}

void frmMain::SetButtonState()
{
    const bool open = oComm && oComm->PortOpen();
    m_ui->ComboPort->setEnabled(!open);
    m_ui->cmdOpenPort->setEnabled(!open);
    m_ui->cmdClosePort->setEnabled(open);
}

void frmMain::cmdOpenPort_Click()
{
    const QString entry = m_ui->ComboPort->currentText();
    const int comPort = portNumberOf(entry);
    if (entry.isEmpty() || comPort == 0)
        return;
    const int baudrate = m_ui->Combt->currentText().toInt();
    oComm->OpenComm(comPort, baudrate, m_ui->StopBit->currentIndex(), m_ui->Parity->currentIndex());
    SetButtonState();
    storePositions(m_ui->ComboPort->currentIndex(), m_ui->Combt->currentIndex());
    setLineParametersEnabled(false);
}

void frmMain::cmdClosePort_Click()
{
    oComm->CloseComm();
    SetButtonState();
    setLineParametersEnabled(true);
}

void frmMain::setLineParametersEnabled(bool enabled)
{
    m_ui->Command1->setEnabled(enabled);
    m_ui->Combt->setEnabled(enabled);
    m_ui->StopBit->setEnabled(enabled);
    m_ui->Parity->setEnabled(enabled);
}

void frmMain::closeEvent(QCloseEvent *e)
{
    Form_Unload();
    QWidget::closeEvent(e);
}

void frmMain::Form_Unload()
{
    if (oComm)
        oComm->CloseComm();
    if (m_autoDetect)
        m_autoDetect->releaseScan();
}
