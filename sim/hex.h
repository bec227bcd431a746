// Hex text for scenario values and traces.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::sim {

using Bytes = std::vector<uint8_t>;

// Parses hex digit pairs; spaces, ':' and '-' may separate bytes, and a
// leading "0x" is allowed. Empty optional on any other character or an odd
// digit count.
std::optional<Bytes> ParseHex(std::string_view text);

// "12 34 ab" (lower case, single spaces).
std::string FormatHex(const uint8_t* bytes, size_t count);
inline std::string FormatHex(const Bytes& bytes) { return FormatHex(bytes.data(), bytes.size()); }

}  // namespace corvane::sim
