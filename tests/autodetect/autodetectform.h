#pragma once
// The controls of the main window that the scan's front end binds by name, with the items of the
// port panel's lists, on a bare widget. Command1 is hidden, as in the window. Also the monitor
// lines that a scan writes.

#include "autodetect/autodetectfrontend.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

inline const QStringList CombtItems = {"300", "600", "1200", "2400", "4800", "9600", "19200", "38400",
                                       "43000", "56000", "57600", "115200"};
inline const QList<int> ProbedRates = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};

struct AutoDetectForm
{
    QWidget widget;
    QPushButton *Command1 = new QPushButton(QStringLiteral("自动查找"), &widget);
    QComboBox *ComboPort = new QComboBox(&widget);
    QComboBox *Combt = new QComboBox(&widget);
    QComboBox *bt = new QComboBox(&widget);
    QLineEdit *CH1 = new QLineEdit(QStringLiteral("12.5"), &widget);
    QLineEdit *just1 = new QLineEdit(QStringLiteral("100"), &widget);
    QLineEdit *fhGPRSaddr = new QLineEdit(QStringLiteral("1"), &widget);

    explicit AutoDetectForm(const QStringList &ports)
    {
        Command1->setObjectName(QStringLiteral("Command1"));
        Command1->setHidden(true);
        ComboPort->setObjectName(QStringLiteral("ComboPort"));
        ComboPort->addItems(ports);
        Combt->setObjectName(QStringLiteral("Combt"));
        Combt->addItems(CombtItems);
        Combt->setCurrentIndex(3);
        bt->setObjectName(QStringLiteral("bt"));
        bt->addItems({"1200", "2400", "4800", "9600"});
        bt->setCurrentIndex(2);
        CH1->setObjectName(QStringLiteral("CH1"));
        just1->setObjectName(QStringLiteral("just1"));
        fhGPRSaddr->setObjectName(QStringLiteral("fhGPRSaddr"));
    }
};


// "开始检测" and "完成检测" of one attempt.
inline QStringList linePair(int port, int baudrate, bool isOK = false)
{
    return {AutoDetectFrontEnd::startLine(port, baudrate), AutoDetectFrontEnd::endLine(port, baudrate, isOK)};
}

// The lines of a port that opens but has no module behind it.
inline QStringList silentPortLines(int port)
{
    QStringList out;
    for (int b : ProbedRates)
        out << linePair(port, b);
    out << linePair(port, 56000);
    return out;
}
