#include "frmmain.h"

#include "settings/toolsettings.h"
#include "branding.h"
#include "formproperties.h"
#include "monitormenu.h"
#include "autodetect/autodetectfrontend.h"
#include "autodetect/cautocomm.h"
#include "panels/analogoutputs.h"
#include "panels/commparams.h"
#include "panels/inputconfig.h"
#include "panels/measurement.h"
#include "qtmessagesink.h"
#include "panels/monitor.h"
#include "panels/stationbox.h"
#include "request/requestcycle.h"
#include "serial/ccomm.h"
#include "serial/portmap.h"
#include "settings/portname.h"
#include "frmmainui.h"
#include "mainform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QComboBox>
#include <QStandardItemModel>
#include <QScreen>
#include <QStyle>
#include <algorithm>
#include <optional>

namespace {

// A stored list position that names an entry of `list`, or -1.
// Item data of ComboPort: the device an entry names, and whether another program holds it.
constexpr int DeviceRole = Qt::UserRole;
constexpr int BusyRole = Qt::UserRole + 1;

int listedPosition(const QComboBox *list, const std::optional<int> &k)
{
    return k && *k >= 0 && *k < list->count() ? *k : -1;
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
    setupMainForm(*m_ui, this);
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
    m_ui->ComboPort->installEventFilter(this);
    connect(m_ui->ComboPort, &QComboBox::currentIndexChanged, this, &frmMain::SetButtonState);
}

void frmMain::Form_Load()
{
    const ToolSettings::Values settings = ToolSettings::read();
    oComm = std::make_unique<cComm>();
    m_ui->StopBit->setCurrentIndex(0);
    m_ui->Parity->setCurrentIndex(0);
    oComm->InitObject(&m_timerPCComm);
    connect(oComm.get(), &cComm::portLost, this, &frmMain::oComm_portLost);
    createPanels();
    m_monitor->setTimestamps(settings.monitorTimestamps);
    m_cycle->setNoReplyMs(settings.noReplyMs);
    SetButtonState();
    fillPortList(settings, true);
    restoreBaudrate(settings);
}

// The request cycle and every panel that talks through it; each panel finds its controls on the
// form by name and registers the decoders of its replies with the cycle.
void frmMain::createPanels()
{
    m_monitor = std::make_unique<Monitor>(m_ui->txtMonitor);
    new MonitorMenu(m_monitor.get(), m_messages, this);
    m_cycle = std::make_unique<RequestCycle>(oComm.get(), &m_Timer1, m_monitor.get(), m_messages,
                                             stationBoxText(m_ui->Slaveaddr));
    m_commParams = std::make_unique<CommParamsPanel>(this, *m_cycle);
    m_analogOutputs = std::make_unique<AnalogOutputPanel>(this, *m_cycle);
    m_measurement = std::make_unique<MeasurementPanel>(this, *m_cycle);
    m_inputConfig = std::make_unique<InputConfigPanel>(this, *m_cycle);
    m_autoDetect = std::make_unique<AutoDetectFrontEnd>(this, *m_cycle, *oComm);
    connect(m_ui->Command23, &QPushButton::clicked, this, &frmMain::clearMonitor);
}

void frmMain::clearMonitor()
{
    m_monitor->clear();
}

QString frmMain::portLostLine(const QString &entry, const QString &device)
{
    if (device.isEmpty())
        return QCoreApplication::translate("kt22", "串口已断开: %1").arg(entry);
    return QCoreApplication::translate("kt22", "串口已断开: %1 (%2)").arg(entry, device);
}

QString frmMain::consoleWarningText(const QString &entry, const QString &device)
{
    return QCoreApplication::translate("kt22", "%1 (%2) 是系统控制台，不是 Modbus 线路。仍按您的选择打开它。").arg(entry, device);
}

QString frmMain::notAPortNameText(const QString &entry)
{
    return QCoreApplication::translate("kt22", "%1 不是串口名（COM1 … COM%2，数字不带前导零），未打开。").arg(entry).arg(PortName::MaxPort);
}

void frmMain::oComm_portLost()
{
    // During a scan the port is the engine's probe: the scan reports that attempt itself, and the
    // scan button stays disabled until the engine reports the end.
    if (scanRunning()) {
        SetButtonState();
        return;
    }
    // The port of the panel went away (adapter unplugged, the peer of a network port closed or
    // reset the connection): one line says so, whether or not a reply was awaited.
    if (m_openedEntry.isEmpty())
        m_monitor->AppendTraffic(portLostLine(PortName::of(oComm->portNumber()), QString()));
    else
        m_monitor->AppendTraffic(portLostLine(m_openedEntry, m_openedDevice));
    cmdClosePort_Click();
}

void frmMain::fillPortList(const ToolSettings::Values &settings, bool warnWhenEmpty, const QString &keepName)
{
    QComboBox *list = m_ui->ComboPort;
    list->clear();
    // The port object fills a fixed-size list and returns how many of its entries it found.
    QList<qint32> ports;
    const int found = oComm->GetComPortList(ports);
    ports.resize(qBound(0, found, int(ports.size())));
    std::sort(ports.begin(), ports.end());
    QHash<int, QString> devices;
    const QList<PortMap::Entry> mapped = PortMap::entries();
    for (const PortMap::Entry &entry : mapped)
        devices.insert(entry.number, entry.device);

    // Ports that did not open because another program holds them are listed all the same, marked:
    // a remembered port that is busy must not vanish from the list and let another take its place.
    struct Listed { int number; QString device; QString busy; };
    QList<Listed> listed;
    for (const qint32 number : std::as_const(ports))
        listed.append({number, devices.value(number), QString()});
#ifndef Q_OS_WIN
    for (const PortMap::Entry &entry : mapped) {
        if (entry.console || ports.contains(entry.number))
            continue;
        const QString reason = PortMap::busyReason(entry.device);
        if (!reason.isEmpty())
            listed.append({entry.number, entry.device, reason});
    }
#endif
    std::sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) { return a.number < b.number; });

    QHash<int, QString> busyNow;
    auto *model = qobject_cast<QStandardItemModel *>(list->model());
    for (const Listed &port : std::as_const(listed)) {
        const QString name = PortName::of(port.number);
        list->addItem(name);
        const int index = list->count() - 1;
        list->setItemData(index, port.device, DeviceRole);
        if (port.busy.isEmpty()) {
            list->setItemData(index, port.device, Qt::ToolTipRole);
            continue;
        }
        const QString line = busyPortLine(name, port.device, port.busy);
        list->setItemData(index, line, Qt::ToolTipRole);
        list->setItemData(index, true, BusyRole);
        if (model && model->item(index))
            model->item(index)->setEnabled(false); // cannot be chosen
        busyNow.insert(port.number, port.busy);
        if (m_busyPorts.value(port.number) != port.busy)
            m_monitor->AppendMonitor(line);
    }
    m_busyPorts = busyNow;
    if (listed.isEmpty() && warnWhenEmpty)
        warnNoPort();

    // The port by its name when that is listed (the list may have changed since it was stored).
    // Only a file without the name (from an older version) falls back to the stored position.
    int entry = keepName.isEmpty() ? -1 : list->findText(keepName);
    if (entry < 0 && keepName.isEmpty()) {
        if (!settings.comPortName.isEmpty())
            entry = list->findText(settings.comPortName);
        else
            entry = listedPosition(list, settings.comPort);
    }
    list->setCurrentIndex(entry);
    SetButtonState();
}

