// Texts that say why a device did not open: where its name led (the device
// folder, the entry, the link's target) and what stood in the way, from the
// open's error number and a look at the files, the groups and /proc.
#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "wince/device_map.h"

namespace corvane::wince {

namespace {

// Names of a folder listed in a message at most; more are counted.
constexpr size_t kListedEntries = 8;
// The USB link takes at most this many devices.
constexpr int kMaxUsbDevices = 9;

std::string ErrorText(int error) { return std::strerror(error); }

std::string ReadLink(const std::string& path) {
  char target[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
  if (n < 0) return {};
  return std::string(target, static_cast<size_t>(n));
}

bool IsLink(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A link's target taken as a path: relative targets count from the link's
// folder.
std::string LinkTargetPath(const std::string& link, const std::string& target) {
  if (target.starts_with('/')) return target;
  size_t slash = link.rfind('/');
  return slash == std::string::npos ? target : link.substr(0, slash + 1) + target;
}

// The kernel's device class of a character device ("tty", "mem", ...), from
// /sys/dev/char/MAJOR:MINOR/subsystem; "" when the kernel does not tell
// (pseudo-terminals have no entry there).
std::string CharacterClass(const struct stat& info) {
  const std::string entry =
      "/sys/dev/char/" + std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev)) + "/subsystem";
  const std::string target = ReadLink(entry);
  const size_t slash = target.rfind('/');
  return slash == std::string::npos ? target : target.substr(slash + 1);
}

std::string Kind(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return "a regular file";
  if (S_ISDIR(info.st_mode)) return "a folder";
  if (S_ISFIFO(info.st_mode)) return "a pipe";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  if (S_ISBLK(info.st_mode)) return "a block device";
  const std::string number = std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
  const std::string kind = CharacterClass(info);
  if (!kind.empty() && kind != "tty") return "a character device of the class " + kind + ", " + number;
  return "a character device, " + number + ", that takes no line settings";
}

std::string ProcessName(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// The holder of the flock() lock that an exclusive open takes, from
// /proc/locks; -1 when none shows.
long LockHolder(const std::string& path) {
  struct stat device {};
  if (::stat(path.c_str(), &device) != 0) return -1;
  std::ifstream locks("/proc/locks");
  std::string line;
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device.st_dev), minor(device.st_dev),
                static_cast<unsigned long long>(device.st_ino));
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 4242 00:1a:5 0 EOF"; waiters show "->".
    if (line.find("->") != std::string::npos || line.find("FLOCK") == std::string::npos) continue;
    char kind[16], mode[16], access[16], id[64];
    long pid = 0;
    if (std::sscanf(line.c_str(), "%*[^:]: %15s %15s %15s %ld %63s", kind, mode, access, &pid, id) == 5 &&
        std::strcmp(id, wanted) == 0 && pid > 0)
      return pid;
  }
  return -1;
}

// Another process that has the device open, from /proc/*/fd; -1 when none
// shows (the processes of other users stay hidden from an ordinary user).
long OpenIn(const std::string& path) {
  char real[PATH_MAX];
  if (::realpath(path.c_str(), real) == nullptr) return -1;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return -1;
  long found = -1;
  const long self = static_cast<long>(::getpid());
  while (dirent* process = ::readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(process->d_name, &end, 10);
    if (*end != '\0' || pid <= 0 || pid == self) continue;
    const std::string fds = "/proc/" + std::string(process->d_name) + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (dir == nullptr) continue;
    while (dirent* fd = ::readdir(dir)) {
      if (fd->d_name[0] == '.') continue;
      if (ReadLink(fds + "/" + fd->d_name) == real) {
        found = pid;
        break;
      }
    }
    ::closedir(dir);
    if (found > 0) break;
  }
  ::closedir(proc);
  return found;
}

