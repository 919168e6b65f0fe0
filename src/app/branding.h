#pragma once
// The maker's placeholders and the program's fixed texts, kept in one place: the splash's version
// line and link and the main window's caption are built from them.

#include <QCoreApplication>
#include <QString>

namespace Branding {

inline const QString CompanyName = QStringLiteral("Example Instruments");
inline const QString WebAddress = QStringLiteral("http://www.example.com");
inline const QString ProgramTitle = QStringLiteral(QT_TRANSLATE_NOOP("kt22", "KT22 调试软件"));
inline const QString Version = QStringLiteral("V1.0");

// The program's title in the window's language.
inline QString programTitle() { return QCoreApplication::translate("kt22", ProgramTitle.toUtf8().constData()); }

// The splash's stored product text: the product line and the company name.
inline QString productText()
{
    return QCoreApplication::translate("kt22", "KT22 模拟量输出模块调试软件 ") + CompanyName;
}

// "KT22 调试软件", a space and the web address.
inline QString mainCaption() { return programTitle() + QLatin1Char(' ') + WebAddress; }

} // namespace Branding
