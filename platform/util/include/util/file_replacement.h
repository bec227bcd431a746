// One writer of a whole output file, shared by every program that writes
// one (firmware files, card dumps, key files). What stands at the path
// decides how it is written:
// - a regular file, or no file yet: symbolic links are followed to their
//   final target (the links stay; a dangling link gets its target made).
//   The bytes go into a temporary file beside that target, which is put on
//   disk and renamed over it, so a failure never leaves a half-written
//   output or clobbers the old one. A replaced file keeps its mode, and its
//   owner and group as far as the process may set them; a new file gets
//   0666 less the umask. A private file (keys) is always 0600. Other hard
//   links of an old file keep the old bytes.
// - anything else that opens for writing (a named pipe, /dev/null, a
//   terminal, /dev/stdout): written to directly, neither replaced nor
//   truncated.
// Every call returns 0 or the errno that tells why it failed (EISDIR for a
// folder); the caller words the message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::util {

class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // An output not committed is abandoned: its temporary file is removed
  // and what stood at the path is left as it was.
  ~FileReplacement();

  // Claims the output: the temporary file beside the final target, or the
  // device itself. A folder that cannot take the file fails here, before
  // any bytes are made.
  int Open(const std::string& path, bool private_file = false);

  // Takes the next bytes, written whole.
  int Write(const void* bytes, size_t count);
  int Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }

  // Puts the bytes in place: the temporary file on disk, given the old
  // file's mode, owner and group, renamed over the target, and the folder
  // on disk; a device is closed. Nothing is left to abandon afterwards.
  int Commit();

  // Closes the output and removes the temporary file; the old file stays.
  void Abandon();

  // True when the output is written to directly (a pipe, a device).
  bool direct() const { return direct_; }
  // The file that takes the bytes: the path with its links followed.
  const std::string& target() const { return target_; }

 private:
  int OpenReplacing(const std::string& path);

  std::string target_;
  std::string temporary_;
  int fd_ = -1;
  bool direct_ = false;
  bool private_ = false;
};

// Open, Write and Commit in one call.
int ReplaceFile(const std::string& path, std::string_view bytes, bool private_file = false);

}  // namespace corvane::util
