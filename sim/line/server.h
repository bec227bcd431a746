// The transport: one pseudo-terminal per device, linked into the device
// directory, and the control channel, all served from one poll loop.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "sim/line/control_lines.h"
#include "sim/line/device_claim.h"
#include "sim/simulation.h"

namespace corvane::sim {

struct ServerOptions {
  std::string devices_dir;           // must exist
  std::vector<std::string> devices;  // entry names: SER1, USB0, ...
  // Baud (8N1) for pacing both directions: a request is handled when its
  // last byte would have arrived, an answer leaves at that rate. 0 = as
  // fast as the pseudo-terminal goes.
  uint32_t line_rate = 0;
  uint64_t frame_gap_us = kDefaultFrameGapUs;
};

class Server {
 public:
  Server(const Scenario& scenario, ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Claims every device, then creates the pseudo-terminals and their links.
  // Throws std::runtime_error, also when another simulator serves one of
  // the devices in the same directory (nothing is changed then).
  void Start();
  // Serves until stop_fd becomes readable, a control stream that ends the run
  // reaches its end, or "quit" arrives.
  void Run(int stop_fd);

  // A listening Unix socket whose clients send control lines.
  void AddControlListener(int listen_fd);
  // A stream of control lines (standard input); ends_run: its end stops Run.
  void AddControlStream(int in_fd, int out_fd, bool ends_run);

  void SetTrace(std::function<void(const std::string&)> trace);
  // Packets of every device into a capture (null: none), kept alive by the caller.
  void SetCapture(FrameCapture* capture);
  // Bytes of a paced line held before the pseudo-terminal is left to fill
  // (and a host writing more waits, as on a real line).
  static constexpr size_t kRxBacklog = 2048;
  // Replies a control client may leave unread before it is dropped.
  static constexpr size_t kControlBacklog = 64 * 1024;
  // How long accepting waits when no descriptor is left for a new client.
  static constexpr uint64_t kAcceptPauseUs = 100'000;
  // Times Run has waited for something to happen: a loop that spins shows.
  uint64_t LoopTurns() const { return turns_.load(std::memory_order_relaxed); }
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
  // Answers waiting for the line, oldest first. The slots and their byte
  // buffers are reused, so queueing an answer allocates nothing once the
  // queue has been as deep before.
  class PendingQueue {
   public:
    bool empty() const { return count_ == 0; }
    Pending& front() { return slots_[head_]; }
    const Pending& front() const { return slots_[head_]; }
    Pending& back() { return slots_[(head_ + count_ - 1) % slots_.size()]; }
    void pop_front() {
      head_ = (head_ + 1) % slots_.size();
      --count_;
    }
    void pop_back() { --count_; }
    void clear() { head_ = count_ = 0; }
    // A slot at the end, holding whatever it held before.
    Pending& push_back();

   private:
    std::vector<Pending> slots_;
    size_t head_ = 0;
    size_t count_ = 0;
  };
  struct Port {
    std::string name;
    std::string link_path;
    std::string slave_name;
    int master = -1;
    int slave = -1;  // held open so that the line never hangs up
    int watch = -1;  // inotify watch on the slave: a host closing the line
    DeviceClaim claim;
    PendingQueue queue;
    bool blocked = false;  // the last write did not go through in full
    // With a line rate: bytes read from the host but still on their way,
    // each with the time its last bit arrives (a ring of kRxBacklog).
    std::vector<uint8_t> rx;
    std::vector<uint64_t> rx_at;
    size_t rx_head = 0;
    size_t rx_count = 0;
    double rx_line_free_us = 0;  // when the bytes so far have all arrived
  };
  struct ControlClient {
    int in_fd = -1;
    int out_fd = -1;
    bool ends_run = false;
    bool owned = true;
    bool is_socket = false;    // written with send(), which never blocks
    bool dropped = false;      // fell behind or went away: removed after this turn
    bool input_ended = false;  // its end of input came; replies may still be waiting
    ControlLines lines;        // its input, cut into lines
    std::string out;           // replies not yet written
    size_t out_sent = 0;       // of out
    size_t in_poll = 0;        // its entries in this turn's poll list (0: none)
    size_t out_poll = 0;
  };

  uint64_t Now() const;
  void OpenPort(Port& port);
  void ClosePort(Port& port);
  void ReopenPort(Port& port, const char* why);
  // Queues a device's answers on its port.
  class PortOutput;
  void ReadPort(size_t index, uint64_t now);
  // Hands the device, one by one at its own arrival time, the bytes that
  // have arrived by now at the line rate.
  void DeliverArrived(size_t index, uint64_t now);
  bool Paced() const { return options_.line_rate != 0; }
  double ByteUs() const { return 10.0e6 / options_.line_rate; }  // 8N1: ten bit times
  void FlushPort(Port& port, uint64_t now);
  std::optional<uint64_t> NextWake(uint64_t now) const;
  bool ReadControl(ControlClient& client, uint64_t now);  // false when it ended
  void SendControl(ControlClient& client, const std::string& reply);
  void FlushControl(ControlClient& client);
  void AcceptControl(int listen_fd, uint64_t now);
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
  uint64_t accept_resume_us_ = 0;   // accepting waits until then: no descriptors were left
  bool accept_failing_ = false;     // said once until a client gets in again
  std::atomic<uint64_t> turns_{0};  // read by tests from another thread
  std::vector<pollfd> fds_;         // this turn's poll list, kept for its storage
};

}  // namespace corvane::sim
