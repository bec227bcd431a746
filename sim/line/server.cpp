#include "sim/line/server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "sim/line/line_timing.h"

namespace corvane::sim {

namespace {
std::vector<std::string> DeviceNames(const ServerOptions& o) { return o.devices; }

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

bool IsSocket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Writes what the descriptor takes now, never waiting: -1 with EAGAIN when
// it takes nothing. A pipe or terminal (standard output) is written only once
// poll says it has room, and no more than a pipe takes at once.
ssize_t WriteSome(int fd, bool is_socket, const char* data, size_t size) {
  if (is_socket) return ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  pollfd p{fd, POLLOUT, 0};
  if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLOUT)) {
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      errno = EPIPE;
      return -1;
    }
    errno = EAGAIN;
    return -1;
  }
  return ::write(fd, data, std::min<size_t>(size, PIPE_BUF));
}
}  // namespace

Server::Server(const Scenario& scenario, ServerOptions options)
    : sim_(scenario, DeviceNames(options), options.frame_gap_us),
      options_(std::move(options)),
      start_(std::chrono::steady_clock::now()) {
  // Without inotify the line still works; only a host that exits without
  // clearing its exclusive claim then locks others out until a reopen.
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  for (const auto& name : options_.devices) {
    Port p;
    p.name = name;
    p.link_path = options_.devices_dir + "/" + name;
    if (Paced()) {
      p.rx.resize(kRxBacklog);
      p.rx_at.resize(kRxBacklog);
    }
    ports_.push_back(std::move(p));
  }
}

Server::~Server() {
  for (auto& p : ports_) {
    // Only our own link goes: another run may have replaced it meanwhile.
    char target[256];
    ssize_t len = ::readlink(p.link_path.c_str(), target, sizeof target - 1);
    if (len > 0 && std::string(target, static_cast<size_t>(len)) == p.slave_name) ::unlink(p.link_path.c_str());
    ClosePort(p);
  }
  for (auto& c : clients_) {
    if (!c.owned) continue;
    ::close(c.in_fd);
    if (c.out_fd != c.in_fd) ::close(c.out_fd);
  }
  if (inotify_ >= 0) ::close(inotify_);
}

uint64_t Server::Now() const {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count());
}

void Server::SetTrace(std::function<void(const std::string&)> trace) {
  trace_ = trace;
  sim_.SetTrace(trace);
}

void Server::SetCapture(FrameCapture* capture) { sim_.SetCapture(capture); }

void Server::Log(const std::string& line) const { std::fprintf(stderr, "corvane-sim: %s\n", line.c_str()); }

std::vector<std::pair<std::string, std::string>> Server::Links() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& p : ports_) out.emplace_back(p.link_path, p.slave_name);
  return out;
}

void Server::OpenPort(Port& p) {
  int m = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m < 0) throw std::runtime_error(Errno("posix_openpt"));
  char name[128];
  if (::grantpt(m) != 0 || ::unlockpt(m) != 0 || ::ptsname_r(m, name, sizeof name) != 0) {
    ::close(m);
    throw std::runtime_error(Errno("pseudo-terminal setup"));
  }
  int s = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (s < 0) {
    ::close(m);
    throw std::runtime_error(Errno(name));
  }
  // Raw bytes both ways, no echo: the host sets the same, but until it opens
  // nothing may be changed on the way.
  termios t{};
  if (::tcgetattr(s, &t) == 0) {
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    ::tcsetattr(s, TCSANOW, &t);
  }
  p.master = m;
  p.slave = s;
  p.slave_name = name;
  if (inotify_ >= 0) p.watch = ::inotify_add_watch(inotify_, name, IN_CLOSE);

  struct stat st {};
  if (::lstat(p.link_path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      ClosePort(p);
      throw std::runtime_error(p.link_path + ": exists and is not a link; not replacing it");
    }
    ::unlink(p.link_path.c_str());
  }
  if (::symlink(name, p.link_path.c_str()) != 0) {
    std::string e = Errno(p.link_path.c_str());
    ClosePort(p);
    throw std::runtime_error(e);
  }
}

void Server::ClosePort(Port& p) {
  if (p.watch >= 0) ::inotify_rm_watch(inotify_, p.watch);
  p.watch = -1;
  if (p.master >= 0) ::close(p.master);
  if (p.slave >= 0) ::close(p.slave);
  p.master = p.slave = -1;
  p.queue.clear();
  p.blocked = false;
  p.rx_head = p.rx_count = 0;
}

void Server::ReopenPort(Port& p, const char* why) {
  Log(p.name + ": " + why + "; opening a new pseudo-terminal");
  ClosePort(p);
  try {
    OpenPort(p);
    Log(p.name + ": now " + p.slave_name);
  } catch (const std::exception& e) {
    Log(p.name + ": " + e.what() + " (retrying)");
  }
}

