// corvane: a command-line tool over the reader library.
#include <CLI/CLI.hpp>

#include <csignal>

#include "cli/command.h"
#include "cli/command_line.h"
#include "cli/global_options.h"
#include "wce_corvane.h"

int main(int argc, char** argv) {
  // A reader that closes the pipe (corvane poll | head -1) makes a write
  // fail, which ends the command cleanly with its port closed, instead of a
  // signal that would end the process with the port still claimed.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app{"corvane - contactless card reader tool", "corvane"};
  corvane::cli::CommandList commands;
  corvane::cli::AddCorvaneCommands(app, commands, "corvane " CORVANE_VERSION);
  const int status = corvane::cli::RunCommandLine(app, commands, argc, argv, &corvane::cli::PrepareGlobalOptions);
  // A trace asked for (--trace or CORVANE_TRACE) that was not written whole
  // fails the run once the results are out, as tee does; the library has
  // named the file and the reason on standard error.
  const bool finished = status == corvane::cli::kExitSuccess || status == corvane::cli::kExitNoCard;
  if (finished && CV_Get_TraceProblem(nullptr, 0) > 0) return corvane::cli::kExitFailure;
  return status;
}
