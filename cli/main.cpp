// corvane: a command-line tool over the reader library.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/command.h"
#include "cli/number_option.h"
#include "cli/port_option.h"
#include "wce_corvane.h"

int main(int argc, char** argv) {
  // A reader that closes the pipe (corvane poll | head -1) makes a write
  // fail, which ends the command cleanly with its port closed, instead of a
  // signal that would end the process with the port still claimed.
  std::signal(SIGPIPE, SIG_IGN);

  CLI::App app{"corvane - contactless card reader tool", "corvane"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "corvane " CORVANE_VERSION);
  app.footer(std::string(corvane::cli::kExitStatusHelp) +
             "\nReaders are found through $CORVANE_DEVICES (default /etc/corvane/devices).\n"
             "A reader on another host: --port rfc2217://HOST:PORT (ser2net's telnet(rfc2217) accepter;\n"
             "the line speed follows) or --port tcp://HOST:PORT (raw). Neither is authenticated or\n"
             "encrypted: serve on localhost and reach it through an SSH tunnel, or a private network.\n"
             "'corvane SUBCOMMAND --help' tells each subcommand's options, with examples.");

  corvane::cli::CommandList commands;
  corvane::cli::AddScanCommand(app, commands);
  corvane::cli::AddCalypsoCommand(app, commands);
  corvane::cli::AddMifareCommand(app, commands);
  corvane::cli::AddFelicaCommand(app, commands);
  corvane::cli::AddInfoCommand(app, commands);
  corvane::cli::AddFwCommand(app, commands);
  corvane::cli::AddRawCommand(app, commands);
  corvane::cli::AddPollCommand(app, commands);
  corvane::cli::AddListCommand(app, commands);

  // The host's line rate once the port is open, for every subcommand.
  std::string baud;
  app.add_option("--baud", baud,
                 "Set the host's line rate to N baud once the reader's port is open (CV_Change_HostBaud), for a "
                 "reader whose line runs at another rate than 115200, e.g. --baud 9600")
      ->option_text("N")
      ->check(CLI::Validator(
          [](const std::string& text) {
            return corvane::cli::ParseDecimal(text) ? std::string{} : "\"" + text + "\" is not a number of baud";
          },
          ""));

  // The library writes the frame trace where CORVANE_TRACE says.
  std::string trace;
  app.add_option("--trace", trace,
                 "Write every frame to and from the reader, unscrambled, to FILE (- for standard error), "
                 "e.g. --trace frames.txt; a name ending in .pcapng gives a capture for Wireshark. A trace that "
                 "cannot be written whole makes the run fail (exit status 2)")
      ->option_text("FILE");

  const int status = corvane::cli::RunCommandLine(app, commands, argc, argv, [&trace, &baud] {
    if (!baud.empty()) corvane::cli::SetHostBaud(*corvane::cli::ParseDecimal(baud));
    if (trace.empty()) return corvane::cli::kExitSuccess;
    // The library would tell of a file it cannot create only as the session
    // opens; the user hears it here, before any reader is touched.
    if (trace != "-") {
      std::FILE* file = std::fopen(trace.c_str(), "a");
      if (file == nullptr) {
        std::fprintf(stderr, "corvane: --trace: cannot write %s: %s\n", trace.c_str(), std::strerror(errno));
        return corvane::cli::kExitFailure;
      }
      std::fclose(file);
    }
    ::setenv("CORVANE_TRACE", trace.c_str(), 1);
    return corvane::cli::kExitSuccess;
  });
  // A trace asked for (--trace or CORVANE_TRACE) that was not written whole
  // fails the run once the results are out, as tee does; the library has
  // named the file and the reason on standard error.
  const bool finished = status == corvane::cli::kExitSuccess || status == corvane::cli::kExitNoCard;
  if (finished && CV_Get_TraceProblem(nullptr, 0) > 0) return corvane::cli::kExitFailure;
  return status;
}