std::string Process(long pid) {
  std::string name = ProcessName(pid);
  return "PID " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

std::string Busy(const std::string& path) {
  long pid = LockHolder(path);
  if (pid == static_cast<long>(::getpid())) return "busy: this program has it open already";
  if (pid > 0) return "busy: held by " + Process(pid);
  pid = OpenIn(path);
  if (pid > 0) return "busy: open in " + Process(pid);
  return "busy: held by another program (/proc does not tell which)";
}

bool InGroup(gid_t group) {
  if (::getegid() == group) return true;
  int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  count = ::getgroups(count, groups.data());
  return count > 0 && std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

std::string GroupName(gid_t group) {
  std::vector<char> buffer(4096);
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->gr_name;
  return std::to_string(group);
}

std::string UserName(uid_t user) {
  std::vector<char> buffer(4096);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(user);
}

// What would let the user in: the group that may read and write the device,
// else who owns it and how.
std::string PermissionHint(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  const mode_t group_rw = S_IRGRP | S_IWGRP;
  if ((info.st_mode & group_rw) == group_rw && !InGroup(info.st_gid)) {
    return " (add the user to the group " + GroupName(info.st_gid) + ")";
  }
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  return " (owned by " + UserName(info.st_uid) + ":" + GroupName(info.st_gid) + ", mode " + mode + ")";
}

// Why path did not open with this error number.
std::string Cause(const std::string& path, int error) {
  struct stat info {};
  switch (error) {
    case ENOENT:
      if (IsLink(path) && ::stat(path.c_str(), &info) != 0) {
        return "dangling link (" + LinkTargetPath(path, ReadLink(path)) + " does not exist)";
      }
      return ErrorText(error);
    case ENOTTY:
    case EISDIR:
      if (::stat(path.c_str(), &info) == 0) return "not a terminal (" + Kind(info) + ")";
      return "not a terminal";
    case EACCES:
    case EPERM: return ErrorText(error) + PermissionHint(path);
    case EBUSY:
    case EWOULDBLOCK: return Busy(path);
    case ENXIO:
    case ENODEV: return ErrorText(error) + " (no device answers there: a USB adapter unplugged, or no such port)";
    default: return ErrorText(error);
  }
}

// "it has SER1, USB0" or "it is empty", for a folder without the entry.
std::string FolderContents(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return {};
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  if (names.empty()) return "it is empty";
  std::sort(names.begin(), names.end());
  std::string text = "it has ";
  for (size_t k = 0; k < names.size() && k < kListedEntries; ++k) text += (k > 0 ? ", " : "") + names[k];
  if (names.size() > kListedEntries) text += " and " + std::to_string(names.size() - kListedEntries) + " more";
  return text;
}

// The part of a message about an entry that could not be looked at.
std::string MissingEntry(const DeviceLookup& lookup, const std::string& entry_name) {
  const std::string& folder = lookup.folder.path;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT) return "no device folder " + FolderText(lookup.folder);
    return "cannot look into the device folder " + FolderText(lookup.folder) + ": " + ErrorText(errno);
  }
  if (!S_ISDIR(info.st_mode)) return "the device folder " + FolderText(lookup.folder) + " is not a folder";
  if (lookup.entry_error != ENOENT) {
    return "cannot look into the device folder " + FolderText(lookup.folder) + ": " + ErrorText(lookup.entry_error);
  }
  std::string text = "no entry " + entry_name + " in " + FolderText(lookup.folder);
  std::string contents = FolderContents(folder);
  if (!contents.empty()) text.insert(text.size() - 1, "; " + contents);
  return text;
}

// What can be seen of path without opening it; a lock of this program's
// own is left out when ignore_own (the USB open keeps the devices it opened
// before one failed).
std::string Examine(const std::string& path, bool ignore_own) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) return ErrorText(errno);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Cause(path, errno);
  // A file naming a reader on the network is opened by connecting to it.
  if (S_ISREG(info.st_mode) && !EntryAddress(path).empty()) return {};
  if (!S_ISCHR(info.st_mode)) return "not a terminal (" + Kind(info) + ")";
  // A device of another class than the terminals' (/dev/null is "mem")
  // would not take the line settings; whether one that the kernel does not
  // class is a terminal only an open would tell.
  const std::string kind = CharacterClass(info);
  if (!kind.empty() && kind != "tty") return "not a terminal (" + Kind(info) + ")";
  if (::access(path.c_str(), R_OK | W_OK) != 0) return Cause(path, errno);
  // Only a lock says that the device is taken: a simulator or a bridge's
  // driver may keep its tty open all the time.
  const long pid = LockHolder(path);
  if (pid <= 0) return {};
  if (pid != static_cast<long>(::getpid())) return "busy: held by " + Process(pid);
  return ignore_own ? std::string() : "busy: this program has it open";
}

