// Fresh folders for tests, benchmarks and the simulator's own device
// directory: made under $TMPDIR (else /tmp) with a name of the given prefix,
// so that a machine or a user who keeps temporary files elsewhere is obeyed.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace corvane::util {

// $TMPDIR when it is set and not empty, else /tmp.
inline std::filesystem::path TempRoot() {
  const char* tmp = std::getenv("TMPDIR");
  return std::filesystem::path(tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
}

// Makes PREFIX.XXXXXX under TempRoot() (mode 0700). Returns its path, or an
// empty path with error set to why it could not be made.
inline std::filesystem::path MakeTempDir(const std::string& prefix, std::error_code& error) {
  std::string pattern = (TempRoot() / (prefix + ".XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    error.assign(errno, std::generic_category());
    return {};
  }
  error.clear();
  return pattern;
}

// A fresh folder that is removed with everything in it when this goes.
// Check ok() (or error()) before use.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "corvane-test") : path_(MakeTempDir(prefix, error_)) {}
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::error_code& error() const { return error_; }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::error_code error_;
  std::filesystem::path path_;
};

}  // namespace corvane::util
