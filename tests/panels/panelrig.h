#pragma once
// The rig of the panel tests: one panel of the main window on the window's form, talking through the
// request cycle on a fake line (cyclefixture.h), in a settings folder of its own.
//     PanelRig<CommParamsPanel> rig;  rig.fixture.lastSent(), rig.form, rig.panel

#include "cyclefixture.h"
#include "panelform.h"
#include "testenv.h"

#include <QWidget>
#include <memory>

template <class Panel>
class PanelRig
{
public:
    PanelRig() = default;

    TestEnv env; // first: the panel may read settings when it is built
    CycleFixture fixture;
    std::unique_ptr<QWidget> formOwner = makePanelsForm();
    QWidget *form = formOwner.get();
    Panel panel{form, *fixture.cycle};
};
