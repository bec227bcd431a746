// Tapora's own command line: --port NAME|PATH and --help. Every other
// argument is left for the toolkit, which takes its own (-platform NAME,
// -style NAME, ...) and leaves the rest, which the program then refuses.
#pragma once

#include <string>
#include <vector>

namespace corvane::tapora {

inline constexpr int kExitUsage = 64;

struct CommandLine {
  std::string port;         // as given; "" when not given
  bool help = false;        // --help or -h
  std::string error;        // a usage error, "" none
  std::vector<char*> rest;  // the program name and what is not ours, for the toolkit
};

CommandLine ParseCommandLine(int argc, char** argv);

// What --help prints.
std::string UsageText();

// The port the window names in its messages: --port's value, else SER1.
std::string PortLabel(const CommandLine& line);

// Maps the port the demo opens (SER1:, port 101) onto the device --port
// names, through CV_Set_PortDevice: a tty path, or a name of the device
// folder (SER1-SER9, COM1-COM100, USB0-USB8, in any case, with a trailing
// ':' or a leading "\\.\"). SER1, and no --port, leave the folder's SER1.
// Returns "" or the usage error.
std::string MapPort(const std::string& port);

}  // namespace corvane::tapora
