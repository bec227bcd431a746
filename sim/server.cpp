/*
 * Serves each simulated reader on its own pseudo-terminal from a single loop. Run flushes the
 * answers that are due, sleeps in ppoll until a descriptor is ready or the time from NextWake
 * comes, then reads. Host bytes go through ReadPort to the simulation's device of the same index,
 * and its answers wait in the port's queue until FlushPort writes them. Control lines pass through
 * ReadControl to Simulation::Control, and the reply goes back to the client that asked. A port
 * whose line fails is closed and reopened in place, so ports_ keeps its size and order. Times are
 * microseconds as given by Now.
 */
#include "server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace corvane::sim {

namespace {
std::vector<std::string> DeviceNames(const ServerOptions& o) { return o.devices; }

// Call this before anything else that may set errno: the text is built from its value at that
// moment.
std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A write may take only part of the text, so done keeps the offset. A full descriptor is given up
// to 100 ms to make room before the next try; on any other error the rest is dropped and the
// caller is not told.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}
}  // namespace

// sim_ is declared before options_, so it reads the device names before options is moved from;
// swapping the two members would break that. No terminal is opened here, only names and link paths
// are set.
Server::Server(const Scenario& scenario, ServerOptions options)
    : sim_(scenario, DeviceNames(options), options.frame_gap_us),
      options_(std::move(options)),
      start_(std::chrono::steady_clock::now()) {
  // Without inotify the line still works; only a host that exits without
  // clearing its exclusive claim then locks others out until a reopen.
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // Same order as the names given to sim_: ports_[i] and sim_.device(i) must be the same reader.
  for (const auto& name : options_.devices) {
    Port p;
    p.name = name;
    p.link_path = options_.devices_dir + "/" + name;
    ports_.push_back(std::move(p));
  }
}

Server::~Server() {
  for (auto& p : ports_) {
    // Only our own link goes: another run may have replaced it meanwhile.
    char target[256];
    // readlink writes no ending zero, so the target is compared by the length returned.
    ssize_t len = ::readlink(p.link_path.c_str(), target, sizeof target - 1);
    if (len > 0 && std::string(target, static_cast<size_t>(len)) == p.slave_name) ::unlink(p.link_path.c_str());
    ClosePort(p);
  }
  for (auto& c : clients_) {
    if (!c.owned) continue;
    ::close(c.in_fd);
    // An accepted socket is both in_fd and out_fd and must be closed only once.
    if (c.out_fd != c.in_fd) ::close(c.out_fd);
  }
  if (inotify_ >= 0) ::close(inotify_);
}

uint64_t Server::Now() const {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count());
}

// The server keeps its own copy for the line ReadPort traces when it drops a late answer.
void Server::SetTrace(std::function<void(const std::string&)> trace) {
  trace_ = trace;
  sim_.SetTrace(trace);
}

void Server::Log(const std::string& line) const { std::fprintf(stderr, "corvane-sim: %s\n", line.c_str()); }

std::vector<std::pair<std::string, std::string>> Server::Links() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& p : ports_) out.emplace_back(p.link_path, p.slave_name);
  return out;
}

// Expects a closed port, as the old descriptors would be overwritten. On a throw nothing stays
// open and master is still -1, which is how Run knows to try again.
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
  // Stored before the link is made, so that ClosePort can release both ends if linking fails.
  p.master = m;
  p.slave = s;
  p.slave_name = name;
  if (inotify_ >= 0) p.watch = ::inotify_add_watch(inotify_, name, IN_CLOSE);

  struct stat st{};
  // lstat looks at the link itself, so a dangling link left by an earlier run is found and
  // replaced too.
  if (::lstat(p.link_path.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      ClosePort(p);
      throw std::runtime_error(p.link_path + ": exists and is not a link; not replacing it");
    }
    ::unlink(p.link_path.c_str());
  }
  if (::symlink(name, p.link_path.c_str()) != 0) {
    // Taken before ClosePort, whose calls may change errno.
    std::string e = Errno(p.link_path.c_str());
    ClosePort(p);
    throw std::runtime_error(e);
  }
}

