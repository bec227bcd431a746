// pcsc-lite's daemon as a child of the test, never the system's: in the
// foreground with a private configuration (pcscd -f -d -c FILE), in a mount
// namespace of its own where a private folder stands on /run/pcscd (the
// daemon binds /run/pcscd/pcscd.comm whatever the environment says) and an
// empty folder over the USB drivers folder, so that it claims no real reader.
// As an ordinary user the namespace is a user namespace mapping that user
// to root; where /run/pcscd does not exist, a private tmpfs on /run holds
// it. Clients outside reach the daemon through PCSCLITE_CSOCK_NAME (client_env()).
// Each daemon has a folder of its own: never two daemons on one folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testing/program_run.h"
#include "util/temp_dir.h"

namespace corvane::test {

struct PcscdOptions {
  std::string friendly_name = "Corvane test";
  std::string device_name;             // DEVICENAME
  std::optional<unsigned> channel_id;  // CHANNELID instead of DEVICENAME
  std::string driver;                  // LIBPATH
  EnvironmentChanges env;              // the daemon's, e.g. CORVANE_DEVICES
  bool log_apdus = false;              // -a: every APDU in the log, keys included
  // The sanitizer run-time library the driver needs in a daemon that is not
  // instrumented itself ("" none).
  std::string sanitizer_preload;
};

// Why no private mount namespace can be made here ("" when one can).
std::string PrivateNamespaceProblem();

class PcscdProcess {
 public:
  explicit PcscdProcess(const PcscdOptions& options);
  ~PcscdProcess();  // stops it, by its PID, and removes the folder
  PcscdProcess(const PcscdProcess&) = delete;
  PcscdProcess& operator=(const PcscdProcess&) = delete;

  // Running and ready ("daemon ready" in its log).
  bool ok() const { return ok_; }
  // No mount namespace could be made: the test is skipped with failure().
  bool unsupported() const { return unsupported_; }
  const std::string& failure() const { return failure_; }

  pid_t pid() const { return pid_; }
  std::filesystem::path socket() const { return run_ / "pcscd.comm"; }
  EnvironmentChanges client_env() const { return {{"PCSCLITE_CSOCK_NAME", socket().string()}}; }
  // What the daemon printed so far (with -d: every line of the driver's too).
  std::string log() const;
  // Sanitizer reports in the log ("" none).
  std::string sanitizer_report() const;
  // Waits until the log holds text, for at most timeout_ms.
  bool WaitForLog(const std::string& text, int timeout_ms) const;

  // Stops the daemon (SIGTERM, SIGKILL after 10 s) and waits for its end.
  void Stop();

 private:
  corvane::util::TempDir folder_{"corvane-pcscd"};
  std::filesystem::path run_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  bool ok_ = false;
  bool unsupported_ = false;
  std::string failure_;
};

}  // namespace corvane::test
