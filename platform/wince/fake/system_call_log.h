// Writes down every system call that the serial code makes, by name, and
// then makes it: a test or a benchmark sees what moving some bytes costs
// ("tcflush TCIOFLUSH", "write 10", "ioctl TIOCOUTQ", "poll", "readv 7+1024").
// Constructing one installs it; destroying it puts the previous calls back.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "wince/serial_io.h"

namespace corvane::wince {

class SystemCallLog : public serial::SystemCalls {
 public:
  SystemCallLog();
  ~SystemCallLog() override;
  SystemCallLog(const SystemCallLog&) = delete;
  SystemCallLog& operator=(const SystemCallLog&) = delete;

  // The calls so far, in order; clock reads are not system calls and are
  // not written down.
  std::vector<std::string> Calls() const;
  size_t Count() const;
  // Calls whose line starts with prefix.
  size_t Count(const std::string& prefix) const;
  void Clear();

  ssize_t Read(int fd, const iovec* parts, int count) override;
  ssize_t Write(int fd, const void* bytes, size_t count) override;
  int Poll(pollfd* fds, nfds_t count, int timeout_ms) override;
  int Queued(int fd, unsigned long request, int* count) override;
  int Flush(int fd, int queues) override;
  void Pause(int64_t microseconds) override;

 protected:
  void Note(std::string line);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  serial::SystemCalls* previous_;
};

}  // namespace corvane::wince
