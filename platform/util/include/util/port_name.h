// Reader ports as users write them (corvane --port, a PC/SC reader.conf.d
// DEVICENAME), turned into what the library opens: "SER1" to "SER9" are
// ports 101-109, "COM1" to "COM100" ports 1-100, "USB" port 0 (the USB link
// over every USB entry); a trailing ':' and a leading "\\.\" are accepted, in
// any case. A tty path (any name with a '/', such as /dev/ttyUSB0 or
// /dev/pts/3), a reader on the network (rfc2217://HOST:PORT, tcp://HOST:PORT,
// which have a '/' too) and one USB device "USB0" to "USB8" are opened
// through a device entry of the program's own on port 1 (COM1).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane::util {

struct PortChoice {
  int32_t number = 0;  // what CV_Init_Library opens
  std::string device;  // what CV_Set_PortDevice maps that number to; "" none
};

// The port number on which paths and single USB devices open.
inline constexpr int32_t kDevicePort = 1;

namespace port_name_detail {
// 1 to 3 decimal digits without a leading zero.
inline std::optional<int> Number(const std::string& digits) {
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) return std::nullopt;
  if (digits.size() > 1 && digits[0] == '0') return std::nullopt;
  return std::stoi(digits);
}
}  // namespace port_name_detail

inline std::optional<PortChoice> ParsePortName(const std::string& name) {
  using port_name_detail::Number;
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

}  // namespace corvane::util
