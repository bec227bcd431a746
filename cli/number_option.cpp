#include "cli/number_option.h"

#include <CLI/CLI.hpp>
#include <cstdio>

namespace corvane::cli {
namespace {

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string SecondsText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

std::optional<uint32_t> ParseNumber32(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

std::optional<uint32_t> ParseDecimal(const std::string& text, uint32_t max) {
  if (!AllDigits(text)) return std::nullopt;
  const auto value = ParseNumber32(text);
  if (!value || *value > max) return std::nullopt;
  return value;
}

std::optional<int64_t> ParseSignedDecimal(const std::string& text, int64_t min, int64_t max) {
  const bool negative = !text.empty() && text[0] == '-';
  const std::string digits = negative ? text.substr(1) : text;
  if (!AllDigits(digits) || digits.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  if (negative) value = -value;
  if (value < min || value > max) return std::nullopt;
  return value;
}

std::optional<double> ParseSeconds(const std::string& text) {
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? std::string{} : text.substr(point + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (!whole.empty() && !AllDigits(whole)) return std::nullopt;
  if (!fraction.empty() && !AllDigits(fraction)) return std::nullopt;
  // Longer than any time a command takes: out of every range, without a
  // conversion that could overflow.
  if (whole.size() > 12) return 1e13;
  // Digits only, so the conversion cannot see a sign, an exponent or a name.
  return std::stod((whole.empty() ? "0" : whole) + "." + (fraction.empty() ? "0" : fraction));
}

std::string NumberCheck(const std::string& text) {
  return ParseNumber32(text) ? std::string{}
                             : "\"" + text + "\" is not a number of 0 to 4294967295 (decimal or 0x hex)";
}

CLI::Validator WholeNumber(uint32_t min, uint32_t max) {
  const std::string range = std::to_string(min) + " to " + std::to_string(max);
  return CLI::Validator(
      [min, max, range](std::string& text) -> std::string {
        const auto value = ParseNumber32(text);
        if (!value) return "\"" + text + "\" is not a whole number (decimal, or hexadecimal after 0x)";
        if (*value < min || *value > max) return text + " is not in " + range;
        text = std::to_string(*value);
        return {};
      },
      "");
}

CLI::Validator SecondsUpTo(double max) {
  const std::string range = "0 to " + SecondsText(max);
  return CLI::Validator(
      [max, range](std::string& text) -> std::string {
        const auto value = ParseSeconds(text);
        if (!value) return "\"" + text + "\" is not a number of seconds (decimal, e.g. 2 or 0.5)";
        if (*value > max) return text + " seconds is not in " + range;
        return {};
      },
      "");
}

}  // namespace corvane::cli
