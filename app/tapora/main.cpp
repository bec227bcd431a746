// Tapora, the "RFID Demo" program.
#include <cstdio>

#include "app/tapora/command_line.h"
#include "app/tapora/tapora_app.h"
#include "dialogs/app.h"

int main(int argc, char** argv) {
  corvane::tapora::CommandLine line = corvane::tapora::ParseCommandLine(argc, argv);
  if (line.help) {
    std::fputs(corvane::tapora::UsageText().c_str(), stdout);
    // Flushing here makes a failed write to standard output show up in the exit status.
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  // Runs only after clean parsing, so a parse error is not overwritten, and before the application
  // starts.
  if (line.error.empty()) line.error = corvane::tapora::MapPort(line.port);
  if (!line.error.empty()) {
    std::fprintf(stderr, "Tapora: %s (Tapora --help tells what it takes)\n", line.error.c_str());
    return corvane::tapora::kExitUsage;
  }
  corvane::tapora::CTaporaApp app;
  app.SetPortLabel(corvane::tapora::PortLabel(line));
  // The toolkit takes its own options out of what is left.
  int count = static_cast<int>(line.rest.size()) - 1;
  // The count excludes the closing null: a program name and one option give 2.
  app.SetArguments(&count, line.rest.data());
  return corvane::dialogs::RunApplication(app, count, line.rest.data());
}
