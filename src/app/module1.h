#pragma once
// Start-up: the program's entry procedure and the flag that lets the splash count.

class frmSplash;

namespace Module1 {

// True while the splash may run its timer; the splash clears it when it shows the main window.
extern bool AllowSplashTimer;

// Sets AllowSplashTimer and shows the splash, which deletes itself when it closes.
frmSplash *Main();

} // namespace Module1
