// What DEVICENAME in a reader.conf.d file names, turned into what the
// library opens, as corvane --port reads a port name: "SER1" to "SER9" are
// ports 101-109, "COM1" to "COM100" ports 1-100, "USB" port 0 (the USB link
// over every USB entry); a trailing ':' and a leading "\\.\" are accepted,
// in any case. A tty path (any name with a '/') and one USB device "USB0" to
// "USB8" open through a device entry of the driver's own on port 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane::pcsc {

struct PortChoice {
  int32_t number = 0;  // what CV_Init_Library opens
  std::string device;  // what CV_Set_PortDevice maps that number to; "" none
};

std::optional<PortChoice> ParseDeviceName(const std::string& name);

// The forms ParseDeviceName takes, for messages.
inline constexpr const char* kDeviceNameForms = "SER1-SER9, COM1-COM100, USB, USB0-USB8 or a tty path";

}  // namespace corvane::pcsc
