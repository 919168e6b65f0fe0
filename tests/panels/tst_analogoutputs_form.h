#pragma once
// The controls of the analog-output panels with the names, items, captions and start state they
// have in the main window's form, on a bare widget.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>

inline std::unique_ptr<QWidget> makeAnalogOutputsForm()
{
    auto form = std::make_unique<QWidget>();
    auto *list = new QComboBox(form.get());
    list->setObjectName(QStringLiteral("DACch"));
    list->addItems({QStringLiteral("CH1"), QStringLiteral("CH2"), QStringLiteral("CH3"), QStringLiteral("CH4")});
    list->setCurrentIndex(-1);
    auto *adOrMa = new QCheckBox(QStringLiteral("DA值"), form.get());
    adOrMa->setObjectName(QStringLiteral("AD_OR_MA"));
    auto *vOrI = new QCheckBox(QStringLiteral("电压"), form.get());
    vOrI->setObjectName(QStringLiteral("V_OR_I"));
    for (const char *name : {"DAC1", "init_data", "just1"}) {
        auto *box = new QLineEdit(form.get());
        box->setObjectName(QLatin1String(name));
    }
    form->findChild<QLineEdit *>(QStringLiteral("just1"))->setText(QStringLiteral("0"));
    for (const char *name : {"Command13", "Command14", "Command37", "Command36", "Command3", "Command2"}) {
        auto *button = new QPushButton(form.get());
        button->setObjectName(QLatin1String(name));
    }
    return form;
}
