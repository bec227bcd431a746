// Reader port names as the user writes them, turned into the library's
// port numbers: "SER1" to "SER9" are 101-109, "COM1" to "COM100" are 1-100,
// "USB" is 0. A trailing ':' and a leading "\\.\" are accepted, in any case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corvane_cli {

std::optional<int32_t> ParsePortName(const std::string& name);

}  // namespace corvane_cli
