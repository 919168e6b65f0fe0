/*
 * Turns on the splash timer flag and shows a self-deleting splash, whose factory later creates a
 * self-deleting frmMain.
 */
#include "module1.h"

#include "frmmain.h"
#include "frmsplash.h"

namespace Module1 {

bool AllowSplashTimer = false;

frmSplash *Main()
{
    AllowSplashTimer = true;
    auto *splash = new frmSplash;
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->setMainWindowFactory([] {
        auto *main = new frmMain;
        main->setAttribute(Qt::WA_DeleteOnClose);
        return main;
    });
    splash->show();
    return splash;
}

} // namespace Module1
