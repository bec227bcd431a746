// Serial descriptor handling shared by the serial calls and the USB tty
// backend: exclusive raw open, deadline-bound reads and writes with poll(),
// line settings through termios, modem lines that a pseudo-terminal may
// refuse. For the platform's own stand-ins (the serial calls here and the
// USB driver's tty backend); the layers above use the calls of wince.h.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::wince::serial {

// The operating system's calls that moving bytes and waiting for them make,
// one slot each. This class makes the real calls; a test or a benchmark
// installs a derived one to count them, or to play a driver (a transmit
// queue that empties over time, a clock that moves only when slept on).
class SystemCalls {
 public:
  virtual ~SystemCalls() = default;
  // readv(): the bytes go into the parts in order.
  virtual ssize_t Read(int fd, const iovec* parts, int count);
  virtual ssize_t Write(int fd, const void* bytes, size_t count);
  virtual int Poll(pollfd* fds, nfds_t count, int timeout_ms);
  // ioctl() with FIONREAD (bytes received) or TIOCOUTQ (bytes not yet sent).
  virtual int Queued(int fd, unsigned long request, int* count);
  // tcflush() with TCIFLUSH, TCOFLUSH or TCIOFLUSH.
  virtual int Flush(int fd, int queues);
  // Sleeps this long, the rest of it too when a signal cuts it short.
  virtual void Pause(int64_t microseconds);
  // The monotonic clock, immune to wall-clock changes.
  virtual int64_t MonotonicUs();
};

// Installs calls and returns those they replace (null: the real ones). Set
// it before the calls start, as tests and benchmarks do.
SystemCalls* SetSystemCalls(SystemCalls* calls);
SystemCalls& System();

// Milliseconds on the monotonic clock of System().
int64_t MonotonicMs();

// Waits longer than this (about 35 years) are taken as this.
constexpr int64_t kLongestWaitMs = int64_t{1} << 40;

// A point on the monotonic clock, or none (wait without end).
class Deadline {
 public:
  static Deadline None() { return Deadline(-1); }
  static Deadline In(int64_t ms) { return Deadline(MonotonicMs() + std::clamp<int64_t>(ms, 0, kLongestWaitMs)); }
  bool unbounded() const { return at_ms_ < 0; }
  int64_t at_ms() const { return at_ms_; }
  // Milliseconds left, 0 when passed, -1 when unbounded (poll()'s forever).
  int RemainingMs() const;

 private:
  explicit Deadline(int64_t at_ms) : at_ms_(at_ms) {}
  int64_t at_ms_;
};

// Line settings that both front ends set. Parity: 0 none, 1 odd, 2 even,
// 3 mark, 4 space. Stop bits: 0 one, 1 one and a half, 2 two.
struct LineSettings {
  uint32_t baud = 115200;
  int data_bits = 8;
  int parity = 0;
  int stop_bits = 0;
  bool cts_flow = false;  // RTS/CTS hardware handshake
  bool xon_xoff = false;
};

// Opens a tty for exclusive raw use at 115200 8N1: O_NONBLOCK so that every
// wait goes through poll() with a deadline, flock() against a second opener
// of the same device, TIOCEXCL against anyone who ignores locks. Returns the
// descriptor, or -1 with errno set.
int OpenExclusive(const std::string& path);

// Undoes OpenExclusive: clears TIOCEXCL first (the flag stays on the tty
// while the far end of a pseudo-terminal keeps it open, and would lock out
// the next ordinary user), drops the lock, closes.
void CloseExclusive(int fd);

