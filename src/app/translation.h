#pragma once
// The window's language. Its own texts are Chinese and need no translator; "en" loads the English
// translation built from translations/kt22_en.ts into the program's resources. Qt's own texts (the
// buttons of a message box, the file dialog) come from Qt's translations of the same language.

#include <QString>
#include <QStringList>

namespace Translation {

// "zh" (the form's own texts, the default) and "en".
QStringList languages();
bool isKnown(const QString &language);

// Makes `language` the application's language: installs its translator, or removes the one
// installed before for "zh". Windows created afterwards show its texts. False for an unknown name
// or a translation that cannot be loaded; the texts then stay as they were.
bool install(const QString &language);

// The language of this start: the command line's choice when given, else the stored setting; an
// unknown stored name falls back to "zh" (a stored file may have been edited by hand).
QString choose(const QString &commandLineChoice);

} // namespace Translation