// Can be called on a port already closed, since each descriptor is reset to -1. Queued answers are
// lost; the link stays until OpenPort replaces it or the destructor removes it.
void Server::ClosePort(Port& p) {
  if (p.watch >= 0) ::inotify_rm_watch(inotify_, p.watch);
  p.watch = -1;
  if (p.master >= 0) ::close(p.master);
  if (p.slave >= 0) ::close(p.slave);
  p.master = p.slave = -1;
  p.queue.clear();
  p.blocked = false;
}

// A failed open is logged, not thrown: the port stays at master -1 and Run tries again, woken by
// NextWake within 200 ms.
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

// The first port that fails throws; those opened before it stay open until the destructor.
void Server::Start() {
  for (auto& p : ports_) OpenPort(p);
}

void Server::AddControlListener(int listen_fd) { listeners_.push_back(listen_fd); }

// owned is false, so the server does not close these descriptors; they stay the caller's.
void Server::AddControlStream(int in_fd, int out_fd, bool ends_run) {
  clients_.push_back(ControlClient{in_fd, out_fd, ends_run, false, {}});
}

void Server::ReadPort(size_t index, uint64_t now) {
  Port& p = ports_[index];
  uint8_t buf[4096];
  for (;;) {
    ssize_t n = ::read(p.master, buf, sizeof buf);
    if (n > 0) {
      std::vector<Output> out;
      sim_.device(index).OnBytes(buf, static_cast<size_t>(n), now, out);
      if (!out.empty()) {
        // A new request ends a late answer still waiting: the reader gave up
        // on the old command.
        while (!p.queue.empty() && p.queue.back().late && p.queue.back().sent == 0 && p.queue.back().start_us > now) {
          if (trace_) {
            char head[48];
            // Seconds and milliseconds: now = 1234567 prints as 1.234, padded on the left.
            std::snprintf(head, sizeof head, "%6llu.%03llu ", static_cast<unsigned long long>(now / 1000000),
                          static_cast<unsigned long long>(now / 1000 % 1000));
            trace_(head + p.name + " drop late answer: a new request came first");
          }
          // Taken from the back only, and only if no byte has gone out: an answer already begun is
          // finished, so the host never sees it cut off here.
          p.queue.pop_back();
        }
      }
      for (auto& o : out) p.queue.push_back(Pending{std::move(o.bytes), 0, now + o.delay_us, o.delay_us > 0});
      // A short read means the line is drained; a full buffer may have more behind it.
      if (static_cast<size_t>(n) < sizeof buf) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    ReopenPort(p, n == 0 ? "line closed" : std::strerror(errno));
    return;
  }
}

// Answers leave strictly in queue order, so one whose start lies ahead holds back those behind it.
// With a line rate, only the bytes that would have arrived by now are written: at 115200 baud a
// byte takes about 86.8 us, so 1000 us after the start 11 bytes are due.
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
      // Without pacing, or with fewer bytes taken than were due, the terminal is full. Otherwise
      // the next round finds nothing more due and returns.
      if (byte_us == 0 || q.sent < due) {
        p.blocked = true;  // the line is full; POLLOUT says when to go on
        return;
      }
      continue;
    }
    p.queue.pop_front();
  }
}

