// The program: its start-up routine runs the main dialog and closes the
// reader library at the end.
#pragma once

#include <string>
#include <utility>

#include "dialogs/app.h"

namespace corvane::tapora {

class CTaporaApp : public corvane::dialogs::CWinApp {
 public:
  CTaporaApp();
  // Runs the whole program; returns FALSE so that no message loop follows.
  BOOL InitInstance() override;
  // 0, or kExitUsage when arguments were left that nobody took.
  int ExitInstance() override { return exit_status_; }

  // The port's name for the main dialog's messages (default SER1).
  void SetPortLabel(std::string label) { port_label_ = std::move(label); }
  // The program's arguments, which the toolkit thins out of its own when it
  // starts: whatever is left then is refused before the window opens.
  void SetArguments(const int* argc, char** argv) {
    argc_ = argc;
    argv_ = argv;
  }

 private:
  std::string port_label_ = "SER1";
  const int* argc_ = nullptr;
  char** argv_ = nullptr;
  int exit_status_ = 0;
};

}  // namespace corvane::tapora
