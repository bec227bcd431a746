// The application class of the dialog framework, without any window: the
// part a library's own application object derives from. The windowed part
// (modal dialogs, message maps) builds on it with Qt.
#pragma once

#include "wince/wince.h"

namespace dialogs {

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // Start-up routine; the framework runs it once. TRUE: go on.
  virtual BOOL InitInstance();
  // End routine; its result is the program's exit code.
  virtual int ExitInstance();
};

}  // namespace dialogs
