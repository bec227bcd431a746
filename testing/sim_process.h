// corvane-sim as a child process serving its devices (SER1 unless told
// otherwise) in a device directory of its own, for tests and benchmarks that
// run programs or the real library over a pseudo-terminal. This is the one
// way to start the simulator program and wait until its line is up.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "util/temp_dir.h"

namespace corvane::test {

struct SimOptions {
  std::string scenario_file;                    // "" = built-in scenario
  std::string scenario_json;                    // given instead of a file: written to one first
  std::vector<std::string> devices = {"SER1"};  // entries to serve and to wait for
  bool trace = false;                           // --trace into trace_file()
  std::string trace_name = "trace.txt";         // its name: trace.pcapng asks for a capture
  bool set_devices_env = false;                 // point CORVANE_DEVICES at devices()
  bool control = false;                         // --control on control_socket(), for Control()
  std::vector<std::string> extra_arguments;     // more options, e.g. {"--line-rate", "115200"}
};

class SimProcess {
 public:
  // Starts the simulator with the scenario file ("" = built-in scenario) and
  // waits for its SER1 entry. Check ok() before use.
  explicit SimProcess(const std::string& scenario);
  explicit SimProcess(const SimOptions& options);
  ~SimProcess();  // stops it and removes the directory
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  bool ok() const { return ok_; }
  const std::filesystem::path& devices() const { return devices_; }
  std::string log() const;  // what the simulator printed, and why it did not start
  std::filesystem::path trace_file() const { return folder_.path() / trace_name_; }
  std::filesystem::path control_socket() const { return folder_.path() / "control.sock"; }
  // One line to the control channel ("place transport") and the simulator's
  // answer line ("ok placed transport"); "" when it could not be sent.
  std::string Control(const std::string& command) const;

 private:
  void Start(const SimOptions& options);

  corvane::util::TempDir folder_{"corvane-e2e"};
  std::filesystem::path devices_;
  std::filesystem::path log_;
  std::string trace_name_ = "trace.txt";
  std::string failure_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

// Waits until every entry exists in the directory, for at most timeout_ms,
// giving up early when the process pid ends. The simulator links its
// pseudo-terminals there once it serves them.
bool WaitForDeviceEntries(const std::filesystem::path& directory, const std::vector<std::string>& entries, pid_t pid,
                          int timeout_ms, std::string& failure);

}  // namespace corvane::test
