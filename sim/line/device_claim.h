// A simulator's claim on the entries it serves in a device directory, so
// that a second simulator started on the same directory leaves a live link
// alone instead of pointing it at a terminal of its own. The claim is an
// abstract Unix socket named after the directory (device and inode, so any
// spelling of its path meets the same name) and the entry: it needs no file
// in the directory and ends with the process, however that ends, so a link
// left by a simulator that was killed is taken over as before.
#pragma once

#include <string>

namespace corvane::sim {

class DeviceClaim {
 public:
  DeviceClaim() = default;
  // Claims directory/entry. Throws std::runtime_error naming the link and,
  // when the system tells, the process that serves it already.
  DeviceClaim(const std::string& directory, const std::string& entry);
  ~DeviceClaim();
  DeviceClaim(DeviceClaim&& other) noexcept;
  DeviceClaim& operator=(DeviceClaim&& other) noexcept;
  DeviceClaim(const DeviceClaim&) = delete;
  DeviceClaim& operator=(const DeviceClaim&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace corvane::sim
