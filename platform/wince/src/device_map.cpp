// Device names of the serial interface ("COM9:", "\\.\COM10:", "SER1:") and
// the device directory that maps them to ttys, as Wine maps COM ports; in
// front of it, the entries a program makes for itself.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "wince/device_map.h"
#include "wince/wince_backend.h"

namespace corvane::wince {

namespace {
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr size_t kMaxNameLength = 32;
constexpr size_t kMaxTargetLength = 4095;
// A file that names a network address holds one short line.
constexpr std::streamsize kMaxAddressFile = 4096;

struct ProgramEntries {
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> entries;  // name, target
};

// Never destroyed: a library torn down at exit may still open a port.
ProgramEntries& Entries() {
  static auto* entries = new ProgramEntries;
  return *entries;
}

std::string ProgramEntry(const std::string& name) {
  ProgramEntries& e = Entries();
  std::lock_guard lock(e.mutex);
  for (const auto& [entry, target] : e.entries) {
    if (entry == name) return target;
  }
  return {};
}

// The number after the letters of an entry name, and the letters' count.
unsigned long EntryNumber(const std::string& entry, size_t* letters) {
  size_t k = 0;
  while (k < entry.size() && entry[k] >= 'A' && entry[k] <= 'Z') ++k;
  *letters = k;
  return std::strtoul(entry.c_str() + k, nullptr, 10);
}

// Looks the entry up in the folder, with the COM fallback.
void LookUpInFolder(const std::string& entry_name, DeviceLookup* lookup) {
  std::string dir = lookup->folder.path;
  if (!dir.ends_with('/')) dir.push_back('/');
  lookup->entry = dir + entry_name;
  struct stat info {};
  // lstat: an entry that exists is the user's mapping even when its link is
  // broken; opening it then fails instead of silently using a fallback.
  if (::lstat(lookup->entry.c_str(), &info) == 0) {
    lookup->path = lookup->entry;
    lookup->address = EntryAddress(lookup->entry);
    return;
  }
  lookup->entry_error = errno;
  struct stat folder {};
  lookup->folder_missing = ::stat(lookup->folder.path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode);
  size_t letters = 0;
  unsigned long number = EntryNumber(entry_name, &letters);
  if (entry_name.starts_with("COM") && letters == 3 && number >= 1) {
    lookup->fallback = true;
    lookup->path = "/dev/ttyS" + std::to_string(number - 1);
  }
}

}  // namespace

DeviceFolder CurrentDeviceFolder() {
  const char* dir = std::getenv("CORVANE_DEVICES");
  if (dir != nullptr && *dir != '\0') return DeviceFolder{dir, FolderSource::kEnvironment};
  return DeviceFolder{"/etc/corvane/devices", FolderSource::kDefault};
}

std::string DeviceDirectory() { return CurrentDeviceFolder().path; }

std::string DeviceEntryName(std::wstring_view view) {
  if (view.starts_with(kDevicePrefix)) view.remove_prefix(kDevicePrefix.size());
  if (view.ends_with(L':')) view.remove_suffix(1);
  if (view.empty() || view.size() > kMaxNameLength) return {};

  // Letters then a number, nothing else: the entry name can never leave the
  // device directory.
  std::string entry;
  size_t letters = 0;
  while (letters < view.size() &&
         ((view[letters] >= L'A' && view[letters] <= L'Z') || (view[letters] >= L'a' && view[letters] <= L'z'))) {
    wchar_t c = view[letters];
    entry.push_back(static_cast<char>(c >= L'a' ? c - L'a' + L'A' : c));  // device names ignore case
    ++letters;
  }
  if (letters == 0 || letters == view.size()) return {};
  unsigned long number = 0;
  for (size_t i = letters; i < view.size(); ++i) {
    if (view[i] < L'0' || view[i] > L'9') return {};
    entry.push_back(static_cast<char>(view[i]));
    number = number * 10 + static_cast<unsigned long>(view[i] - L'0');
    if (number > 1000000) return {};
  }
  return entry;
}

bool SetDeviceEntry(const std::string& entry_name, const std::string& target) {
  const std::wstring wide(entry_name.begin(), entry_name.end());
  if (DeviceEntryName(wide) != entry_name) return false;
  if (target.size() > kMaxTargetLength || target.find('\0') != std::string::npos) return false;
  if (!target.empty() && target.find('/') == std::string::npos &&
      DeviceEntryName(std::wstring(target.begin(), target.end())).empty())
    return false;
  ProgramEntries& e = Entries();
  std::lock_guard lock(e.mutex);
  std::erase_if(e.entries, [&](const auto& entry) { return entry.first == entry_name; });
  if (!target.empty()) {
    // A target named in lower case is the same folder entry.
    const std::string stored =
        target.find('/') == std::string::npos ? DeviceEntryName(std::wstring(target.begin(), target.end())) : target;
    e.entries.emplace_back(entry_name, stored);
  }
  return true;
}

DeviceLookup LookUpDevice(std::wstring_view name) {
  DeviceLookup lookup;
  lookup.name = DeviceEntryName(name);
  if (lookup.name.empty()) return lookup;
  lookup.folder = CurrentDeviceFolder();
  lookup.target = ProgramEntry(lookup.name);
  if (lookup.target.empty()) {
    LookUpInFolder(lookup.name, &lookup);
  } else if (lookup.target.find('/') != std::string::npos) {
    lookup.path = lookup.target;
    if (IsNetworkAddressText(lookup.target)) lookup.address = lookup.target;
  } else {
    // Another entry of the folder; the program's entries are not followed
    // again, so that two of them cannot name each other for ever.
    LookUpInFolder(lookup.target, &lookup);
  }
  return lookup;
}

bool IsNetworkAddressText(std::string_view text) {
  const size_t at = text.find("://");
  if (at == std::string_view::npos || at == 0 || std::isalpha(static_cast<unsigned char>(text[0])) == 0) return false;
  for (size_t k = 0; k < at; ++k) {
    const char c = text[k];
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string EntryAddress(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxAddressFile) return {};
  std::ifstream in(path, std::ios::binary);
  std::string text(static_cast<size_t>(kMaxAddressFile), '\0');
  in.read(text.data(), kMaxAddressFile);
  text.resize(static_cast<size_t>(in.gcount()));
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  text.erase(0, first);
  // One line: an address has no blanks inside.
  for (char c : text) {
    if (blank(c) || c == '\0') return {};
  }
  return IsNetworkAddressText(text) ? text : std::string();
}

std::string ResolveDevicePath(const std::wstring& name) { return LookUpDevice(name).path; }

}  // namespace corvane::wince
