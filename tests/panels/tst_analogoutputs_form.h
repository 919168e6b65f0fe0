#pragma once
// Former name of the shared panel form; tests now include panelform.h directly.

#include "panelform.h"

inline std::unique_ptr<QWidget> makeAnalogOutputsForm()
{
    return makePanelsForm();
}
