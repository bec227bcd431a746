// A subcommand of the corvane tool: it adds itself to the root application
// with its options, and runs once the command line has been parsed. Also
// what every subcommand shares: the exit statuses, how a usage error is
// told, and how results reach standard output.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/global_options.h"

namespace CLI {
class App;
}

namespace corvane::cli {

// Exit statuses, the same for every subcommand.
inline constexpr int kExitSuccess = 0;     // done; for the card commands: a card was read
inline constexpr int kExitNoCard = 1;      // no card (or tag) answered in time
inline constexpr int kExitFailure = 2;     // the reader, the card, a file or standard output failed
inline constexpr int kExitIncomplete = 3;  // a dump: some of what it lists could not be read (named)
inline constexpr int kExitUsage = 64;      // the command line is wrong; nothing was sent to a reader

// The exit statuses in words, for the help texts (one paragraph: help wraps it).
inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 done (a card read), 1 no card, 2 a failure of the reader, the card, a file or standard "
    "output (named on standard error), 64 a usage error, 130 (143) stopped by Ctrl-C (SIGTERM): the field "
    "switched off and the port closed.";

// What a subcommand's run gives: its exit status, its result for standard
// output, its error line for standard error, and for --json what the error
// was about.
struct Outcome {
  Outcome() = default;
  Outcome(int exit, std::string text, std::string error_line)
      : exit_status(exit), out(std::move(text)), error(std::move(error_line)) {}

  int exit_status = kExitFailure;
  std::string out;                 // "" on a failure; with --json a JSON document
  std::string error;               // "" when none; lines starting "corvane: "
  std::optional<int32_t> result;   // the library result code the error is about
  std::optional<uint16_t> status;  // the status word of the refusal the error is about
};

struct Command {
  CLI::App* app = nullptr;   // the parsed subcommand
  std::function<int()> run;  // the process exit status
};

using CommandList = std::vector<Command>;

// One per subcommand (raw exchange and trace follow the same shape).
void AddScanCommand(CLI::App& root, CommandList& commands);
void AddCalypsoCommand(CLI::App& root, CommandList& commands);
void AddMifareCommand(CLI::App& root, CommandList& commands);
void AddFelicaCommand(CLI::App& root, CommandList& commands);
void AddInfoCommand(CLI::App& root, CommandList& commands);
void AddFwCommand(CLI::App& root, CommandList& commands);
void AddListCommand(CLI::App& root, CommandList& commands);
void AddRawCommand(CLI::App& root, CommandList& commands);
void AddPollCommand(CLI::App& root, CommandList& commands);

// Parses the command line and runs the subcommand it names. A usage error
// is named on standard error ("corvane scan: unknown option --bogus", with
// --json as an error object) with kExitUsage; help (wrapped to the
// terminal's width, see HelpWidth) and version are printed with
// kExitSuccess. After a successful parse, prepare (when given) runs first:
// a status other than kExitSuccess ends the run with it. Whatever the
// subcommand returned becomes kExitFailure when standard output could not
// take what was written to it.
int RunCommandLine(CLI::App& root, const CommandList& commands, int argc, char** argv,
                   const std::function<int()>& prepare = {});

// Writes a result to standard output now; false (with the reason named on
// standard error) when it could not be written.
bool WriteOutput(const std::string& text);

// Whether standard output took everything written to it; when not, says so
// on standard error (once in a run), with reason (an errno; 0 when not
// known) when the failed write's own is gone.
bool StandardOutputWritten(int reason = 0);
// As WriteOutput, for a command that ends quietly when standard output's
// reader has gone (corvane poll | head -1): a write that finds the pipe
// closed sets gone, says nothing, and drops standard output (see
// DropStandardOutput).
bool WriteOutputUnlessGone(const std::string& text, bool& gone);

// From now on what goes to standard output is dropped without a word, and
// the run's last check of it passes: its reader has gone.
void DropStandardOutput();

// A command's last step: the text to standard output, then the error line
// (when not empty) to standard error. Returns status, or kExitFailure when
// standard output could not take the text. After a stop signal (see
// StopSignals) it prints neither, only the line about the stop, and returns
// 128 + the signal's number. With --json the error is an object: {"error":
// {...}} (see ErrorJson) on standard error, or, when there is a document,
// its member "error"; standard error then carries no text.
int Finish(const Outcome& outcome);
inline int Finish(int status, const std::string& out, const std::string& error) {
  return Finish(Outcome{status, out, error});
}

// An error line on standard error now (with --json: the error object), for
// what goes wrong outside a command's outcome.
void TellError(const std::string& error, int exit_status);

// Registers app to run run(*options) with the global options applied, and
// end with Finish on its outcome.
template <typename Options>
void AddRun(CommandList& commands, CLI::App* app, std::shared_ptr<Options> options, Outcome (*run)(const Options&)) {
  commands.push_back(Command{app, [options, run] {
                               ApplyGlobalOptions(*options);
                               return Finish(run(*options));
                             }});
}

}  // namespace corvane::cli
