// Numbers on the command line, one set of rules for every subcommand:
// - a whole number is decimal digits ("16"; leading zeros stay decimal,
//   never octal) or hexadecimal digits after "0x" ("0x10");
// - a number in a range ("2-5") and a signed number ("-42") are decimal;
// - seconds are decimal digits with at most one point ("2", "0.25", ".5"):
//   no sign, exponent or hexadecimal, and never "nan" or "inf".
// Anything else is refused with a message naming the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class Validator;
}

namespace corvane::cli {

// A 32-bit unsigned number: "4096", "0x1000", "0X1000". None for anything else.
std::optional<uint32_t> ParseNumber32(const std::string& text);

// Decimal digits only, at most max.
std::optional<uint32_t> ParseDecimal(const std::string& text, uint32_t max = UINT32_MAX);

// Decimal digits with an optional leading '-', from min to max.
std::optional<int64_t> ParseSignedDecimal(const std::string& text, int64_t min, int64_t max);

// Seconds as above; any size (the caller checks its range).
std::optional<double> ParseSeconds(const std::string& text);

// For CLI11's check(): "" when good, else what is wrong.
std::string NumberCheck(const std::string& text);

// CLI11 validators for options that CLI11 converts to a number: they judge
// the text before CLI11's own conversion, which would take "nan", "inf",
// "1e3" and octal. A whole number from min to max; its text is rewritten
// in decimal for the conversion (use with ->transform()).
CLI::Validator WholeNumber(uint32_t min, uint32_t max);
// Seconds from 0 to max (use with ->check()).
CLI::Validator SecondsUpTo(double max);

}  // namespace corvane::cli
