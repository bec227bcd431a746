// Device names of the serial interface ("COM9:", "\\.\COM10:", "SER1:") and
// the device directory that maps them to ttys, as Wine maps COM ports.
#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "wince/backend.h"

namespace wince {

namespace {
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr size_t kMaxNameLength = 32;
}  // namespace

std::string DeviceDirectory() {
  const char* dir = std::getenv("CORVANE_DEVICES");
  return dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/etc/corvane/devices");
}

std::string ResolveDevicePath(const std::wstring& name) {
  std::wstring_view view = name;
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

  std::string dir = DeviceDirectory();
  if (!dir.ends_with('/')) dir.push_back('/');
  std::string path = dir + entry;
  struct stat info {};
  // lstat: an entry that exists is the user's mapping even when its link is
  // broken; opening it then fails instead of silently using a fallback.
  if (::lstat(path.c_str(), &info) == 0) return path;
  if (entry.starts_with("COM") && letters == 3 && number >= 1) return "/dev/ttyS" + std::to_string(number - 1);
  return {};
}

}  // namespace wince
