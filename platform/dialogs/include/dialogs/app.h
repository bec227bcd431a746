// Start of a program on the framework.
#pragma once

#include "dialogs/templates.h"
#include "win_app.h"

namespace dialogs {

// Runs the program of app: makes the user-interface toolkit ready (unless a
// test has done so), runs InitInstance and, when that returns TRUE, the
// message loop until the last window closes; then ExitInstance, whose
// result is returned. A dialog-based program runs its main dialog modally
// in InitInstance and returns FALSE.
int RunApplication(CWinApp& app, int& argc, char** argv);

// The shell's one-time registration of its extra controls. Every control of
// the framework is ready without it; programs call it as they would on the
// hand-held, and it always succeeds.
BOOL SHInitExtraControls();

}  // namespace dialogs
