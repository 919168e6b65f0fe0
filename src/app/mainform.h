#pragma once
// The main window's Designer form, built once in its own library: the window, the panel tests and
// the benchmarks put the form's controls on a widget through these functions instead of compiling
// the generated setupUi themselves.

class QWidget;
namespace Ui {
class frmMain;
}

// Every control of the form, with its names, items, captions and start state, on `form`; `ui` then
// points at them (include frmmainui.h to use it).
void setupMainForm(Ui::frmMain &ui, QWidget *form);
// The same, for callers that find the controls by name.
void setupMainForm(QWidget *form);
