#include "drivers/pcsc/device_name.h"

#include <algorithm>
#include <cctype>

namespace corvane::pcsc {
namespace {

// Paths and single USB devices open on this port, through a device entry.
constexpr int32_t kDevicePort = 1;

std::optional<int> Number(const std::string& digits) {
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  return std::stoi(digits);
}

}  // namespace

std::optional<PortChoice> ParseDeviceName(const std::string& name) {
  // A path is the user's to name; opening it tells whether it is a tty.
  if (name.find('/') != std::string::npos) return PortChoice{kDevicePort, name};
  std::string text = name;
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  if (text.rfind("\\\\.\\", 0) == 0) text.erase(0, 4);
  if (!text.empty() && text.back() == ':') text.pop_back();
  if (text == "USB") return PortChoice{0, {}};
  if (text.rfind("USB", 0) == 0) {
    const auto n = Number(text.substr(3));
    if (n && *n <= 8) return PortChoice{kDevicePort, "USB" + std::to_string(*n)};
    return std::nullopt;
  }
  if (text.rfind("SER", 0) == 0) {
    const auto n = Number(text.substr(3));
    if (n && *n >= 1 && *n <= 9) return PortChoice{100 + *n, {}};
    return std::nullopt;
  }
  if (text.rfind("COM", 0) == 0) {
    const auto n = Number(text.substr(3));
    if (n && *n >= 1 && *n <= 100) return PortChoice{*n, {}};
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace corvane::pcsc
