// Serial descriptor handling shared by the serial calls and the USB tty
// backend: exclusive raw open, deadline-bound reads and writes with poll(),
// line settings through termios, modem lines that a pseudo-terminal may
// refuse. Internal to the platform layer; not installed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace wince::serial {

// Milliseconds on the monotonic clock, immune to wall-clock changes.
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

enum class Io {
  kDone,      // every byte moved
  kTimedOut,  // the deadline passed first; the count tells how far it got
  kError,     // the line is gone (hang-up, I/O error): report it at once
};

// Reads up to count bytes, returning once count bytes arrived, the deadline
// passed, or (interval_ms > 0) interval_ms passed after the last byte without
// another. A passed deadline still takes the bytes already waiting.
Io ReadFor(int fd, void* buffer, size_t count, size_t* got, Deadline deadline, int64_t interval_ms = 0);

// Writes all count bytes, continuing partial writes until the deadline.
Io WriteFor(int fd, const void* buffer, size_t count, size_t* put, Deadline deadline);

// Waits until the driver's transmit queue is empty or the deadline passes;
// never blocks past it, unlike tcdrain() on a line held by flow control.
// False only when the descriptor is unusable.
bool WaitDrained(int fd, Deadline deadline);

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
template <typename T>
class HandleTable {
 public:
  void* Add(std::shared_ptr<T> object) {
    std::lock_guard lock(mutex_);
    void* handle = reinterpret_cast<void*>(NextHandleValue());
    objects_[handle] = std::move(object);
    return handle;
  }
  std::shared_ptr<T> Find(void* handle) const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(handle);
    return it == objects_.end() ? nullptr : it->second;
  }
  std::shared_ptr<T> Remove(void* handle) {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(handle);
    if (it == objects_.end()) return nullptr;
    std::shared_ptr<T> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<void*, std::shared_ptr<T>> objects_;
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

}  // namespace wince::serial
