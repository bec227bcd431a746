// Small helpers shared by the scan tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "scan/scanned_card.h"
#include "scan/text.h"

namespace corvane::test {

// A zeroed card record of its own, so tests never share the process-wide one.
inline std::unique_ptr<corvane::scan::ScannedCard> FreshCard() {
  return std::make_unique<corvane::scan::ScannedCard>();
}

inline void SetReply(corvane::scan::ScannedCard& card, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size() && i < sizeof card.discoverReply; ++i) card.discoverReply[i] = bytes[i];
}

// clang-format off
inline std::string Report(const corvane::scan::ScannedCard& card) { return corvane::scan::ToUtf8(corvane::scan::TextOf(card.reportText)); }
inline std::string Serial(const corvane::scan::ScannedCard& card) { return corvane::scan::ToUtf8(corvane::scan::TextOf(card.serialText)); }
// clang-format on

// The dump lines of one block: "\r\n    " then up to 16 bytes as hex digits.
inline std::string DumpLines(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out += "\r\n    ";
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0xF];
  }
  return out;
}

inline std::vector<uint8_t> Sequence(size_t count, uint8_t first = 0) {
  std::vector<uint8_t> out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

}  // namespace corvane::test