// A lock for sections of a few instructions (a table look-up, a copy of
// settings, a copy of kept bytes) that every exchange takes a few dozen
// times: uncontended it costs one atomic exchange, where a mutex costs its
// bookkeeping as well. A waiter yields until the holder is done.
class ShortLock {
 public:
  void lock() {
    while (held_.exchange(true, std::memory_order_acquire)) {
      while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

// Bytes that came off the line beyond what a read asked for, kept for the
// next read of the same line: an answer that arrives in one piece is taken
// with one read call, however many parts its reader asks for. A purge of the
// input clears them; they count among the bytes waiting.
class ReadAhead {
 public:
  // More than the largest reader answer, so that one read takes any of them.
  static constexpr size_t kCapacity = 1024;

  size_t Waiting() const;
  void Clear();
  // Moves up to count kept bytes to out; returns how many.
  size_t Take(void* out, size_t count);
  // Moves count kept bytes to out when that many are kept, else none: the
  // later parts of an answer, served without a deadline or a system call.
  bool TakeAll(void* out, size_t count);
  // Moves kept bytes to out, then reads the line into the rest of out and
  // keeps what arrived beyond count. Returns the bytes put into out, or the
  // read's -1 with errno (EAGAIN: nothing waiting).
  ssize_t ReadLine(int fd, void* out, size_t count);

 private:
  size_t TakeLocked(unsigned char* out, size_t count);

  mutable ShortLock mutex_;
  unsigned char bytes_[kCapacity];
  size_t begin_ = 0;
  size_t end_ = 0;
};

enum class Io {
  kDone,      // every byte moved
  kTimedOut,  // the deadline passed first; the count tells how far it got
  kError,     // the line is gone (hang-up, I/O error): report it at once
};

// Reads up to count bytes, returning once count bytes arrived, the deadline
// passed, or (interval_ms > 0) interval_ms passed after the last byte without
// another. A passed deadline still takes the bytes already waiting. With a
// read-ahead, its kept bytes come first and what arrives beyond count is
// kept there for the next read.
Io ReadFor(int fd, void* buffer, size_t count, size_t* got, Deadline deadline, int64_t interval_ms = 0,
           ReadAhead* ahead = nullptr);

// Writes all count bytes, continuing partial writes until the deadline.
Io WriteFor(int fd, const void* buffer, size_t count, size_t* put, Deadline deadline);

// The longest WaitSent waits, however much is queued: a line held by flow
// control never drains, and must not hang the caller.
constexpr int64_t kMaxSendWaitMs = 2000;
// Added to the time the queued bytes need on the line.
constexpr int64_t kSendWaitMarginMs = 200;
// Between later looks at a queue that did not empty in its line time.
constexpr int64_t kSendRecheckUs = 1000;

// Microseconds that count bytes take on a line at baud (ten bit times per
// byte: start, eight data bits, stop); the line's 115200 when baud is 0.
int64_t LineTimeUs(int64_t count, uint32_t baud);

// Waits until the driver's transmit queue is empty: asks how many bytes it
// holds, and while some are, sleeps the time they need on the line at baud
// before asking again (no polling in small steps). Gives up after their line
// time plus kSendWaitMarginMs, kMaxSendWaitMs at most; unlike tcdrain() it
// never blocks past that. False only when the descriptor is unusable.
bool WaitSent(int fd, uint32_t baud);

// Bytes received and not yet read / written and not yet sent; -1 on error.
int64_t InputQueued(int fd);
int64_t OutputQueued(int fd);

// Discards pending input and/or output.
bool Flush(int fd, bool input, bool output);

// True when the rate has a termios speed on this system.
bool BaudSupported(uint32_t baud);
// Applies the settings in raw mode; false (nothing changed) when one is out
// of range or the driver does not take the speed.
bool ApplyLine(int fd, const LineSettings& line);
bool ReadLine(int fd, LineSettings* line);

// Raises or drops a modem line (TIOCM_RTS, TIOCM_DTR). A pseudo-terminal has
// no modem lines and refuses; that counts as success.
bool SetModemLine(int fd, int line, bool on);
// The TIOCM_* bits of the modem lines; 0 when the device has none.
bool GetModemLines(int fd, int* bits);

// A handle value never given out before, by any table: a serial port's
// handle is never also a USB device's.
uintptr_t NextHandleValue();

// Opaque handles for heap objects. A handle is a number never given out
// twice, not the object's address: a stale or made-up handle is refused
// instead of crashing, and never reaches an object opened since. The shared
// pointer keeps an object alive while a call on another thread still uses it.
// A process has a few handles open at a time, so a short list looked through
// is quicker than hashing.
template <typename T>
class HandleTable {
 public:
  void* Add(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    void* handle = reinterpret_cast<void*>(NextHandleValue());
    objects_.emplace_back(handle, std::move(object));
    return handle;
  }
  std::shared_ptr<T> Find(void* handle) const {
    std::lock_guard lock(mutex_);
    for (const auto& [h, object] : objects_) {
      if (h == handle) return object;
    }
    return nullptr;
  }
  std::shared_ptr<T> Remove(void* handle) {
    std::lock_guard lock(mutex_);
    for (auto& entry : objects_) {
      if (entry.first != handle) continue;
      std::shared_ptr<T> object = std::move(entry.second);
      entry = std::move(objects_.back());
      objects_.pop_back();
      return object;
    }
    return nullptr;
  }

 private:
  mutable ShortLock mutex_;
  std::vector<std::pair<void*, std::shared_ptr<T>>> objects_;
};

// An open exclusive tty; closes itself when the last user lets go.
class Tty {
 public:
  explicit Tty(int fd) : fd_(fd) {}
  ~Tty() { CloseExclusive(fd_); }
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace corvane::wince::serial
