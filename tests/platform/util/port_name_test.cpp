// Reader ports as corvane --port and the PC/SC driver's DEVICENAME read them.
#include "util/port_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(PortNameTest, NamesAndNumbers) {
  struct Case {
    const char* name;
    std::optional<int32_t> number;  // nullopt: not a port
    std::string device = "";        // what port 1 is mapped to
  };
  const Case cases[] = {
      {"SER1", 101},
      {"ser9:", 109},
      {"SER1:", 101},
      {"COM1", 1},
      {"com9:", 9},
      {"COM10", 10},
      {"\\\\.\\COM10:", 10},
      {"COM100", 100},
      {"USB", 0},
      {"usb:", 0},
      // A tty path and one USB device open through a device entry on COM1.
      {"/dev/ttyUSB0", 1, "/dev/ttyUSB0"},
      {"/dev/pts/3", 1, "/dev/pts/3"},
      {"./reader", 1, "./reader"},
      {"USB0", 1, "USB0"},
      {"usb8:", 1, "USB8"},
      {"USB9", std::nullopt},
      {"USB01", std::nullopt},
      {"SER0", std::nullopt},
      {"SER10", std::nullopt},
      {"COM0", std::nullopt},
      {"COM101", std::nullopt},
      {"COM01", std::nullopt},
      {"COM", std::nullopt},
      {"", std::nullopt},
      {"TTY1", std::nullopt},
      {"SER1x", std::nullopt},
      {"COM-1", std::nullopt},
      {"ttyUSB0", std::nullopt},
      // As a reader.conf.d file writes DEVICENAME.
      {"dev/SER1", 1, "dev/SER1"},
      {"\\\\.\\COM100:", 100},
      {"usb3", 1, "USB3"},
      {"SER01", std::nullopt},
      {"reader", std::nullopt},
      {"rfc2217://gate3:4000", 1, "rfc2217://gate3:4000"},
  };
  for (const Case& c : cases) {
    const auto port = corvane::util::ParsePortName(c.name);
    ASSERT_EQ(port.has_value(), c.number.has_value()) << c.name;
    if (!port) continue;
    EXPECT_EQ(port->number, *c.number) << c.name;
    EXPECT_EQ(port->device, c.device) << c.name;
  }
}

}  // namespace
