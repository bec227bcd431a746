#include "sim/line/device_claim.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace corvane::sim {
namespace {

// The abstract name (a leading NUL, then text) of directory/entry.
socklen_t ClaimAddress(const std::string& directory, const std::string& entry, sockaddr_un& address) {
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) throw std::runtime_error(directory + ": " + std::strerror(errno));
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  const int n = std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "corvane-sim/%llx:%llx/%s",
                              static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                              entry.c_str());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<size_t>(n));
}

// The process that holds the claim, or 0 when it cannot be told.
pid_t Holder(const sockaddr_un& address, socklen_t length) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return 0;
  pid_t pid = 0;
  if (::connect(probe, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(probe, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0) pid = peer.pid;
  }
  ::close(probe);
  return pid;
}

}  // namespace

DeviceClaim::DeviceClaim(const std::string& directory, const std::string& entry) {
  sockaddr_un address{};
  const socklen_t length = ClaimAddress(directory, entry, address);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) throw std::runtime_error(entry + ": cannot claim the device: " + std::strerror(errno));
  // Listening lets a second simulator ask who holds the claim.
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(fd_, 4) == 0) return;
  const int error = errno;
  ::close(fd_);
  fd_ = -1;
  const std::string link = directory + "/" + entry;
  if (error != EADDRINUSE) throw std::runtime_error(link + ": cannot claim the device: " + std::strerror(error));
  const pid_t pid = Holder(address, length);
  throw std::runtime_error(link + ": served by another simulator" +
                           (pid > 0 ? " (PID " + std::to_string(pid) + ")" : std::string()) +
                           "; not taking over its link");
}

DeviceClaim::~DeviceClaim() {
  if (fd_ >= 0) ::close(fd_);
}

DeviceClaim::DeviceClaim(DeviceClaim&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DeviceClaim& DeviceClaim::operator=(DeviceClaim&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

}  // namespace corvane::sim
