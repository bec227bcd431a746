// Test support for the tty backends: a pseudo-terminal whose master side
// plays the far end, and a temporary device directory installed as
// CORVANE_DEVICES.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/temp_dir.h"

namespace corvane::test {

inline int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The far end of a line: the master of a pseudo-terminal.
class Pty {
 public:
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return;
    }
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) ADD_FAILURE() << "ptsname_r failed";
    slave_ = name;
  }
  ~Pty() { CloseMaster(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  int master() const { return master_; }
  const std::string& slave() const { return slave_; }

  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  void Send(const std::vector<uint8_t>& bytes) const {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(n, 0) << "far end write failed";
      done += static_cast<size_t>(n);
    }
  }

  // Reads what the near end sent: up to count bytes within timeout_ms.
  std::vector<uint8_t> Receive(size_t count, int timeout_ms = 1000) const {
    std::vector<uint8_t> bytes;
    int64_t end = NowMs() + timeout_ms;
    while (bytes.size() < count) {
      int left = static_cast<int>(end - NowMs());
      if (left <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) break;
      uint8_t chunk[4096];
      ssize_t n = ::read(master_, chunk, std::min(sizeof chunk, count - bytes.size()));
      if (n <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

// A fresh device directory as CORVANE_DEVICES, removed afterwards.
class DeviceDir {
 public:
  DeviceDir() {
    std::error_code error;
    path_ = util::MakeTempDir("corvane-devices", error).string();
    if (path_.empty()) {
      ADD_FAILURE() << "no device directory: " << error.message();
      return;
    }
    if (const char* old = std::getenv("CORVANE_DEVICES")) previous_ = old;
    ::setenv("CORVANE_DEVICES", path_.c_str(), 1);
  }
  ~DeviceDir() {
    if (previous_) {
      ::setenv("CORVANE_DEVICES", previous_->c_str(), 1);
    } else {
      ::unsetenv("CORVANE_DEVICES");
    }
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  DeviceDir(const DeviceDir&) = delete;
  DeviceDir& operator=(const DeviceDir&) = delete;

  const std::string& path() const { return path_; }
  std::string Entry(const std::string& name) const { return path_ + "/" + name; }

  // An entry NAME -> target, as an administrator or the simulator makes them.
  void Link(const std::string& name, const std::string& target) const {
    ASSERT_EQ(::symlink(target.c_str(), Entry(name).c_str()), 0) << name;
  }
  void Unlink(const std::string& name) const { ::unlink(Entry(name).c_str()); }

 private:
  std::string path_;
  std::optional<std::string> previous_;
};

}  // namespace corvane::test