void Server::Start() {
  for (auto& p : ports_) p.claim = DeviceClaim(options_.devices_dir, p.name);
  for (auto& p : ports_) OpenPort(p);
}

void Server::AddControlListener(int listen_fd) { listeners_.push_back(listen_fd); }

void Server::AddControlStream(int in_fd, int out_fd, bool ends_run) {
  ControlClient c;
  c.in_fd = in_fd;
  c.out_fd = out_fd;
  c.ends_run = ends_run;
  c.owned = false;
  c.is_socket = IsSocket(out_fd);
  clients_.push_back(std::move(c));
}

Server::Pending& Server::PendingQueue::push_back() {
  if (count_ == slots_.size()) {
    // Deeper than ever: unwind the ring and grow it (not in steady state).
    std::rotate(slots_.begin(), slots_.begin() + static_cast<ptrdiff_t>(head_), slots_.end());
    head_ = 0;
    slots_.emplace_back();
  }
  ++count_;
  return back();
}

class Server::PortOutput final : public OutputSink {
 public:
  PortOutput(Server& server, Port& port, uint64_t now) : server_(server), port_(port), now_(now) {}

  void Send(const uint8_t* bytes, size_t count, uint64_t delay_us, bool late) override {
    PendingQueue& queue = port_.queue;
    // A new answer ends a late answer still waiting: the reader gave up on
    // the old command when the new request came.
    while (!queue.empty() && queue.back().late && queue.back().sent == 0 && queue.back().start_us > now_) {
      if (server_.trace_) {
        char head[48];
        std::snprintf(head, sizeof head, "%6llu.%03llu ", static_cast<unsigned long long>(now_ / 1000000),
                      static_cast<unsigned long long>(now_ / 1000 % 1000));
        server_.trace_(head + port_.name + " drop late answer: a new request came first");
      }
      queue.pop_back();
    }
    Pending& p = queue.push_back();
    p.bytes.assign(bytes, bytes + count);
    p.sent = 0;
    p.start_us = now_ + delay_us;
    p.late = late;
  }

 private:
  Server& server_;
  Port& port_;
  uint64_t now_;
};

void Server::ReadPort(size_t index, uint64_t now) {
  Port& p = ports_[index];
  uint8_t buf[4096];
  for (;;) {
    const size_t room = Paced() ? std::min(sizeof buf, kRxBacklog - p.rx_count) : sizeof buf;
    if (room == 0) return;  // the backlog is full: the rest waits in the pseudo-terminal
    ssize_t n = ::read(p.master, buf, room);
    if (n > 0 && Paced()) {
      // Each byte's last bit arrives a byte time after the one before, or
      // after it was written when the line was idle.
      for (ssize_t k = 0; k < n; ++k) {
        p.rx_line_free_us = std::max(p.rx_line_free_us, static_cast<double>(now)) + ByteUs();
        const size_t at = (p.rx_head + p.rx_count) % kRxBacklog;
        p.rx[at] = buf[k];
        p.rx_at[at] = static_cast<uint64_t>(p.rx_line_free_us);
        ++p.rx_count;
      }
      if (static_cast<size_t>(n) < room) return;
      continue;
    }
    if (n > 0) {
      PortOutput out(*this, p, now);
      sim_.device(index).OnBytes(buf, static_cast<size_t>(n), now, out);
      if (static_cast<size_t>(n) < sizeof buf) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    ReopenPort(p, n == 0 ? "line closed" : std::strerror(errno));
    return;
  }
}

void Server::DeliverArrived(size_t index, uint64_t now) {
  Port& p = ports_[index];
  while (p.rx_count > 0 && p.rx_at[p.rx_head] <= now) {
    // The device's clock is the byte's arrival: a request is handled, and
    // its answer starts, when its last byte is in.
    const uint64_t at = p.rx_at[p.rx_head];
    const uint8_t byte = p.rx[p.rx_head];
    p.rx_head = (p.rx_head + 1) % kRxBacklog;
    --p.rx_count;
    PortOutput out(*this, p, at);
    sim_.device(index).OnBytes(&byte, 1, at, out);
  }
}

void Server::FlushPort(Port& p, uint64_t now) {
  const double byte_us = options_.line_rate ? 10.0e6 / options_.line_rate : 0.0;
  while (!p.queue.empty()) {
    Pending& q = p.queue.front();
    if (q.start_us > now) return;
    size_t due = q.bytes.size();
    if (byte_us > 0) {
      // A byte is on the far side once its ten bit times have passed.
      due = std::min(q.bytes.size(), static_cast<size_t>((now - q.start_us) / byte_us));
      if (due <= q.sent) return;
    }
    ssize_t w = ::write(p.master, q.bytes.data() + q.sent, due - q.sent);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        p.blocked = true;
        return;
      }
      ReopenPort(p, std::strerror(errno));
      return;
    }
    p.blocked = false;
    q.sent += static_cast<size_t>(w);
    if (q.sent < q.bytes.size()) {
      if (byte_us == 0 || q.sent < due) {
        p.blocked = true;  // the line is full; POLLOUT says when to go on
        return;
      }
      continue;
    }
    p.queue.pop_front();
  }
}

