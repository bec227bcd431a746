// Reader ports as the user writes them, turned into what the library opens:
// "SER1" to "SER9" are ports 101-109, "COM1" to "COM100" ports 1-100, "USB"
// port 0 (the USB link over every USB entry); a trailing ':' and a leading
// "\\.\" are accepted, in any case. A tty path (any name with a '/', such as
// /dev/ttyUSB0 or /dev/pts/3), a reader on the network (rfc2217://HOST:PORT,
// tcp://HOST:PORT, which have a '/' too) and one USB device "USB0" to "USB8"
// are opened through a device entry of the program's own on port 1 (COM1).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::cli {

struct PortChoice {
  int32_t number = 0;  // what CV_Init_Library opens
  std::string device;  // what CV_Set_PortDevice maps that number to; "" none
};

// The port number on which paths and single USB devices open.
inline constexpr int32_t kDevicePort = 1;

std::optional<PortChoice> ParsePortName(const std::string& name);

}  // namespace corvane::cli