bool frmMain::isBusyEntry(int index) const
{
    return index >= 0 && m_ui->ComboPort->itemData(index, BusyRole).toBool();
}

QString frmMain::busyPortLine(const QString &entry, const QString &device, const QString &reason)
{
    return QCoreApplication::translate("kt22", "%1 (%2) 被其他程序占用，不能打开 (%3)").arg(entry, device, reason);
}

void frmMain::warnNoPort()
{
    // Shown once the window is up: a box that closed before any window of the program was visible
    // would end the program.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_messages->showMessage(QStringLiteral(QT_TRANSLATE_NOOP("kt22", "未发现串口!")), QStringLiteral(QT_TRANSLATE_NOOP("kt22", "警告")),
                                    MessageSink::Icon::Information);
        },
        Qt::QueuedConnection);
}

void frmMain::restoreBaudrate(const ToolSettings::Values &settings)
{
    QComboBox *list = m_ui->Combt;
    // A position that is not in the list falls back to the first entry.
    list->setCurrentIndex(std::max(0, listedPosition(list, settings.baudrate)));
}

void frmMain::SetButtonState()
{
    const bool open = oComm && oComm->PortOpen();
    m_ui->ComboPort->setEnabled(!open);
    m_ui->cmdOpenPort->setEnabled(!open && !isBusyEntry(m_ui->ComboPort->currentIndex()));
    m_ui->cmdClosePort->setEnabled(open);
}

