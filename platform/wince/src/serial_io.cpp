#include "wince/serial_io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>

namespace corvane::wince::serial {

namespace {

struct Speed {
  uint32_t baud;
  speed_t code;
};

// The rates termios names; others would need driver-specific divisors.
constexpr Speed kSpeeds[] = {
    {50, B50},           {75, B75},     {110, B110},   {134, B134},     {150, B150},
    {200, B200},         {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},       {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

const Speed* FindBaud(uint32_t baud) {
  auto it = std::find_if(std::begin(kSpeeds), std::end(kSpeeds), [&](const Speed& s) { return s.baud == baud; });
  return it == std::end(kSpeeds) ? nullptr : it;
}

uint32_t BaudOf(speed_t code) {
  auto it = std::find_if(std::begin(kSpeeds), std::end(kSpeeds), [&](const Speed& s) { return s.code == code; });
  return it == std::end(kSpeeds) ? 0 : it->baud;
}

tcflag_t SizeFlag(int data_bits) {
  switch (data_bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

// Errors by which a device says it has no modem lines at all (a
// pseudo-terminal, some USB bridges), as opposed to a line that failed.
bool NoModemLines(int error) { return error == ENOTTY || error == EINVAL || error == EOPNOTSUPP; }

}  // namespace

ssize_t SystemCalls::Read(int fd, const iovec* parts, int count) { return ::readv(fd, parts, count); }

ssize_t SystemCalls::Write(int fd, const void* bytes, size_t count) { return ::write(fd, bytes, count); }

int SystemCalls::Poll(pollfd* fds, nfds_t count, int timeout_ms) { return ::poll(fds, count, timeout_ms); }

int SystemCalls::Queued(int fd, unsigned long request, int* count) { return ::ioctl(fd, request, count); }

int SystemCalls::Flush(int fd, int queues) { return ::tcflush(fd, queues); }

void SystemCalls::Pause(int64_t microseconds) {
  if (microseconds <= 0) return;
  timespec left{static_cast<time_t>(microseconds / 1000000), static_cast<long>(microseconds % 1000000) * 1000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int64_t SystemCalls::MonotonicUs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

namespace {
SystemCalls& RealSystemCalls() {
  static auto* calls = new SystemCalls;  // outlives every static that may call it at exit
  return *calls;
}
std::atomic<SystemCalls*> g_system{nullptr};
}  // namespace

SystemCalls* SetSystemCalls(SystemCalls* calls) { return g_system.exchange(calls); }

SystemCalls& System() {
  SystemCalls* calls = g_system.load(std::memory_order_relaxed);
  return calls != nullptr ? *calls : RealSystemCalls();
}

int64_t MonotonicMs() { return System().MonotonicUs() / 1000; }

size_t ReadAhead::Waiting() const {
  std::lock_guard lock(mutex_);
  return end_ - begin_;
}

void ReadAhead::Clear() {
  std::lock_guard lock(mutex_);
  begin_ = end_ = 0;
}

size_t ReadAhead::TakeLocked(unsigned char* out, size_t count) {
  size_t n = std::min(count, end_ - begin_);
  std::copy_n(bytes_ + begin_, n, out);
  begin_ += n;
  if (begin_ == end_) begin_ = end_ = 0;
  return n;
}

size_t ReadAhead::Take(void* out, size_t count) {
  std::lock_guard lock(mutex_);
  return TakeLocked(static_cast<unsigned char*>(out), count);
}

bool ReadAhead::TakeAll(void* out, size_t count) {
  std::lock_guard lock(mutex_);
  if (end_ - begin_ < count) return false;
  TakeLocked(static_cast<unsigned char*>(out), count);
  return true;
}

ssize_t ReadAhead::ReadLine(int fd, void* out, size_t count) {
  auto* bytes = static_cast<unsigned char*>(out);
  std::lock_guard lock(mutex_);
  // Kept bytes are older than the line's, so they go first; taking fewer
  // than count empties the store for what the read brings beyond count.
  size_t taken = TakeLocked(bytes, count);
  if (taken == count) return static_cast<ssize_t>(taken);
  iovec parts[2] = {{bytes + taken, count - taken}, {bytes_, kCapacity}};
  ssize_t n = System().Read(fd, parts, 2);
  if (n < 0) return taken > 0 ? static_cast<ssize_t>(taken) : n;
  size_t into_out = std::min(static_cast<size_t>(n), count - taken);
  end_ = static_cast<size_t>(n) - into_out;
  return static_cast<ssize_t>(taken + into_out);
}

int Deadline::RemainingMs() const {
  if (unbounded()) return -1;
  int64_t left = at_ms_ - MonotonicMs();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(left, 1 << 30));
}

uintptr_t NextHandleValue() {
  // Aligned like a pointer and far from small integers, so that a handle
  // mixed up with a count or a descriptor is refused too.
  constexpr uintptr_t kStep = 16;
  static std::atomic<uintptr_t> next{0x10000};
  return next.fetch_add(kStep);
}

int OpenExclusive(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  auto fail = [fd](int error) {
    ::close(fd);
    errno = error;
    return -1;
  };
  if (!::isatty(fd)) return fail(ENOTTY);
  // A second opener of the same device must fail. Its descriptor is closed
  // without TIOCNXCL, which would lift the first opener's exclusivity.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
  if (::ioctl(fd, TIOCEXCL) != 0) {
    int error = errno;
    ::flock(fd, LOCK_UN);
    return fail(error);
  }
  if (!ApplyLine(fd, LineSettings{})) {
    int error = errno != 0 ? errno : EIO;
    CloseExclusive(fd);
    errno = error;
    return -1;
  }
  return fd;
}

void CloseExclusive(int fd) {
  if (fd < 0) return;
  ::ioctl(fd, TIOCNXCL);
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

Io ReadFor(int fd, void* buffer, size_t count, size_t* got, Deadline deadline, int64_t interval_ms, ReadAhead* ahead) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  *got = ahead != nullptr ? ahead->Take(bytes, count) : 0;
  bool hung_up = false;
  bool polled = false;
  // The clock is read for the interval only; most reads have none.
  int64_t last_byte_ms = *got > 0 && interval_ms > 0 ? MonotonicMs() : 0;
  while (*got < count) {
    // Wait before reading: right after a request nothing has arrived yet,
    // and a read that finds nothing is a call for nothing.
    int wait = deadline.RemainingMs();
    if (interval_ms > 0 && *got > 0) {
      int gap = static_cast<int>(std::clamp<int64_t>(last_byte_ms + interval_ms - MonotonicMs(), 0, 1 << 30));
      wait = wait < 0 ? gap : std::min(wait, gap);
    }
    // The first look is made even past the deadline, for the bytes waiting.
    if (wait == 0 && polled) return Io::kTimedOut;
    polled = true;
    pollfd p{fd, POLLIN, 0};
    int ready = System().Poll(&p, 1, wait);
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Io::kError;
    }
    if (ready == 0) {
      if (wait == 0) return Io::kTimedOut;
      continue;  // the deadline test above ends the loop
    }
    if (p.revents & POLLNVAL) return Io::kError;
    if (p.revents & (POLLHUP | POLLERR)) {
      // Bytes that arrived before the hang-up are still delivered.
      if (!(p.revents & POLLIN)) return Io::kError;
      hung_up = true;
    }
    for (;;) {
      ssize_t n;
      if (ahead != nullptr) {
        n = ahead->ReadLine(fd, bytes + *got, count - *got);
      } else {
        iovec part{bytes + *got, count - *got};
        n = System().Read(fd, &part, 1);
      }
      if (n > 0) {
        *got += static_cast<size_t>(n);
        if (interval_ms > 0) last_byte_ms = MonotonicMs();
        break;
      }
      if (n == 0) return Io::kError;  // end of file on a tty: the far end hung up
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::kError;
      // Hang-up seen and everything that was left has been read.
      if (hung_up) return Io::kError;
      break;
    }
  }
  return Io::kDone;
}

Io WriteFor(int fd, const void* buffer, size_t count, size_t* put, Deadline deadline) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  *put = 0;
  while (*put < count) {
    ssize_t n = System().Write(fd, bytes + *put, count - *put);
    if (n > 0) {
      *put += static_cast<size_t>(n);
      continue;
    }
    if (n == 0) return Io::kError;  // a tty never takes nothing; don't spin on it
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Io::kError;
    int wait = deadline.RemainingMs();
    if (wait == 0) return Io::kTimedOut;
    pollfd p{fd, POLLOUT, 0};
    int ready = System().Poll(&p, 1, wait);
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return Io::kError;
    }
    if (ready > 0 && (p.revents & (POLLNVAL | POLLERR | POLLHUP))) return Io::kError;
  }
  return Io::kDone;
}

int64_t LineTimeUs(int64_t count, uint32_t baud) {
  constexpr int64_t kBitsPerByte = 10;
  // Rounded up: a byte has left the queue only once its stop bit is out.
  const int64_t rate = baud != 0 ? baud : 115200;
  return (count * kBitsPerByte * 1000000 + rate - 1) / rate;
}

bool WaitSent(int fd, uint32_t baud) {
  int queued = 0;
  if (System().Queued(fd, TIOCOUTQ, &queued) != 0) return errno != EBADF;  // no queue to watch
  if (queued <= 0) return true;
  const int64_t bound_us = std::min(LineTimeUs(queued, baud) + kSendWaitMarginMs * 1000, kMaxSendWaitMs * 1000);
  const int64_t limit = System().MonotonicUs() + bound_us;
  for (bool first = true;; first = false) {
    int64_t left = limit - System().MonotonicUs();
    if (left <= 0) return true;
    // The first sleep is the queue's own line time; a driver that still
    // holds bytes after it is looked at again in steps no shorter than a
    // millisecond, so that a stuck queue costs few calls.
    int64_t pause = LineTimeUs(queued, baud);
    if (!first) pause = std::max(pause, kSendRecheckUs);
    System().Pause(std::min(pause, left));
    if (System().Queued(fd, TIOCOUTQ, &queued) != 0) return errno != EBADF;
    if (queued <= 0) return true;
  }
}

int64_t InputQueued(int fd) {
  int queued = 0;
  return System().Queued(fd, FIONREAD, &queued) == 0 ? queued : -1;
}

int64_t OutputQueued(int fd) {
  int queued = 0;
  return System().Queued(fd, TIOCOUTQ, &queued) == 0 ? queued : -1;
}

bool Flush(int fd, bool input, bool output) {
  if (!input && !output) return true;
  int which = input && output ? TCIOFLUSH : (input ? TCIFLUSH : TCOFLUSH);
  return System().Flush(fd, which) == 0;
}

bool BaudSupported(uint32_t baud) { return FindBaud(baud) != nullptr; }

bool ApplyLine(int fd, const LineSettings& line) {
  const Speed* speed = FindBaud(line.baud);
  if (speed == nullptr || line.data_bits < 5 || line.data_bits > 8 || line.parity < 0 || line.parity > 4 ||
      line.stop_bits < 0 || line.stop_bits > 2) {
    errno = EINVAL;
    return false;
  }
  // One and a half stop bits exist only with 5-bit bytes (CSTOPB there).
  if (line.stop_bits == 1 && line.data_bits != 5) {
    errno = EINVAL;
    return false;
  }
#ifndef CMSPAR
  if (line.parity > 2) {
    errno = EINVAL;
    return false;
  }
#endif
  termios old{};
  if (::tcgetattr(fd, &old) != 0) return false;
  termios t = old;
  ::cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CMSPAR
  t.c_cflag &= ~CMSPAR;
#endif
  t.c_cflag |= CLOCAL | CREAD | SizeFlag(line.data_bits);
  if (line.parity != 0) t.c_cflag |= PARENB;
  if (line.parity == 1 || line.parity == 3) t.c_cflag |= PARODD;
#ifdef CMSPAR
  if (line.parity >= 3) t.c_cflag |= CMSPAR;
#endif
  if (line.stop_bits != 0) t.c_cflag |= CSTOPB;
  if (line.cts_flow) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (line.xon_xoff) t.c_iflag |= IXON | IXOFF;
  // Reads never block in the driver: poll() does the waiting.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (::cfsetispeed(&t, speed->code) != 0 || ::cfsetospeed(&t, speed->code) != 0) return false;
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return false;
  // tcsetattr succeeds when any part took; a driver that kept its old speed
  // or framing has not done what was asked (a pseudo-terminal, for one,
  // insists on 8 bits without parity).
  tcflag_t framing = CSIZE | PARENB | PARODD | CSTOPB;
#ifdef CMSPAR
  framing |= CMSPAR;
#endif
  termios now{};
  if (::tcgetattr(fd, &now) != 0) return false;
  if (::cfgetospeed(&now) != speed->code || (now.c_cflag & framing) != (t.c_cflag & framing)) {
    ::tcsetattr(fd, TCSANOW, &old);
    errno = EINVAL;
    return false;
  }
  return true;
}

bool ReadLine(int fd, LineSettings* line) {
  termios t{};
  if (::tcgetattr(fd, &t) != 0) return false;
  line->baud = BaudOf(::cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: line->data_bits = 5; break;
    case CS6: line->data_bits = 6; break;
    case CS7: line->data_bits = 7; break;
    default: line->data_bits = 8; break;
  }
  line->parity = 0;
  if (t.c_cflag & PARENB) {
    line->parity = (t.c_cflag & PARODD) ? 1 : 2;
#ifdef CMSPAR
    if (t.c_cflag & CMSPAR) line->parity += 2;
#endif
  }
  line->stop_bits = (t.c_cflag & CSTOPB) ? (line->data_bits == 5 ? 1 : 2) : 0;
  line->cts_flow = (t.c_cflag & CRTSCTS) != 0;
  line->xon_xoff = (t.c_iflag & IXON) != 0;
  return true;
}

bool SetModemLine(int fd, int line, bool on) {
  int bits = line;
  if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
  return NoModemLines(errno);
}

bool GetModemLines(int fd, int* bits) {
  *bits = 0;
  if (::ioctl(fd, TIOCMGET, bits) == 0) return true;
  *bits = 0;
  return NoModemLines(errno);
}

}  // namespace corvane::wince::serial
