// corvane-sim's command line: the options, their checks and the help text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::sim {

// Exit statuses of the program, as its help text tells them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitSetupFailed = 1;  // devices, trace, control socket; a trace not written
inline constexpr int kExitBadScenario = 2;  // also a dump file that makes no card
inline constexpr int kExitUsage = 64;       // a command line that cannot be used

struct CommandLine {
  std::string devices_dir;           // "" = a fresh directory
  std::vector<std::string> devices;  // SER1, COM9, USB0, ...: every device to serve, in order
  std::string scenario_path;         // "" = the built-in scenario
  // MIFARE Classic cards from dump files, in order; without a scenario file
  // they are the field's only cards.
  std::vector<std::string> dump_cards;
  std::string control;     // "" = none, "-" = standard input
  std::string trace_path;  // "" = none, "-" = standard output
  uint32_t line_rate = 0;  // 0 = no pacing
  bool print_scenario = false;
};

// Parses the arguments. Without a command line to run (help, version, or a
// usage error, which is written to standard error naming the option), gives
// none and sets exit_status.
std::optional<CommandLine> ParseCommandLine(int argc, const char* const* argv, int& exit_status);

}  // namespace corvane::sim
