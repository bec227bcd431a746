#include "cli/command.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/help_format.h"
#include "cli/json_output.h"
#include "cli/reader_session.h"

namespace corvane::cli {
namespace {

// "corvane", "corvane scan", "corvane mifare dump": the path to app.
std::string PathOf(const CLI::App* app) {
  std::string path;
  for (; app != nullptr; app = app->get_parent()) {
    path = path.empty() ? app->get_name() : app->get_name() + " " + path;
  }
  return path;
}

std::string SubcommandNames(const CLI::App& app) {
  std::string names;
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    names += (names.empty() ? "" : ", ") + sub->get_name();
  }
  return names;
}

// The deepest subcommand the parser reached.
const CLI::App* Reached(const CLI::App& root) {
  const CLI::App* app = &root;
  for (;;) {
    const auto parsed = app->get_subcommands();
    if (parsed.empty()) return app;
    app = parsed.front();
  }
}

// A word where a subcommand must stand that names none: CLI11 would call it
// an unexpected argument or ask for a subcommand. Walks the words the way
// the parser does, past options and the values they take.
std::string UnknownSubcommand(const CLI::App& root, int argc, char** argv) {
  const CLI::App* app = &root;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") return {};
    if (word.size() > 1 && word[0] == '-') {
      const std::string name = word.substr(0, word.find('='));
      const CLI::Option* option = app->get_option_no_throw(name);
      if (option != nullptr && word.find('=') == std::string::npos && option->get_items_expected_min() > 0) ++i;
      continue;
    }
    if (app->get_subcommands([](const CLI::App*) { return true; }).empty()) return {};
    const CLI::App* sub = nullptr;
    for (const CLI::App* candidate : app->get_subcommands([](const CLI::App*) { return true; })) {
      if (candidate->check_name(word)) sub = candidate;
    }
    if (sub == nullptr) {
      return PathOf(app) + ": unknown subcommand \"" + word + "\" (the subcommands: " + SubcommandNames(*app) +
             ")\nRun '" + PathOf(app) + " --help' for what each does.";
    }
    app = sub;
  }
  return {};
}

// CLI11's words for an error, as one line naming the subcommand.
std::string UsageLine(const CLI::App& root, const CLI::ParseError& error) {
  const CLI::App* app = Reached(root);
  const std::string path = PathOf(app);
  std::string what = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    // "The following argument(s) was/were not expected: A B"
    const size_t colon = what.find(": ");
    std::string words = colon == std::string::npos ? what : what.substr(colon + 2);
    // Unknown options first: an option's value left over is the lesser news.
    std::string options, arguments;
    size_t start = 0;
    while (start < words.size()) {
      size_t end = words.find(' ', start);
      if (end == std::string::npos) end = words.size();
      const std::string word = words.substr(start, end - start);
      if (!word.empty() && word[0] == '-') options += (options.empty() ? "" : "; ") + ("unknown option " + word);
      if (!word.empty() && word[0] != '-') arguments += "; unexpected argument \"" + word + "\"";
      start = end + 1;
    }
    const std::string line = options.empty() ? arguments.substr(arguments.empty() ? 0 : 2) : options + arguments;
    return path + ": " + line;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr && what.find(" missing") != std::string::npos) {
    // "--port: 1 required NAME missing"
    return path + ": " + what.substr(0, what.find(':')) + " needs a value";
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && what.find("subcommand") != std::string::npos) {
    return path + ": give a subcommand: " + SubcommandNames(*app);
  }
  return path + ": " + what;
}

std::string HelpHint(const CLI::App& root) { return "Run '" + PathOf(Reached(root)) + " --help' for its options."; }

// Set once the failure of standard output has been told: the result's
// write and the run's last check both find it, and the user needs one line.
bool output_failure_told = false;

// Whether standard output took everything written to it; says why not, the
// first time. reason: the errno of a write that failed before, when known
// (0: none).
bool OutputWritten(int reason = 0) {
  errno = 0;
  std::cout.flush();
  if (errno != 0 && reason == 0) reason = errno;
  if (std::fflush(stdout) != 0 && reason == 0) reason = errno;
  if (std::cout.good() && std::ferror(stdout) == 0) return true;
  if (output_failure_told) return false;
  output_failure_told = true;
  std::cerr << "corvane: writing to standard output failed"
            << (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string{}) << std::endl;
  return false;
}