void frmMain::cmdOpenPort_Click()
{
    const QString entry = m_ui->ComboPort->currentText();
    if (entry.isEmpty() || isBusyEntry(m_ui->ComboPort->currentIndex()))
        return;
    // The list holds only names it made itself; a name the rule refuses is never opened.
    const int comPort = PortName::numberOf(entry);
    if (comPort < 0) {
        m_messages->showMessage(notAPortNameText(entry), QStringLiteral(QT_TRANSLATE_NOOP("kt22", "警告")),
                                MessageSink::Icon::Warning);
        return;
    }
    // The numbering follows the ports folder and the system's list, both of which may have changed
    // since the list was made: open only the device that the entry showed.
    const QString listed = m_ui->ComboPort->currentData(DeviceRole).toString();
    QString now = PortMap::devicePath(comPort);
    if (listed.isEmpty() || now != listed) {
        refusePortChanged(entry, listed, now);
        return;
    }
    // A console is opened only because the user chose it here; it is said first.
    if (oComm->isConsole(comPort))
        m_messages->showMessage(consoleWarningText(entry, listed), QStringLiteral(QT_TRANSLATE_NOOP("kt22", "警告")),
                                MessageSink::Icon::Warning);
    const int baudrate = m_ui->Combt->currentText().toInt();
    const int result = oComm->OpenComm(comPort, baudrate, m_ui->StopBit->currentIndex(), m_ui->Parity->currentIndex());
    now = PortMap::devicePath(comPort);
    if (result == cComm::Opened && now != listed) { // changed while it was being opened
        oComm->CloseComm();
        refusePortChanged(entry, listed, now);
        return;
    }
    if (result == cComm::Opened) {
        m_openedEntry = entry;
        m_openedDevice = listed;
    }
    SetButtonState();
    ToolSettings::storePortChoice(m_ui->ComboPort->currentIndex(), entry, m_ui->Combt->currentIndex());
    setLineParametersEnabled(false);
}

QString frmMain::portChangedText(const QString &entry, const QString &listed, const QString &now)
{
    if (now.isEmpty())
        return QCoreApplication::translate("kt22", "%1 (%2) 已不存在，未打开。串口列表已刷新。").arg(entry, listed);
    return QCoreApplication::translate("kt22", "%1 现为 %2，不再是列表所示的 %3，未打开。串口列表已刷新。").arg(entry, now, listed);
}

void frmMain::refreshPortList()
{
    if (oComm->PortOpen())
        return;
    fillPortList(ToolSettings::read(), false, m_ui->ComboPort->currentText());
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->ComboPort && event->type() == QEvent::MouseButtonPress && m_ui->ComboPort->isEnabled())
        refreshPortList();
    return QWidget::eventFilter(watched, event);
}

void frmMain::refusePortChanged(const QString &entry, const QString &listed, const QString &now)
{
    m_messages->showMessage(portChangedText(entry, listed, now), QStringLiteral(QT_TRANSLATE_NOOP("kt22", "警告")),
                            MessageSink::Icon::Warning);
    fillPortList(ToolSettings::read(), false, entry);
    SetButtonState();
}

void frmMain::cmdClosePort_Click()
{
    oComm->CloseComm();
    SetButtonState();
    setLineParametersEnabled(true);
}

bool frmMain::scanRunning() const
{
    const cAutoComm *engine = m_autoDetect ? m_autoDetect->oAC() : nullptr;
    return engine && engine->isScanning();
}

void frmMain::setLineParametersEnabled(bool enabled)
{
    // The scan button stays disabled while a scan runs, until the engine reports the end.
    m_ui->Command1->setEnabled(enabled && !scanRunning());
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

#include "moc_frmmain.cpp"
