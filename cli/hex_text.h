// Numbers and bytes in hexadecimal capitals, as every subcommand prints
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace corvane::cli {

std::string Hex2(unsigned value);                   // the low byte: "0A"
std::string Hex4(unsigned value);                   // the low 16 bits: "0A1B"
std::string HexNumber(uint32_t value, int digits);  // "0x001400" for (0x1400, 6)

// "0A 1B 2C"; with separator "" "0A1B2C".
std::string HexBytes(const uint8_t* bytes, size_t count, const char* separator = " ");
std::string HexBytes(std::span<const uint8_t> bytes, const char* separator = " ");

}  // namespace corvane::cli
