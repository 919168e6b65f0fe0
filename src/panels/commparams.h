#pragma once
// The module's own line settings: baud rate, parity, stop bits and station address (read and write),
// the reset of these settings, the restart, and the identifier.
//
// Registers (function 03 reads one register, 06 writes one):
//   001E station address   001F baud rate code   0021 identifier
//   0022 stop bits code    0023 parity code      0025 restart (guard value)
//   0109 reset of the line settings (guard value, accepted within 2 s of power-up)

#include <QObject>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;
class RequestCycle;

namespace CommParams {
// Pending codes of the reads and of the reset.
enum Code { Reset = 7, StationRead = 9, BaudRead = 10, IdRead = 15, StopRead = 50, ParityRead = 51 };

// Positions of the module's baud list; 8 ("43000") is never selected, 5 ("9600") stands for it.
constexpr int Baud43000 = 8;
constexpr int Baud9600 = 5;

// Request fragments (the text after the station text).
QString readFragment(int reg);                   // " 03 00 1F 00 01"
QString listWriteFragment(int reg, int position); // " 06 00 1F 00 05"
QString stationWriteFragment(qint64 address);      // " 06 00 1E 01 2C" for 300
QString guardWriteFragment(int reg, quint16 guard); // " 06 00 25 55 AA"
} // namespace CommParams

class CommParamsPanel : public QObject
{
    Q_OBJECT
public:
    static const QString ChooseFirstText;    // "请先选择" + CR LF
    static const QString BadStationText;     // refusal for a new station address that is not 0 … 65535
    static const QString ResetDoneText;      // "复位成功"

    // Binds the controls of `form` and registers the decoders of its codes with `cycle`.
    CommParamsPanel(QWidget *form, RequestCycle &cycle, QObject *parent = nullptr);

public slots:
    void setBaudRate();  // 设置 baud rate
    void readBaudRate();  // 读取 baud rate
    void setParity(); // 设置 parity
    void readParity(); // 读取 parity
    void setStopBits(); // 设置 stop bits
    void readStopBits(); // 读取 stop bits
    void setStation(); // 设置 station address
    void readStation(); // 读取 station address
    void resetLineSettings(); // 复位通信参数
    void restartModule(); // 重启模块
    void readId(); // 读取 ID

private:
    void writeListSetting(QComboBox *list, int reg);
    void readListSetting(QComboBox *list, int code, int reg);
    void apply43000Rule();
    void registerDecoders();

    RequestCycle &m_cycle;
    QComboBox *bt;
    QComboBox *usart_PS;
    QComboBox *usart_stop;
    QLineEdit *fhGPRSaddr;
    QLineEdit *random_ID;
};
