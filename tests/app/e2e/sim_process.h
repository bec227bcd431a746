// corvane-sim as a child process serving SER1 in a device directory of its
// own, for tests that run the real library over a pseudo-terminal.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace e2e {

class SimProcess {
 public:
  // Starts the simulator with the scenario file ("" = built-in scenario) and
  // waits for its SER1 entry. Check ok() before use.
  explicit SimProcess(const std::string& scenario);
  ~SimProcess();  // stops it and removes the directory
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool ok() const { return ok_; }
  const std::filesystem::path& devices() const { return devices_; }
  std::string log() const;  // what the simulator printed

 private:
  std::filesystem::path devices_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

// A scenario file of tests/app/scenarios.
std::string Scenario(const std::string& name);

}  // namespace e2e
