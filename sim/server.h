// The transport: one pseudo-terminal per device, linked into the device
// directory, and the control channel, all served from one poll loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "simulation.h"

namespace corvane::sim {

struct ServerOptions {
  std::string devices_dir;           // must exist
  std::vector<std::string> devices;  // entry names: SER1, USB0, ...
  uint32_t line_rate = 0;            // baud for pacing answers; 0 = as fast as possible
  uint64_t frame_gap_us = kDefaultFrameGapUs;
};

class Server {
 public:
  Server(const Scenario& scenario, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Creates the pseudo-terminals and their links. Throws std::runtime_error.
  void Start();
  // Serves until stop_fd becomes readable, a control stream that ends the run
  // reaches its end, or "quit" arrives.
  void Run(int stop_fd);

  // A listening Unix socket whose clients send control lines.
  void AddControlListener(int listen_fd);
  // A stream of control lines (standard input); ends_run: its end stops Run.
  void AddControlStream(int in_fd, int out_fd, bool ends_run);

  void SetTrace(std::function<void(const std::string&)> trace);
  // Where each device is: its link path and its pseudo-terminal.
  std::vector<std::pair<std::string, std::string>> Links() const;

  Simulation& simulation() { return sim_; }

 private:
  struct Pending {
    Bytes bytes;
    size_t sent = 0;
    uint64_t start_us = 0;
    bool late = false;
  };
  struct Port {
    std::string name;
    std::string link_path;
    std::string slave_name;
    int master = -1;
    int slave = -1;  // held open so that the line never hangs up
    int watch = -1;  // inotify watch on the slave: a host closing the line
    std::deque<Pending> queue;
    bool blocked = false;  // the last write did not go through in full
  };
  struct ControlClient {
    int in_fd = -1;
    int out_fd = -1;
    bool ends_run = false;
    bool owned = true;
    std::string buffer;
  };

  uint64_t Now() const;
  void OpenPort(Port& port);
  void ClosePort(Port& port);
  void ReopenPort(Port& port, const char* why);
  void ReadPort(size_t index, uint64_t now);
  void FlushPort(Port& port, uint64_t now);
  std::optional<uint64_t> NextWake(uint64_t now) const;
  bool ReadControl(ControlClient& client, uint64_t now);  // false when it ended
  void ReadWatches();
  void Log(const std::string& line) const;

  Simulation sim_;
  ServerOptions options_;
  std::vector<Port> ports_;
  int inotify_ = -1;
  std::vector<int> listeners_;
  std::vector<ControlClient> clients_;
  std::function<void(const std::string&)> trace_;
  std::chrono::steady_clock::time_point start_;
  bool quit_ = false;
};

}  // namespace corvane::sim
