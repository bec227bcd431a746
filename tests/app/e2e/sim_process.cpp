/*
 * Runs the simulator as a child process for the lifetime of one object. The constructor makes a
 * fresh temporary directory, starts the program and polls until its SER1 device appears; the
 * destructor stops the child and removes the directory. The child's output goes to a log file
 * there, which log() reads afresh on each call.
 */
#include "sim_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace e2e {

SimProcess::SimProcess(const std::string& scenario) {
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/corvane-e2e-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  devices_ = std::filesystem::path(pattern) / "devices";
  log_ = std::filesystem::path(pattern) / "sim.log";

  std::vector<std::string> args{CORVANE_SIM_PATH, "--devices", devices_.string(), "--device", "SER1"};
  if (!scenario.empty()) {
    args.push_back("--scenario");
    args.push_back(scenario);
  }
  pid_ = fork();
  if (pid_ == 0) {
    const int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, STDOUT_FILENO);
      dup2(fd, STDERR_FILENO);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached when execv fails; _exit skips the exit handlers copied from the test process.
    _exit(127);
  }
  if (pid_ < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    if (std::filesystem::exists(devices_ / "SER1", error)) {
      ok_ = true;
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is already reaped, so the destructor must not signal or await this pid.
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

SimProcess::~SimProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  // With an error code, remove_all reports failure without throwing from the destructor.
  std::error_code error;
  if (!devices_.empty()) std::filesystem::remove_all(devices_.parent_path(), error);
}

std::string SimProcess::log() const {
  std::ifstream in(log_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Scenario(const std::string& name) { return std::string(CORVANE_SCENARIO_DIR) + "/" + name; }

}  // namespace e2e
