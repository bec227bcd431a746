// The program: its start-up routine runs the main dialog and closes the
// reader library at the end.
#pragma once

#include "dialogs/app.h"

namespace corvane::tapora {

class CTaporaApp : public corvane::dialogs::CWinApp {
 public:
  CTaporaApp();
  // Runs the whole program; returns FALSE so that no message loop follows.
  BOOL InitInstance() override;
};

}  // namespace corvane::tapora
