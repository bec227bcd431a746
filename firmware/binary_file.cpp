#include "firmware/binary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "firmware/image_file.h"
#include "wce_corvane.h"

namespace corvane::firmware {
namespace {

// Links followed one after the other before the path counts as a loop, as
// the system counts them.
constexpr int kMaxLinks = 40;

std::atomic<unsigned> g_temporary_counter{0};

// The 8 header bytes and the CRC they carry.
struct Header {
  uint8_t bytes[8];
  uint16_t crc;
};

Header MakeHeader(const uint8_t* part, uint32_t length, uint32_t value) {
  const auto crc_length = static_cast<uint16_t>(length - kConvertCrcWindow);
  const uint16_t sum = ToolCrc16(part, crc_length);
  return Header{{static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                 static_cast<uint8_t>(value), static_cast<uint8_t>(crc_length >> 8), static_cast<uint8_t>(crc_length),
                 static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)},
                sum};
}

// Writes every byte, going on after short writes and signals.
bool WriteAll(int fd, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    return false;
  }
  return true;
}

bool WriteFile(int fd, const Header& header, const uint8_t* part, uint32_t length) {
  return WriteAll(fd, header.bytes, sizeof header.bytes) && WriteAll(fd, part, length);
}

// Notes the first failure's errno; later clean-up calls may change errno.
bool Failed(int& error) {
  if (error == 0) error = errno != 0 ? errno : EIO;
  return false;
}

// The folder a path names its last component in.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Where the symbolic links at path lead, one after the other; the last may
// not exist yet (a new name, or a dangling link's target). False with
// ELOOP when the links never end.
bool FinalTarget(const std::string& path, std::string& target) {
  std::string at = path;
  for (int link = 0; link <= kMaxLinks; ++link) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = at;
      return true;
    }
    std::vector<char> text(static_cast<size_t>(st.st_size) + 2);
    const ssize_t n = ::readlink(at.c_str(), text.data(), text.size());
    if (n < 0) return false;
    // A link that changed while read is read again.
    if (static_cast<size_t>(n) >= text.size()) continue;
    const std::string next(text.data(), static_cast<size_t>(n));
    at = !next.empty() && next[0] == '/' ? next : FolderOf(at) + "/" + next;
  }
  errno = ELOOP;
  return false;
}

// A new file in folder, never one that exists; -1 when none can be made.
int CreateTemporary(const std::string& target, std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = target + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(g_temporary_counter++);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// A pipe, a device, a terminal: the bytes go to it as it is.
int32_t WriteInPlace(const char* output, const Header& header, const uint8_t* part, uint32_t length, bool& regular) {
  const int fd = ::open(output, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return CV_E_FILE_CREATE;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // A regular file took its place since it was looked at: it is replaced
    // whole like any other.
    ::close(fd);
    regular = true;
    return 0;
  }
  int error = 0;
  errno = 0;
  bool written = WriteFile(fd, header, part, length) || Failed(error);
  written = (::close(fd) == 0 || errno == EINTR || Failed(error)) && written;
  if (!written) {
    errno = error;
    return CV_E_FILE_CREATE;
  }
  return 0;
}

// A regular file or a new name: all or nothing, beside the final target.
int32_t WriteReplacing(const char* output, const Header& header, const uint8_t* part, uint32_t length) {
  std::string target;
  if (!FinalTarget(output, target)) return CV_E_FILE_CREATE;
  struct stat old {};
  const bool replaces = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  std::string temporary;
  const int fd = CreateTemporary(target, temporary);
  if (fd < 0) return CV_E_FILE_CREATE;
  int error = 0;
  errno = 0;
  bool written = WriteFile(fd, header, part, length) || Failed(error);
  if (written && replaces) {
    // Owner and group where the process may set them (an ordinary user
    // keeps their own, and the group when a member of it); the mode after
    // them, as a change of owner clears the set-user bits.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    written = ::fchmod(fd, old.st_mode & 07777) == 0 || Failed(error);
  }
  // On disk before it takes the output's name, so a crash leaves the old file.
  written = written && (::fsync(fd) == 0 || Failed(error));
  written = (::close(fd) == 0 || errno == EINTR || Failed(error)) && written;
  if (written && std::rename(temporary.c_str(), target.c_str()) != 0) written = Failed(error);
  if (!written) {
    ::unlink(temporary.c_str());
    errno = error;
    return CV_E_FILE_CREATE;
  }
  // The new name on disk too; a folder that cannot be synced changes nothing.
  const int folder = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    (void)::fsync(folder);
    ::close(folder);
  }
  return 0;
}

}  // namespace

int32_t WriteBinaryFile(const char* output, const uint8_t* part, uint32_t length, uint32_t value, uint16_t& crc) {
  if (output == nullptr || length < kConvertCrcWindow) {
    errno = EINVAL;
    return CV_E_FILE_CREATE;
  }
  const Header header = MakeHeader(part, length, value);
  struct stat st {};
  bool regular = ::stat(output, &st) != 0 || S_ISREG(st.st_mode);
  if (!regular) {
    const int32_t result = WriteInPlace(output, header, part, length, regular);
    if (result != 0) return result;
  }
  if (regular) {
    const int32_t result = WriteReplacing(output, header, part, length);
    if (result != 0) return result;
  }
  crc = header.crc;
  return 0;
}

int32_t WriteBinaryTo(int fd, const uint8_t* part, uint32_t length, uint32_t value, uint16_t& crc) {
  if (fd < 0 || length < kConvertCrcWindow) {
    errno = fd < 0 ? EBADF : EINVAL;
    return CV_E_FILE_CREATE;
  }
  const Header header = MakeHeader(part, length, value);
  if (!WriteFile(fd, header, part, length)) return CV_E_FILE_CREATE;
  crc = header.crc;
  return 0;
}

}  // namespace corvane::firmware
