#include "cli/global_options.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/command.h"
#include "cli/number_option.h"
#include "cli/port_option.h"

namespace corvane::cli {
namespace {

// Where a subcommand's help lists them; the program's own help has no other
// options.
constexpr const char* kSubcommandGroup = "Global options";
constexpr const char* kProgramGroup = "Options";

// The global options, once; each level of the command line gets them all.
void AddTo(CLI::App& app, const std::string& version) {
  GlobalOptions& g = Globals();
  const char* kGroup = app.get_parent() == nullptr ? kProgramGroup : kSubcommandGroup;
  if (CLI::Option* help = app.get_help_ptr(); help != nullptr) help->group(kGroup);
  app.add_option("--port", g.port,
                 std::string("Reader port: ") + kPortForms +
                     " (default SER1), for the commands that open a reader, e.g. --port COM3, --port /dev/ttyUSB0 or "
                     "--port rfc2217://gate3:4000")
      ->option_text("NAME")
      ->check(CLI::Validator(PortProblem, ""))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->group(kGroup);
  app.add_option("--baud", g.baud,
                 "Set the host's line rate to N baud once the reader's port is open (CV_Change_HostBaud), for a "
                 "reader whose line runs at another rate than 115200, e.g. --baud 9600")
      ->option_text("N")
      ->check(CLI::Validator(
          [](const std::string& text) {
            return ParseDecimal(text) ? std::string{} : "\"" + text + "\" is not a number of baud";
          },
          ""))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->group(kGroup);
  app.add_option("--trace", g.trace,
                 "Write every frame to and from the reader, unscrambled, to FILE (- for standard error); a name "
                 "ending in .pcapng gives a capture for Wireshark; a trace that cannot be written whole makes the "
                 "run fail (exit status 2), e.g. --trace frames.txt")
      ->option_text("FILE")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
      ->group(kGroup);
  app.add_flag("--json", g.json,
               "Print the result as JSON (docs/json/ has its schema) and an error as a JSON object on standard "
               "error, e.g. --json")
      ->group(kGroup);
  app.add_flag_callback(
         "--version", [version] { throw CLI::CallForVersion(version, 0); }, "Print the program's version and exit")
      ->group(kGroup);
}

void AddEverywhere(CLI::App& app, const std::string& version) {
  AddTo(app, version);
  for (CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) AddEverywhere(*sub, version);
}

}  // namespace

GlobalOptions& Globals() {
  static GlobalOptions options;
  return options;
}

void AddGlobalOptions(CLI::App& root, const std::string& version) { AddEverywhere(root, version); }

int PrepareGlobalOptions() {
  if (!Globals().baud.empty()) SetHostBaud(*ParseDecimal(Globals().baud));
  const std::string& trace = Globals().trace;
  if (trace.empty()) return kExitSuccess;
  // The library would tell of a file it cannot create only as the session
  // opens; the user hears it here, before any reader is touched.
  if (trace != "-") {
    std::FILE* file = std::fopen(trace.c_str(), "a");
    if (file == nullptr) {
      const int error = errno;
      return Finish(Outcome{kExitFailure, {}, "corvane: --trace: cannot write " + trace + ": " + std::strerror(error)});
    }
    std::fclose(file);
  }
  ::setenv("CORVANE_TRACE", trace.c_str(), 1);
  return kExitSuccess;
}

bool JsonAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") return false;
    if (word == "--json") return true;
  }
  return false;
}

}  // namespace corvane::cli
