#pragma once
// The generated class of the main window's form, for code outside this library that needs its
// controls by type (frmMain::ui()). Include this rather than ui_frmmain.h so that the including
// target does not generate a second copy of the form.

#include "ui_frmmain.h"
