/*
 * Logs each overridden call as a line of text, then passes it to the base class, which makes the
 * real call. The line is written first, so it shows what was asked for, not the result, and a
 * failing call is logged as well. One mutex guards the list, because calls may come from several
 * threads.
 */
#include "platform/wince/fake/system_call_log.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>

namespace corvane::wince {

SystemCallLog::SystemCallLog() : previous_(serial::SetSystemCalls(this)) {}
SystemCallLog::~SystemCallLog() { serial::SetSystemCalls(previous_); }

// Returns a copy, so the caller can walk it while other threads go on logging.
std::vector<std::string> SystemCallLog::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

size_t SystemCallLog::Count() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

size_t SystemCallLog::Count(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(std::count_if(
      calls_.begin(), calls_.end(), [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; }));
}

void SystemCallLog::Clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// The lock is released on return, before the real call starts, so a long poll does not hold up
// other threads.
void SystemCallLog::Note(std::string line) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(line));
}

ssize_t SystemCallLog::Read(int fd, const iovec* parts, int count) {
  std::string line = "readv ";
  for (int k = 0; k < count; ++k) {
    // Joins the sizes of the parts offered, so one readv stays one line however many buffers it
    // fills.
    if (k > 0) line += '+';
    line += std::to_string(parts[k].iov_len);
  }
  Note(std::move(line));
  return SystemCalls::Read(fd, parts, count);
}

ssize_t SystemCallLog::Write(int fd, const void* bytes, size_t count) {
  Note("write " + std::to_string(count));
  return SystemCalls::Write(fd, bytes, count);
}

int SystemCallLog::Poll(pollfd* fds, nfds_t count, int timeout_ms) {
  Note("poll");
  return SystemCalls::Poll(fds, count, timeout_ms);
}

int SystemCallLog::Queued(int fd, unsigned long request, int* count) {
  // Any other request is logged as a bare "ioctl" and still passed on.
  Note(request == TIOCOUTQ ? "ioctl TIOCOUTQ" : request == FIONREAD ? "ioctl FIONREAD" : "ioctl");
  return SystemCalls::Queued(fd, request, count);
}

int SystemCallLog::Flush(int fd, int queues) {
  Note(queues == TCIOFLUSH ? "tcflush TCIOFLUSH" : queues == TCIFLUSH ? "tcflush TCIFLUSH" : "tcflush TCOFLUSH");
  return SystemCalls::Flush(fd, queues);
}

void SystemCallLog::Pause(int64_t microseconds) {
  Note("pause " + std::to_string(microseconds));
  SystemCalls::Pause(microseconds);
}

}  // namespace corvane::wince