// Gives the earliest time at which something must be done, or nothing, in which case Run sleeps
// until a descriptor is ready. A blocked port adds no time for its queue, as POLLOUT wakes the
// loop for it.
std::optional<uint64_t> Server::NextWake(uint64_t now) const {
  std::optional<uint64_t> wake;
  auto consider = [&](uint64_t t) {
    if (!wake || t < *wake) wake = t;
  };
  for (size_t i = 0; i < ports_.size(); ++i) {
    if (auto d = sim_.device(i).Deadline()) consider(*d);
    const Port& p = ports_[i];
    if (p.master < 0) consider(now + 200000);  // retry the reopen
    if (!p.queue.empty() && !p.blocked) {
      const Pending& q = p.queue.front();
      if (q.start_us > now || !options_.line_rate) {
        consider(q.start_us);
      } else {
        const double byte_us = 10.0e6 / options_.line_rate;
        // When the next byte is due, rounded up so that FlushPort surely finds it: at 115200 baud
        // the first byte gives 86 + 1 = 87 us, and 87 / 86.8 counts as one byte. Waking earlier
        // would find nothing to send.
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
  c.buffer.append(buf, static_cast<size_t>(n));
  if (c.buffer.size() > 65536) c.buffer.clear();  // nobody types that much: drop it
  // One read may bring several lines or part of one; an unfinished line waits in the buffer for
  // the next read.
  for (size_t eol; (eol = c.buffer.find('\n')) != std::string::npos;) {
    std::string line = c.buffer.substr(0, eol);
    c.buffer.erase(0, eol + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::string reply = sim_.Control(line, now, quit_);
    WriteAll(c.out_fd, reply);
  }
  return true;
}

// A host may claim the line exclusively (TIOCEXCL) and exit without giving
// the claim back. On a real serial device the last close ends it; here our
// own slave descriptor keeps the tty alive, so the claim is dropped when a
// host closes the line (inotify merges repeated events, so opens cannot be
// counted; a host holds the line through one descriptor).
void Server::ReadWatches() {
  // Aligned because the events are read in place; each is followed by len bytes of name, which the
  // step to the next event must include.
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
      sim_.device(i).OnTick(now);
      if (ports_[i].master >= 0) FlushPort(ports_[i], now);
    }
    if (quit_) return;

    // The order is fixed: stop_fd, ports, inotify, listeners, clients. The index at walks the
    // results in the same order below. A closed port keeps its place with descriptor -1, which
    // poll ignores.
    std::vector<pollfd> fds;
    fds.push_back(pollfd{stop_fd, POLLIN, 0});
    for (const auto& p : ports_) {
      short events = POLLIN;
      // Asked for only when blocked: a terminal with room is always writable and would wake the
      // loop at once, over and over.
      if (p.blocked) events |= POLLOUT;
      fds.push_back(pollfd{p.master, events, 0});
    }
    fds.push_back(pollfd{inotify_, POLLIN, 0});
    for (int l : listeners_) fds.push_back(pollfd{l, POLLIN, 0});
    for (const auto& c : clients_) fds.push_back(pollfd{c.in_fd, POLLIN, 0});

    timespec ts{};
    timespec* timeout = nullptr;
    if (auto wake = NextWake(now)) {
      // A time already past gives a zero wait. 1500000 us becomes 1 s and 500000000 ns.
      const uint64_t wait = *wake > now ? *wake - now : 0;
      ts.tv_sec = static_cast<time_t>(wait / 1000000);
      ts.tv_nsec = static_cast<long>(wait % 1000000 * 1000);
      timeout = &ts;
    }
    int r = ::ppoll(fds.data(), fds.size(), timeout, nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      Log(Errno("poll"));
      return;
    }
    // ppoll may have slept for long, so the answers to what is read now are timed from a fresh
    // clock value.
    const uint64_t after = Now();
    if (fds[0].revents) return;
    size_t at = 1;
    for (size_t i = 0; i < ports_.size(); ++i, ++at) {
      Port& p = ports_[i];
      if (p.master < 0 || fds[at].fd != p.master) continue;
      if (fds[at].revents & POLLIN) ReadPort(i, after);
      if (p.master >= 0 && (fds[at].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(fds[at].revents & POLLIN))
        ReopenPort(p, "line hung up");
    }
    if (fds[at++].revents & POLLIN) ReadWatches();
    // Only the clients that were polled: accept may add more below.
    const size_t polled_clients = clients_.size();
    for (size_t k = 0; k < listeners_.size(); ++k, ++at) {
      if (!(fds[at].revents & POLLIN)) continue;
      int c = ::accept4(listeners_[k], nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      // The server owns accepted sockets and closes them when the client ends; such an end does
      // not stop the run.
      if (c >= 0) clients_.push_back(ControlClient{c, c, false, true, {}});
    }
    std::vector<size_t> ended;
    for (size_t k = 0; k < polled_clients; ++k, ++at) {
      if (!(fds[at].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (!ReadControl(clients_[k], after)) ended.push_back(k);
    }
    // From the highest index down, so that erasing one client does not shift those still to be
    // erased.
    for (auto it = ended.rbegin(); it != ended.rend(); ++it) {
      ControlClient c = clients_[*it];
      clients_.erase(clients_.begin() + static_cast<ptrdiff_t>(*it));
      if (c.owned) ::close(c.in_fd);
      if (c.ends_run) return;
    }
    if (quit_) return;
  }
}

}  // namespace corvane::sim