std::optional<uint64_t> Server::NextWake(uint64_t now) const {
  std::optional<uint64_t> wake;
  auto consider = [&](uint64_t t) {
    if (!wake || t < *wake) wake = t;
  };
  for (size_t i = 0; i < ports_.size(); ++i) {
    if (auto d = sim_.device(i).Deadline()) consider(*d);
    const Port& p = ports_[i];
    if (p.rx_count > 0) {
      // When the byte arrives with which the device next decides something.
      const size_t wanted = std::min(sim_.device(i).Wanted(), p.rx_count);
      consider(p.rx_at[(p.rx_head + wanted - 1) % kRxBacklog]);
    }
    if (p.master < 0) consider(now + 200000);  // retry the reopen
    if (!p.queue.empty() && !p.blocked) {
      const Pending& q = p.queue.front();
      if (q.start_us > now || !options_.line_rate) {
        consider(q.start_us);
      } else {
        const double byte_us = 10.0e6 / options_.line_rate;
        consider(q.start_us + static_cast<uint64_t>((q.sent + 1) * byte_us) + 1);
      }
    }
  }
  return wake;
}

bool Server::ReadControl(ControlClient& c, uint64_t now) {
  char buf[1024];
  ssize_t n = ::read(c.in_fd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) return false;
  c.lines.Feed(std::string_view(buf, static_cast<size_t>(n)), [&](ControlLines::Kind kind, const std::string& line) {
    if (kind == ControlLines::Kind::kCut) {
      SendControl(c, "error: a control line longer than " + std::to_string(ControlLines::kMaxLine) +
                         " bytes; dropped up to its end\n");
    } else if (line.find_first_not_of(" \t") != std::string::npos) {
      SendControl(c, sim_.Control(line, now, quit_));
    }
    return !c.dropped;
  });
  return true;
}

// Replies wait in the client's own buffer, so a client that does not read
// them never holds up the line; one that leaves too much unread is dropped.
void Server::SendControl(ControlClient& c, const std::string& reply) {
  if (c.dropped) return;
  c.out += reply;
  FlushControl(c);
  if (!c.dropped && c.out.size() - c.out_sent > kControlBacklog) {
    const std::string unread = std::to_string(c.out.size() - c.out_sent);
    if (c.owned) {
      Log("control client dropped: it left " + unread + " bytes of replies unread");
      c.dropped = true;
    } else {
      // Standard input still says when the run ends; only the replies that
      // nobody reads on standard output go.
      Log("control: " + unread + " bytes of replies on standard output were not read; dropped");
      c.out.clear();
      c.out_sent = 0;
    }
  }
}

void Server::FlushControl(ControlClient& c) {
  while (!c.dropped && c.out_sent < c.out.size()) {
    const ssize_t w = WriteSome(c.out_fd, c.is_socket, c.out.data() + c.out_sent, c.out.size() - c.out_sent);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (w <= 0) {
      c.dropped = true;  // it went away: nobody to answer
      return;
    }
    c.out_sent += static_cast<size_t>(w);
  }
  c.out.clear();
  c.out_sent = 0;
}

void Server::AcceptControl(int listen_fd, uint64_t now) {
  const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd >= 0) {
    ControlClient c;
    c.in_fd = c.out_fd = fd;
    c.is_socket = true;
    clients_.push_back(std::move(c));
    accept_failing_ = false;
    return;
  }
  if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
    // The client stays queued and the listener readable: polling it again at
    // once would spin, so accepting waits a little for a descriptor to free.
    if (!accept_failing_) Log(Errno("control: cannot accept a client") + "; trying again shortly");
    accept_failing_ = true;
    accept_resume_us_ = now + kAcceptPauseUs;
  }
}

// A host may claim the line exclusively (TIOCEXCL) and exit without giving
// the claim back. On a real serial device the last close ends it; here our
// own slave descriptor keeps the tty alive, so the claim is dropped when a
// host closes the line (inotify merges repeated events, so opens cannot be
// counted; a host holds the line through one descriptor).
void Server::ReadWatches() {
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t n = ::read(inotify_, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      for (auto& p : ports_) {
        if (p.watch < 0 || e->wd != p.watch) continue;
        if ((e->mask & IN_CLOSE) && p.slave >= 0) ::ioctl(p.slave, TIOCNXCL);
      }
    }
  }
}

