#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include "cli/global_options.h"

namespace corvane::cli {

void AddCorvaneCommands(CLI::App& root, CommandList& commands, const std::string& version) {
  root.require_subcommand(1);
  root.footer(std::string(kExitStatusHelp) +
              "\nReaders are found through $CORVANE_DEVICES (default /etc/corvane/devices).\n"
              "A reader on another host: --port rfc2217://HOST:PORT (ser2net's telnet(rfc2217) accepter; the line "
              "speed follows) or --port tcp://HOST:PORT (raw). Neither is authenticated or encrypted: serve on "
              "localhost and reach it through an SSH tunnel, or a private network.\n"
              "The global options work before and after a subcommand's name, at every level: corvane --port COM3 "
              "mifare dump is corvane mifare dump --port COM3.\n"
              "'corvane SUBCOMMAND --help' tells each subcommand's options, with examples.");
  AddScanCommand(root, commands);
  AddCalypsoCommand(root, commands);
  AddMifareCommand(root, commands);
  AddFelicaCommand(root, commands);
  AddInfoCommand(root, commands);
  AddFwCommand(root, commands);
  AddRawCommand(root, commands);
  AddPollCommand(root, commands);
  AddListCommand(root, commands);
  // Last: every subcommand gets them.
  AddGlobalOptions(root, version);
}

}  // namespace corvane::cli
