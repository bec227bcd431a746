// A subcommand of the corvane tool: it adds itself to the root application
// with its options, and runs once the command line has been parsed.
#pragma once

#include <functional>
#include <vector>

namespace CLI {
class App;
}

namespace corvane_cli {

struct Command {
  CLI::App* app = nullptr;      // the parsed subcommand
  std::function<int()> run;  // the process exit status
};

using CommandList = std::vector<Command>;

// One per subcommand (scan now; info, raw exchange, trace and firmware
// follow the same shape).
void AddScanCommand(CLI::App& root, CommandList& commands);

}  // namespace corvane_cli
