// The application class of the dialog framework, without any window: the
// part a library's own application object derives from. The windowed part
// (modal dialogs, message maps) builds on it with Qt.
#pragma once

#include "wince/wince.h"

namespace dialogs {

class CWnd;  // a window of the windowed part; only pointed at here

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Start-up routine; the framework runs it once. TRUE: go on with the
  // framework's message loop; FALSE: the routine has run the whole program
  // (a dialog-based program runs its main dialog in here).
  virtual BOOL InitInstance();
  // End routine; its result is the program's exit code.
  virtual int ExitInstance();

  // The window that stands for the application while it runs.
  CWnd* mainWindow() const { return mainWindow_; }
  void SetMainWindow(CWnd* window) { mainWindow_ = window; }

  // The program declares that it scales its own dialogs on high-resolution
  // screens instead of being magnified as a whole. Set it before the
  // framework starts the program.
  bool highResolutionAware() const { return highResolutionAware_; }
  void SetHighResolutionAware(bool aware) { highResolutionAware_ = aware; }

 private:
  CWnd* mainWindow_ = nullptr;
  bool highResolutionAware_ = false;
};

}  // namespace dialogs
