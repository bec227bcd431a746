// ser2net, the daemon that serves serial ports over TCP, as the tests' own
// child: in the foreground, with a private configuration in a folder of its
// own, serving one tty on a free port of 127.0.0.1, waited for by its
// listening socket (a daemon with a bad configuration stays up without
// listening), stopped by its PID. Never the system's daemon or its files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "util/temp_dir.h"

namespace corvane::test {

struct Ser2netOptions {
  std::string device;                           // the tty it serves
  bool telnet = true;                           // telnet(rfc2217) accepter; false: raw tcp
  uint16_t port = 0;                            // 0: one the system picks
  std::string tcp_options;                      // of the accepter's tcp layer: "nodelay"
  std::vector<std::string> connection_options;  // "chardelay: false", ...
};

class Ser2netProcess {
 public:
  explicit Ser2netProcess(Ser2netOptions options);
  ~Ser2netProcess();  // stops it: SIGTERM, SIGKILL when it lingers
  Ser2netProcess(const Ser2netProcess&) = delete;
  Ser2netProcess& operator=(const Ser2netProcess&) = delete;

  // The ser2net program, or "" when it is not installed.
  static std::string Program();

  bool ok() const { return port_ != 0 && pid_ > 0; }
  // Why it is not serving, with its log.
  std::string failure() const;
  uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  // "rfc2217://127.0.0.1:PORT" or "tcp://127.0.0.1:PORT".
  std::string url() const;
  // Ends it with SIGKILL at once, as a crash or a pulled cable would.
  void Kill();
  // Starts it again on the same port; true when it listens there.
  bool Restart();

 private:
  void Start();
  void Stop();

  Ser2netOptions options_;
  corvane::util::TempDir folder_{"corvane-ser2net"};
  std::string failure_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

// The TCP port that process pid listens on (on 127.0.0.1 or ::1), from
// /proc; 0 while it listens on none.
uint16_t ListeningPort(pid_t pid);

}  // namespace corvane::test
