/*
 * Runs the simulator program as a child process and talks to it for tests. Both constructors go
 * through Start, which builds the argument list, forks, sends the child's output to a log in the
 * object's own folder and polls until the device entries exist. Only then does ok_ become true; an
 * early return leaves it false with a reason in failure_, which log() puts before the child's
 * output. Control opens a fresh socket connection for each command, so it keeps no state between
 * calls. The destructor ends the child while the folder is still there.
 */
#include "testing/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace corvane::test {

bool WaitForDeviceEntries(const std::filesystem::path& directory, const std::vector<std::string>& entries, pid_t pid,
                          int timeout_ms, std::string& failure) {
  // steady_clock is not moved by changes to the system time, so the wait cannot be cut short or
  // stretched by them.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    bool all = true;
    for (const auto& entry : entries) {
      std::error_code error;
      // With an error_code, exists reports a failed lookup as false instead of throwing, so a
      // directory that is not made yet just means another round.
      all = all && std::filesystem::exists(directory / entry, error);
    }
    // Tested before the child and the clock, so a timeout of 0 still gets one full check, and an
    // empty list of entries succeeds at once.
    if (all) return true;
    int status = 0;
    // WNOHANG returns 0 while the child runs, so the loop goes on polling. A pid of 0 or less
    // skips this test and leaves only the deadline.
    if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
      failure = "the simulator ended before it served its devices";
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      failure = "the simulator did not serve its devices within " + std::to_string(timeout_ms) + " ms";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

SimProcess::SimProcess(const std::string& scenario) {
  SimOptions options;
  options.scenario_file = scenario;
  Start(options);
}

SimProcess::SimProcess(const SimOptions& options) { Start(options); }

void SimProcess::Start(const SimOptions& options) {
  if (!folder_.ok()) {
    failure_ = "cannot make a folder: " + folder_.error().message();
    return;
  }
  devices_ = folder_.path() / "devices";
  log_ = folder_.path() / "sim.log";

  std::vector<std::string> args{CORVANE_SIM_PATH, "--devices", devices_.string()};
  for (const auto& device : options.devices) {
    args.push_back("--device");
    args.push_back(device);
  }
  std::string scenario = options.scenario_file;
  // JSON text takes precedence: when both are given, the path of the written file replaces
  // scenario_file.
  if (!options.scenario_json.empty()) {
    scenario = (folder_.path() / "scenario.json").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the child is started.
    std::ofstream(scenario) << options.scenario_json;
  }
  if (!scenario.empty()) {
    args.push_back("--scenario");
    args.push_back(scenario);
  }
  // Set before trace_file() is called below, because that path is built from this name.
  trace_name_ = options.trace_name;
  if (options.trace) {
    args.push_back("--trace");
    args.push_back(trace_file().string());
  }
  if (options.control) {
    args.push_back("--control");
    args.push_back(control_socket().string());
  }
  args.insert(args.end(), options.extra_arguments.begin(), options.extra_arguments.end());
  pid_ = fork();
  if (pid_ == 0) {
    const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
    }
    // execv wants a null-terminated array of writable pointers. They point into the strings of
    // args, which must not change from here on.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit leaves without running the exit handlers or flushing
    // the stdio buffers copied from the test program; 127 is the shell's status for a command that
    // was not found.
    _exit(127);
  }
  if (pid_ < 0) {
    failure_ = std::string("cannot start the simulator: ") + std::strerror(errno);
    return;
  }
  // Long enough for a loaded machine running sanitized builds in parallel.
  if (!WaitForDeviceEntries(devices_, options.devices, pid_, 20000, failure_)) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) pid_ = -1;
    return;
  }
  // This changes the environment of the whole test process, and happens only once the entries are
  // there.
  if (options.set_devices_env) ::setenv("CORVANE_DEVICES", devices_.c_str(), 1);
  ok_ = true;
}

SimProcess::~SimProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

std::string SimProcess::Control(const std::string& command) const {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", control_socket().c_str());
  // Within a time a loaded machine keeps; the listener may come up just
  // after the device entries.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int fd = -1;
  while (std::chrono::steady_clock::now() < until) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
    ::close(fd);
    // Marks the closed descriptor as gone, so that running out of time is told from a connection
    // by fd alone.
    fd = -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (fd < 0) return {};
  std::string answer;
  const std::string line = command + "\n";
  if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
    while (answer.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      // Waits in slices of 100 ms, so the loop returns to its deadline check even when the
      // simulator stays silent.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  // Cuts at the first newline: "ok\nmore" gives "ok". Without a newline, find returns npos and
  // substr keeps whatever arrived.
  return answer.substr(0, answer.find('\n'));
}

std::string SimProcess::log() const {
  std::ifstream in(log_);
  std::stringstream text;
  text << in.rdbuf();
  return failure_.empty() ? text.str() : failure_ + "\n" + text.str();
}

}  // namespace corvane::test
