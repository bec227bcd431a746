// A program run as a user runs it, for the tests of the programs (corvane,
// corvane-sim) and the scripts: with arguments, an environment of its own
// and standard input, its standard output and error captured and its exit
// status told. RunProgram runs one to its end; ChildProgram keeps one
// running with pipes for a test that talks to it as it goes.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::test {

struct ProgramRun {
  int status = -1;  // exit status; 128 + the signal's number when one ended it
  std::string out;  // standard output
  std::string err;  // standard error
};

// name=value to set (nullopt: unset) over the test's own environment.
using EnvironmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct ProgramOptions {
  EnvironmentChanges env;
  std::string input;                       // standard input, then its end
  std::optional<std::string> stdout_file;  // standard output goes here instead ("/dev/full")
  int timeout_ms = 120000;                 // then it is killed and status stays -1
};

// Splits an argument text as a shell would for words: blanks separate,
// '...' and "..." quote, a backslash takes the next character as it is.
std::vector<std::string> SplitArguments(const std::string& text);

// Runs program (a path) with the arguments and waits for its end.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const ProgramOptions& options = {});

// Reads fd until the text read holds want, the stream ends or timeout_ms pass.
std::string ReadUntil(int fd, const std::string& want, int timeout_ms = 10000);

// Waits until the pipe fd holds count unread bytes, for at most timeout_ms;
// false when it does not by then.
bool WaitForUnread(int fd, size_t count, int timeout_ms = 10000);

// A program left running, its standard input, output and error on pipes
// (in, out, err; -1 once closed). Ending it is the test's (a signal, the end
// of its input); the destructor kills one still running and reaps it.
class ChildProgram {
 public:
  // err_room: standard error's pipe is one page, all of it but err_room
  // bytes already taken by err_filler bytes of filler, so that the program
  // waits in write(2) once it has written err_room bytes and the test has
  // not read: a test holds it at a known line of its output that way.
  ChildProgram(const std::string& program, const std::vector<std::string>& args, const EnvironmentChanges& env = {},
               std::optional<size_t> err_room = std::nullopt);
  ~ChildProgram();
  ChildProgram(ChildProgram&& other) noexcept;
  ChildProgram& operator=(ChildProgram&&) = delete;
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  bool started() const { return pid > 0; }
  void CloseInput();
  // Waits for its end and closes the pipes: its exit status, or 128 + the
  // signal's number.
  int Wait();

  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
  size_t err_filler = 0;  // the filler bytes err begins with
};

}  // namespace corvane::test
