#include "fonts.h"

#include <QFont>
#include <QStringList>

void installFontSubstitutions()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // A Song (Ming) face whose line is about one em, as the form's places expect; the CJK serif
    // face, with its taller line, only where the first is not installed.
    QFont::insertSubstitutions(QStringLiteral("宋体"),
                               QStringList{QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC")});
}
