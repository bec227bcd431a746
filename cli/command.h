// A subcommand of the corvane tool: it adds itself to the root application
// with its options, and runs once the command line has been parsed. Also
// what every subcommand shares: the exit statuses, how a usage error is
// told, and how results reach standard output.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace corvane::cli {

// Exit statuses, the same for every subcommand.
inline constexpr int kExitSuccess = 0;  // done; for the card commands: a card was read
inline constexpr int kExitNoCard = 1;   // no card (or tag) answered in time
inline constexpr int kExitFailure = 2;  // the reader, the card, a file or standard output failed
inline constexpr int kExitUsage = 64;   // the command line is wrong; nothing was sent to a reader

// The exit statuses in words, for the help texts.
inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 done (a card read), 1 no card, 2 a failure of the reader, the card, a file or\n"
    "standard output (named on standard error), 64 a usage error, 130 (143) stopped by Ctrl-C\n"
    "(SIGTERM): the field switched off and the port closed.";

// What a subcommand's run gives: its exit status, its result for standard
// output, its error line for standard error.
struct Outcome {
  int exit_status = kExitFailure;
  std::string out;    // "" on a failure
  std::string error;  // "" when none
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
// is named on standard error ("corvane scan: unknown option --bogus") with
// kExitUsage; help and version are printed with kExitSuccess. After a
// successful parse, prepare (when given) runs first: a status other than
// kExitSuccess ends the run with it. Whatever the subcommand returned
// becomes kExitFailure when standard output could not take what was
// written to it.
int RunCommandLine(CLI::App& root, const CommandList& commands, int argc, char** argv,
                   const std::function<int()>& prepare = {});

// Writes a result to standard output now; false (with the reason named on
// standard error) when it could not be written.
bool WriteOutput(const std::string& text);

// Whether standard output took everything written to it; when not, says so
// on standard error (once in a run), with reason (an errno; 0 when not
// known) when the failed write's own is gone.
bool StandardOutputWritten(int reason = 0);

// A command's last step: the text to standard output, then the error line
// (when not empty) to standard error. Returns status, or kExitFailure when
// standard output could not take the text. After a stop signal (see
// StopSignals) it prints neither, only the line about the stop, and returns
// 128 + the signal's number.
int Finish(int status, const std::string& out, const std::string& error);
inline int Finish(const Outcome& outcome) { return Finish(outcome.exit_status, outcome.out, outcome.error); }

// Registers app to run run(*options) and end with Finish on its outcome.
template <typename Options>
void AddRun(CommandList& commands, CLI::App* app, std::shared_ptr<Options> options, Outcome (*run)(const Options&)) {
  commands.push_back(Command{app, [options, run] { return Finish(run(*options)); }});
}

}  // namespace corvane::cli
