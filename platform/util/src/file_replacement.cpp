#include "util/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace corvane::util {
namespace {

// Links followed one after the other before the path counts as a loop, as
// the system counts them.
constexpr int kMaxLinks = 40;

std::atomic<unsigned> g_temporary_counter{0};

// errno, or EIO when a call failed without saying why.
int LastError() { return errno != 0 ? errno : EIO; }

// The folder a path names its last component in.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where the symbolic links at path lead, one after the other; the last may
// not exist yet (a new name, or a dangling link's target). 0, or ELOOP when
// the links never end.
int FinalTarget(const std::string& path, std::string& target) {
  std::string at = path;
  for (int link = 0; link <= kMaxLinks; ++link) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = at;
      return 0;
    }
    std::vector<char> text(static_cast<size_t>(st.st_size) + 2);
    const ssize_t n = ::readlink(at.c_str(), text.data(), text.size());
    if (n < 0) return LastError();
    // A link that changed while read is read again.
    if (static_cast<size_t>(n) >= text.size()) continue;
    const std::string next(text.data(), static_cast<size_t>(n));
    at = !next.empty() && next[0] == '/' ? next : FolderOf(at) + "/" + next;
  }
  return ELOOP;
}

}  // namespace

FileReplacement::~FileReplacement() { Abandon(); }

int FileReplacement::Open(const std::string& path, bool private_file) {
  Abandon();
  private_ = private_file;
  if (path.empty()) return ENOENT;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return OpenReplacing(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return LastError();
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // A regular file took its place since it was looked at: it is replaced
    // whole like any other.
    ::close(fd);
    return OpenReplacing(path);
  }
  fd_ = fd;
  direct_ = true;
  target_ = path;
  return 0;
}

int FileReplacement::OpenReplacing(const std::string& path) {
  std::string target;
  if (const int error = FinalTarget(path, target); error != 0) return error;
  // Hidden beside the target, so that a listing of the folder while the
  // bytes are still coming does not show it.
  const std::string stem = FolderOf(target) + "/." + NameOf(target) + ".partial-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem + std::to_string(g_temporary_counter++);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, private_ ? 0600 : 0666);
    if (fd >= 0) {
      fd_ = fd;
      direct_ = false;
      target_ = std::move(target);
      temporary_ = std::move(name);
      return 0;
    }
    if (errno != EEXIST) return LastError();
  }
  return EEXIST;
}

int FileReplacement::Write(const void* bytes, size_t count) {
  if (fd_ < 0) return EBADF;
  const auto* at = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(fd_, at, count);
    if (n > 0) {
      at += n;
      count -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n == 0 ? EIO : LastError();
  }
  return 0;
}

int FileReplacement::Commit() {
  if (fd_ < 0) return EBADF;
  int error = 0;
  const auto failed = [&error] {
    if (error == 0) error = LastError();
    return false;
  };
  const int fd = fd_;
  fd_ = -1;
  errno = 0;
  if (direct_) {
    direct_ = false;
    if (::close(fd) != 0 && errno != EINTR) return LastError();
    return 0;
  }
  bool written = true;
  struct stat old {};
  if (::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // Owner and group where the process may set them (an ordinary user
    // keeps their own, and the group when a member of it); the mode after
    // them, as a change of owner clears the set-user bits.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    written = ::fchmod(fd, private_ ? 0600 : old.st_mode & 07777) == 0 || failed();
  } else if (private_) {
    // Whatever the umask, a private file is readable by its owner.
    written = ::fchmod(fd, 0600) == 0 || failed();
  }
  // On disk before it takes the target's name, so a crash leaves the old file.
  written = written && (::fsync(fd) == 0 || failed());
  written = (::close(fd) == 0 || errno == EINTR || failed()) && written;
  if (written && std::rename(temporary_.c_str(), target_.c_str()) != 0) written = failed();
  if (!written) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
    return error;
  }
  temporary_.clear();
  // The new name on disk too; a folder that cannot be synced changes nothing.
  const int folder = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    (void)::fsync(folder);
    ::close(folder);
  }
  return 0;
}

void FileReplacement::Abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  direct_ = false;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

int ReplaceFile(const std::string& path, std::string_view bytes, bool private_file) {
  FileReplacement file;
  if (const int error = file.Open(path, private_file); error != 0) return error;
  if (const int error = file.Write(bytes); error != 0) return error;
  return file.Commit();
}

}  // namespace corvane::util