// Help or version on standard output. The version line ends in a flush, so
// its write's errno is the only reason there will be.
int PrintAndExit(const CLI::App& root, const CLI::Error& request) {
  errno = 0;
  root.exit(request);
  return OutputWritten(std::cout.good() ? 0 : errno) ? kExitSuccess : kExitFailure;
}

}  // namespace

bool StandardOutputWritten(int reason) { return OutputWritten(reason); }

bool WriteOutput(const std::string& text) {
  errno = 0;
  std::cout << text;
  return OutputWritten(std::cout.good() ? 0 : errno);
}

bool WriteOutputUnlessGone(const std::string& text, bool& gone) {
  errno = 0;
  std::cout << text;
  int reason = std::cout.good() ? 0 : errno;
  errno = 0;
  std::cout.flush();
  if (reason == 0 && errno != 0) reason = errno;
  if (std::fflush(stdout) != 0 && reason == 0) reason = errno;
  if (reason == EPIPE) {
    gone = true;
    DropStandardOutput();
    return false;
  }
  return OutputWritten(reason);
}

void DropStandardOutput() {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  std::cout.clear();
  std::clearerr(stdout);
}

void TellError(const std::string& error, int exit_status) {
  if (Globals().json) {
    std::cerr << Json{{"error", ErrorJson(error, exit_status)}}.dump() << std::endl;
  } else {
    std::cerr << error << std::endl;
  }
}

int Finish(const Outcome& outcome) {
  // Stopped by a signal: what the command found may be partial, so nothing
  // of it is printed; the line tells what was closed.
  if (StopSignal() != 0) {
    if (Globals().json) {
      Json error = ErrorJson(StopLine(), StopExitStatus());
      error["signal"] = StopSignalName().substr(0, StopSignalName().find(' '));
      std::cerr << Json{{"error", error}}.dump() << std::endl;
    } else {
      std::cerr << StopLine() << std::endl;
    }
    return StopExitStatus();
  }
  std::string out = outcome.out;
  bool error_told = outcome.error.empty();
  if (Globals().json && !error_told && !out.empty()) {
    // The error goes into the document it cut short.
    Json document = Json::parse(out, nullptr, false);
    if (document.is_object()) {
      document["error"] = ErrorJson(outcome.error, outcome.exit_status, outcome.result, outcome.status);
      out = Document(document);
      error_told = true;
    }
  }
  const bool written = out.empty() || WriteOutput(out);
  if (!error_told) {
    if (Globals().json) {
      const Json error = ErrorJson(outcome.error, outcome.exit_status, outcome.result, outcome.status);
      std::cerr << Json{{"error", error}}.dump() << std::endl;
    } else {
      std::cerr << outcome.error << std::endl;
    }
  }
  return written ? outcome.exit_status : kExitFailure;
}

int RunCommandLine(CLI::App& root, const CommandList& commands, int argc, char** argv,
                   const std::function<int()>& prepare) {
  UseWrappingHelp(root, HelpWidth());
  // A usage error comes before --json has been read: the words say whether
  // it was asked for.
  const bool json = JsonAsked(argc, argv);
  const std::string unknown = UnknownSubcommand(root, argc, argv);
  if (!unknown.empty()) {
    Globals().json = json;
    TellError(unknown, kExitUsage);
    return kExitUsage;
  }
  try {
    root.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return PrintAndExit(root, e);
  } catch (const CLI::CallForAllHelp& e) {
    return PrintAndExit(root, e);
  } catch (const CLI::CallForVersion& e) {
    return PrintAndExit(root, e);
  } catch (const CLI::ParseError& e) {
    Globals().json = json;
    TellError(UsageLine(root, e) + "\n" + HelpHint(root), kExitUsage);
    return kExitUsage;
  }
  if (prepare) {
    const int prepared = prepare();
    if (prepared != kExitSuccess) return prepared;
  }
  int status = kExitUsage;
  for (const auto& command : commands) {
    if (command.app->parsed()) {
      status = command.run();
      break;
    }
  }
  return OutputWritten() ? status : kExitFailure;
}

}  // namespace corvane::cli
