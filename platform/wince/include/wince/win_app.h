// The windowless application base: an object with a start-up routine and an
// end routine, and nothing of windows or of any toolkit. A shared library's
// own application object derives from it directly; the dialog framework's
// application class builds on it with a main window.
#pragma once

#include "wince/wince.h"

namespace corvane::wince {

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
};

}  // namespace corvane::wince
