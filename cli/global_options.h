// The options of corvane as a whole: declared once, here, and taken at
// every level of the command line with one meaning, before and after a
// subcommand's name ("corvane --port COM3 mifare dump", "corvane mifare
// --port COM3 dump", "corvane mifare dump --port COM3"). Given more than
// once, the last one counts. --help is every level's own and prints the
// help of the deepest subcommand named.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace corvane::cli {

struct GlobalOptions {
  std::string port = "SER1";  // --port: the reader's port, for the commands that open one
  std::string baud;           // --baud: the host's line rate once the port is open, "" for the library's
  std::string trace;          // --trace: where the library writes its frame trace, "" for none
  bool json = false;          // --json: results (and errors) as JSON
};

// What the command line gave; the defaults until it has been parsed.
GlobalOptions& Globals();

// Adds --port, --baud, --trace, --json and --version to app and to every subcommand
// under it, at every depth, under the heading "Global options". Call once
// the subcommands are made. version: what --version prints.
void AddGlobalOptions(CLI::App& root, const std::string& version);

// After the parse, before a subcommand runs: the line rate --baud asks for
// (for every open of a port), and the trace --trace names for the library
// to write (checking first that the file can be written).
// kExitSuccess, or the exit status to end with (the reason told on
// standard error).
int PrepareGlobalOptions();

// Whether --json was given among args (before a "--"), for the words of an
// error that comes before the parse has finished.
bool JsonAsked(int argc, char** argv);

// The values of the global options into a subcommand's own option record,
// for those of its fields that the record has (port, json).
template <typename Options>
void ApplyGlobalOptions(Options& options) {
  if constexpr (requires { options.port; }) options.port = Globals().port;
  if constexpr (requires { options.json; }) options.json = Globals().json;
}

}  // namespace corvane::cli