void Server::Run(int stop_fd) {
  if (Paced()) AskForPreciseWakeups();
  for (;;) {
    const uint64_t now = Now();
    for (size_t i = 0; i < ports_.size(); ++i) {
      if (ports_[i].master < 0) {
        try {
          OpenPort(ports_[i]);
          Log(ports_[i].name + ": now " + ports_[i].slave_name);
        } catch (const std::exception&) {
        }
      }
      DeliverArrived(i, now);
      sim_.device(i).OnTick(now);
      if (ports_[i].master >= 0) FlushPort(ports_[i], now);
    }
    if (quit_) return;

    const bool accepting = now >= accept_resume_us_;
    fds_.clear();
    fds_.push_back(pollfd{stop_fd, POLLIN, 0});
    for (const auto& p : ports_) {
      short events = !Paced() || p.rx_count < kRxBacklog ? POLLIN : 0;
      if (p.blocked) events |= POLLOUT;
      fds_.push_back(pollfd{p.master, events, 0});
    }
    fds_.push_back(pollfd{inotify_, POLLIN, 0});
    for (int l : listeners_) fds_.push_back(pollfd{accepting ? l : -1, POLLIN, 0});
    for (auto& c : clients_) {
      const bool pending = c.out_sent < c.out.size();
      const bool shared = c.out_fd == c.in_fd && !c.input_ended;
      c.in_poll = fds_.size();
      fds_.push_back(
          pollfd{c.input_ended ? -1 : c.in_fd, static_cast<short>(POLLIN | (pending && shared ? POLLOUT : 0)), 0});
      c.out_poll = 0;
      if (pending && !shared) {
        c.out_poll = fds_.size();
        fds_.push_back(pollfd{c.out_fd, POLLOUT, 0});
      }
    }

    timespec ts{};
    timespec* timeout = nullptr;
    std::optional<uint64_t> wake = NextWake(now);
    if (!accepting && !listeners_.empty() && (!wake || accept_resume_us_ < *wake)) wake = accept_resume_us_;
    if (wake) {
      const uint64_t wait = *wake > now ? *wake - now : 0;
      ts.tv_sec = static_cast<time_t>(wait / 1000000);
      ts.tv_nsec = static_cast<long>(wait % 1000000 * 1000);
      timeout = &ts;
    }
    turns_.fetch_add(1, std::memory_order_relaxed);
    int r = ::ppoll(fds_.data(), fds_.size(), timeout, nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      Log(Errno("poll"));
      return;
    }
    const uint64_t after = Now();
    if (fds_[0].revents) return;
    size_t at = 1;
    for (size_t i = 0; i < ports_.size(); ++i, ++at) {
      Port& p = ports_[i];
      if (p.master < 0 || fds_[at].fd != p.master) continue;
      if (fds_[at].revents & POLLIN) ReadPort(i, after);
      if (p.master >= 0 && (fds_[at].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds_[at].revents & POLLIN))
        ReopenPort(p, "line hung up");
    }
    if (fds_[at++].revents & POLLIN) ReadWatches();
    // Only the clients that were polled: accept may add more below.
    const size_t polled_clients = clients_.size();
    for (size_t k = 0; k < listeners_.size(); ++k, ++at)
      if (fds_[at].revents & POLLIN) AcceptControl(listeners_[k], after);
    bool end_run = false;
    for (size_t k = 0; k < polled_clients; ++k) {
      ControlClient& c = clients_[k];
      const short in_events = fds_[c.in_poll].revents;
      const short out_events = c.out_poll ? fds_[c.out_poll].revents : (in_events & (POLLOUT | POLLERR | POLLHUP));
      if (out_events) FlushControl(c);
      if (!c.dropped && !c.input_ended && (in_events & (POLLIN | POLLHUP | POLLERR)) && !ReadControl(c, after))
        c.input_ended = true;
      // A client that has said all it will still gets its replies, as long
      // as it takes them; then it is done.
      if (c.input_ended && !c.dropped && c.out_sent == c.out.size()) {
        c.dropped = true;
        end_run = end_run || c.ends_run;
      }
    }
    for (size_t k = clients_.size(); k-- > 0;) {
      if (!clients_[k].dropped) continue;
      if (clients_[k].owned) ::close(clients_[k].in_fd);
      clients_.erase(clients_.begin() + static_cast<ptrdiff_t>(k));
    }
    if (end_run) return;
    if (quit_) return;
  }
}

}  // namespace corvane::sim
