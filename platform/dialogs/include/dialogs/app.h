// Start of a program on the framework.
#pragma once

#include "dialogs/templates.h"
#include "wince/win_app.h"

namespace corvane::dialogs {

class CWnd;

// The framework's application class: the windowless base with the window
// that stands for the program while it runs.
class CWinApp : public corvane::wince::CWinApp {
 public:
  // The window that stands for the application while it runs.
  CWnd* mainWindow() const { return main_window_; }
  void SetMainWindow(CWnd* window) { main_window_ = window; }

  // The program declares that it scales its own dialogs on high-resolution
  // screens instead of being magnified as a whole. Set it before the
  // framework starts the program.
  bool highResolutionAware() const { return high_resolution_aware_; }
  void SetHighResolutionAware(bool aware) { high_resolution_aware_ = aware; }

 private:
  CWnd* main_window_ = nullptr;
  bool high_resolution_aware_ = false;
};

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

}  // namespace corvane::dialogs
