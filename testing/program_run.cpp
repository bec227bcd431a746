/*
 * Starts child programs through posix_spawn with pipes on their standard streams and gathers what
 * they print. A run to the end and a child kept running both go through Spawn, and the parent then
 * drops the child's pipe ends at once, since a pipe reports its end only when no writer is left.
 * Statuses from waitpid are turned into plain numbers by StatusOf. A closed descriptor is set to
 * -1, so the clean-up paths can close the same one again without harm.
 */
#include "testing/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace corvane::test {
namespace {

// The test's environment with the changes made: set ones replace, unset
// ones go.
std::vector<std::string> Environment(const EnvironmentChanges& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    // An entry without '=' gives npos here, so the whole entry counts as its name.
    const std::string name = entry.substr(0, entry.find('='));
    bool changed = false;
    for (const auto& change : changes) changed = changed || change.first == name;
    if (!changed) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    // A change to nullopt has already dropped the inherited entry above and adds nothing here,
    // while an empty string still sets the variable: {"A", ""} gives "A=".
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// The result points into the strings of texts, so texts must outlive it and stay unchanged. The
// null pointer at the end is how posix_spawn finds the end of argv and envp.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

struct Pipe {
  int read = -1;
  int write = -1;
  bool Open() {
    int fds[2];
    // Close-on-exec keeps the pipe ends out of the child, which gets only the dup2 copies. A child
    // that inherited the write end of its own input would never see that input end.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
};

void Close(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Exit code 3 gives 3 and an end by SIGKILL (9) gives 128 + 9 = 137, as a shell reports it.
int StatusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Starts the program with its standard streams on the given descriptors
// (stdout_file, when given, opened for standard output instead). -1 on failure.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const EnvironmentChanges& changes, int in,
            int out, int err, const std::optional<std::string>& stdout_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  if (stdout_file) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  }
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts = Environment(changes);
  std::vector<char*> argv = Pointers(argv_texts);
  std::vector<char*> envp = Pointers(env_texts);
  pid_t pid = -1;
  // The program is taken as a path, without a search through PATH. Failure comes back as the
  // return value, not as -1 with errno.
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

// A write to a pipe whose reader has gone fails with EPIPE instead of
// ending the test with SIGPIPE: the signal is held for this thread and a
// pending one is taken back before the mask is restored.
ssize_t WriteWithoutSigpipe(int fd, const char* data, size_t size) {
  sigset_t pipe_signal, old;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
  const ssize_t n = ::write(fd, data, size);
  // The calls below may change errno, and RunProgram decides by it whether to try again or to
  // close the input.
  const int saved = errno;
  if (n < 0 && saved == EPIPE) {
    // With a zero timeout the call returns at once when no signal is pending, so the loop repeats
    // only after an interruption.
    const timespec none{0, 0};
    while (sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

}  // namespace

std::vector<std::string> SplitArguments(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word being empty, so that a quoted empty argument counts: a '' "b c" gives
  // three words, the second one empty.
  bool in_word = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < text.size()) {
        word += text[++i];
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  // The end of the text also ends a quote left open: 'a b without its closing quote gives the one
  // word a b.
  if (in_word) words.push_back(word);
  return words;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, const ProgramOptions& options) {
  ProgramRun run;
  Pipe in, out, err;
  if (!in.Open() || !out.Open() || !err.Open()) {
    run.err = std::string("cannot make pipes: ") + std::strerror(errno);
    return run;
  }
  const pid_t pid = Spawn(program, args, options.env, in.read, out.write, err.write, options.stdout_file);
  // While the parent held the write ends, the reads below would never return 0 and each run would
  // last until its timeout.
  Close(in.read);
  Close(out.write);
  Close(err.write);
  if (pid < 0) {
    Close(in.write);
    Close(out.read);
    Close(err.read);
    run.err = "cannot start " + program;
    return run;
  }
  // A program that never reads its input must not block the test: the
  // input goes in as the pipe takes it, beside reading both outputs.
  ::fcntl(in.write, F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (options.input.empty()) Close(in.write);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
  bool timed_out = false;
  // The loop lasts until both outputs reach their end, not until the program exits. A process it
  // leaves behind holding an output open keeps the loop going up to the deadline.
  while (out.read >= 0 || err.read >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // poll skips negative descriptors and leaves their revents at 0, so closed streams need no
    // special case.
    pollfd fds[3] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {in.write, POLLOUT, 0}};
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      // Any event leads to a read, since a writer's end may show as POLLHUP without POLLIN; the
      // read then returns 0 and the stream is closed.
      if (fds[k].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        (k == 0 ? run.out : run.err).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        Close(k == 0 ? out.read : err.read);
      }
    }
    if (fds[2].revents != 0) {
      const ssize_t n = WriteWithoutSigpipe(in.write, options.input.data() + written, options.input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      // A full pipe (EAGAIN) is tried again after the next poll. Other errors, such as EPIPE from
      // a program that stopped reading, drop the rest of the input without failing the run.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) Close(in.write);
    }
  }
  // This must come before waitpid: a program that closed its outputs but still reads its input may
  // end only when that input does.
  Close(in.write);
  Close(out.read);
  Close(err.read);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  run.status = timed_out ? -1 : StatusOf(raw);
  if (timed_out) run.err += "\n[killed after " + std::to_string(options.timeout_ms) + " ms]";
  return run;
}

// Returns what was read even when want never came. Bytes that arrived behind want are in the
// result too and cannot be read from fd again.
std::string ReadUntil(int fd, const std::string& want, int timeout_ms) {
  std::string text;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (text.find(want) == std::string::npos && std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    // Waiting in slices of 100 ms brings the loop back to check the deadline on a silent stream.
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

bool WaitForUnread(int fd, size_t count, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int unread = 0;
    if (::ioctl(fd, FIONREAD, &unread) != 0) return false;
    if (static_cast<size_t>(unread) >= count) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    // Nothing tells a reader that more came into a pipe that already holds
    // bytes: it is looked at again shortly.
    ::usleep(1000);
  }
}

ChildProgram::ChildProgram(const std::string& program, const std::vector<std::string>& args,
                           const EnvironmentChanges& env, std::optional<size_t> err_room) {
  Pipe p_in, p_out, p_err;
  if (!p_in.Open() || !p_out.Open() || !p_err.Open()) return;
  if (err_room) {
    // A pipe of one page takes what is written into the page's room and no
    // more: writes of the filler and of the program share the page.
    const int size = ::fcntl(p_err.write, F_SETPIPE_SZ, static_cast<int>(::sysconf(_SC_PAGESIZE)));
    // With a pipe of 4096 bytes and err_room 100 the filler is 3996 bytes. A room as large as the
    // pipe leaves no filler, and the program is then not started.
    const std::string filler(
        size >= 0 && static_cast<size_t>(size) > *err_room ? static_cast<size_t>(size) - *err_room : 0, '.');
    // Written before the program starts, so the filler comes first in err. It is never larger than
    // the empty pipe, so this write does not block.
    if (filler.empty() || ::write(p_err.write, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
      for (int* fd : {&p_in.read, &p_in.write, &p_out.read, &p_out.write, &p_err.read, &p_err.write}) Close(*fd);
      return;
    }
    err_filler = filler.size();
  }
  pid = Spawn(program, args, env, p_in.read, p_out.write, p_err.write, std::nullopt);
  Close(p_in.read);
  Close(p_out.write);
  Close(p_err.write);
  in = p_in.write;
  // The pipes are taken over even when Spawn failed and pid is -1; the destructor closes them.
  out = p_out.read;
  err = p_err.read;
}

// The moved-from object is left with -1 everywhere, so its destructor neither kills the program
// nor closes the pipes.
ChildProgram::ChildProgram(ChildProgram&& other) noexcept
    : pid(std::exchange(other.pid, -1)),
      in(std::exchange(other.in, -1)),
      out(std::exchange(other.out, -1)),
      err(std::exchange(other.err, -1)),
      err_filler(other.err_filler) {}

ChildProgram::~ChildProgram() {
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    Wait();
  }
  Close(in);
  Close(out);
  Close(err);
}

void ChildProgram::CloseInput() { Close(in); }

// The pipes are closed only after the program has ended. One that waits for the end of its input
// needs CloseInput() first, and one blocked on a full output pipe needs a reader. A second call
// returns -1.
int ChildProgram::Wait() {
  if (pid <= 0) return -1;
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
  Close(in);
  Close(out);
  Close(err);
  return StatusOf(raw);
}

}  // namespace corvane::test
