// The whole corvane command line: every subcommand and the global options,
// as the program parses it.
#pragma once

#include <string>

#include "cli/command.h"

namespace corvane::cli {

// Makes root the corvane command line: its help, every subcommand (into
// commands) and the global options at every level. version: what --version
// prints.
void AddCorvaneCommands(CLI::App& root, CommandList& commands, const std::string& version);

}  // namespace corvane::cli
