// corvane: a command-line tool over the reader library.
#include <CLI/CLI.hpp>

#include "command.h"

int main(int argc, char** argv) {
  CLI::App app{"corvane - contactless card reader tool"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "corvane 0.1.0");

  corvane_cli::CommandList commands;
  corvane_cli::AddScanCommand(app, commands);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Usage errors share the failure status; help and version exit with 0.
    return app.exit(e) == 0 ? 0 : 2;
  }
  for (const auto& command : commands) {
    if (command.app->parsed()) return command.run();
  }
  return 2;
}