std::string Head(const DeviceLookup& lookup) { return lookup.target.empty() ? lookup.name : lookup.target; }

}  // namespace

std::string FolderText(const DeviceFolder& folder) {
  return folder.path + (folder.source == FolderSource::kEnvironment ? " (from CORVANE_DEVICES)"
                                                                    : " (the default; CORVANE_DEVICES is not set)");
}

std::string LinkChain(const std::string& path) {
  if (!IsLink(path)) return {};
  const std::string first = LinkTargetPath(path, ReadLink(path));
  std::string text = " → " + first;
  char real[PATH_MAX];
  if (IsLink(first) && ::realpath(path.c_str(), real) != nullptr && first != real) text += std::string(" → ") + real;
  return text;
}

std::string PathChain(const std::string& path) { return path + LinkChain(path); }

std::string ExamineDevice(const std::string& path) { return Examine(path, false); }

std::string DescribeOpenFailure(const DeviceLookup& lookup, int error) {
  if (lookup.name.empty()) return "not a device name";
  const std::string head = Head(lookup);
  if (!lookup.target.empty() && lookup.target.find('/') != std::string::npos) {
    return head + LinkChain(lookup.path) + ": " + Cause(lookup.path, error);
  }
  const std::string entry_name = lookup.target.empty() ? lookup.name : lookup.target;
  if (lookup.entry_error != 0) {
    std::string text = head + ": " + MissingEntry(lookup, entry_name);
    if (lookup.fallback) text += "; fell back to " + lookup.path + ": " + Cause(lookup.path, error);
    return text;
  }
  return head + ": " + PathChain(lookup.entry) + ": " + Cause(lookup.entry, error);
}

std::string DescribeDevice(const DeviceLookup& lookup) {
  const std::string head = Head(lookup);
  if (lookup.name.empty()) return "not a device name";
  if (lookup.fallback) return head + ": no entry in " + FolderText(lookup.folder) + "; " + lookup.path;
  if (!lookup.target.empty() && lookup.target.find('/') != std::string::npos) return head + LinkChain(lookup.path);
  return head + ": " + PathChain(lookup.entry);
}

std::string DescribeAddress(const DeviceLookup& lookup) {
  if (!lookup.target.empty()) return lookup.address;
  return lookup.name + ": " + PathChain(lookup.entry) + " → " + lookup.address;
}

std::string DescribeUsbFailure() {
  DeviceLookup lookup;
  lookup.folder = CurrentDeviceFolder();
  std::string dir = lookup.folder.path;
  if (!dir.ends_with('/')) dir.push_back('/');
  int count = 0;
  struct stat info {};
  while (count <= kMaxUsbDevices && ::lstat((dir + "USB" + std::to_string(count)).c_str(), &info) == 0) ++count;
  if (count == 0) {
    lookup.entry_error = errno;
    return "USB: " + MissingEntry(lookup, "USB0");
  }
  if (count > kMaxUsbDevices) {
    return "USB: more than " + std::to_string(kMaxUsbDevices) + " devices USB0, USB1, ... in " +
           FolderText(lookup.folder) + "; the USB link takes at most " + std::to_string(kMaxUsbDevices);
  }
  for (int k = 0; k < count; ++k) {
    const std::string entry = dir + "USB" + std::to_string(k);
    const std::string problem = Examine(entry, true);
    if (!problem.empty()) return "USB" + std::to_string(k) + ": " + PathChain(entry) + ": " + problem;
  }
  return "USB: the devices USB0" + (count > 1 ? " to USB" + std::to_string(count - 1) : std::string()) + " in " +
         FolderText(lookup.folder) + " did not all open and set up";
}

}  // namespace corvane::wince
