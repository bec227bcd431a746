#include "firmware/hex_record.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvane::firmware {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHigh = kOnes * 0x80;

// The high bit of each of the eight characters that is not a hex digit.
// Each test adds to every character at once: below 0x80 no sum carries
// into the next character, and its high bit says on which side of a bound
// the character lies.
uint64_t NotHex(uint64_t word) {
  const uint64_t high = word & kHigh;  // 0x80 and above: no digit
  const uint64_t x = word & ~kHigh;
  const uint64_t digit = (x + kOnes * (0x80 - '0')) & ~(x + kOnes * (0x7F - '9'));
  const uint64_t lower = x | kOnes * 0x20;  // 'A'-'F' as 'a'-'f'
  const uint64_t letter = (lower + kOnes * (0x80 - 'a')) & ~(lower + kOnes * (0x7F - 'f'));
  return (high | ~(digit | letter)) & kHigh;
}

// Eight hex digits (NotHex(word) == 0) as four bytes in four 16-bit lanes,
// the first digit pair in the lowest lane. A digit's value is its low four
// bits, plus 9 for a letter (0x40 set).
uint64_t PairLanes(uint64_t word) {
  constexpr uint64_t kEven = 0x00FF00FF00FF00FFu;
  const uint64_t value = (word & kOnes * 0x0F) + ((word >> 6) & kOnes) * 9;
  return ((value & kEven) << 4) | ((value >> 8) & kEven);
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

}  // namespace

bool HexToken::HexFrom(size_t at) const {
  if (at >= text_.size()) return true;
  const char* text = text_.data() + at;
  size_t count = text_.size() - at;
  // Eight at a time: every record is checked, and a file has many.
  for (; count >= 8; text += 8, count -= 8) {
    uint64_t word;
    std::memcpy(&word, text, 8);
    if (NotHex(word) != 0) return false;
  }
  for (; count > 0; ++text, --count) {
    if (HexDigitValue(*text) < 0) return false;
  }
  return true;
}

bool HexToken::Bytes(size_t at, size_t count, uint8_t* out) const {
  if (at + 2 * count > text_.size()) return false;
  const char* digits = text_.data() + at;
  size_t i = 0;
  // Four bytes at a time: every data byte of a file passes here.
  if constexpr (kLittleEndian) {
    for (; i + 4 <= count; i += 4) {
      uint64_t word;
      std::memcpy(&word, digits + 2 * i, 8);
      if (NotHex(word) != 0) return false;
      uint64_t lanes = PairLanes(word);
      lanes = (lanes | lanes >> 8) & 0x0000FFFF0000FFFFu;
      const auto four = static_cast<uint32_t>(lanes | lanes >> 16);
      std::memcpy(out + i, &four, 4);
    }
  }
  int bad = 0;
  for (; i < count; ++i) {
    const int high = HexDigitValue(digits[2 * i]);
    const int low = HexDigitValue(digits[2 * i + 1]);
    bad |= high | low;
    out[i] = static_cast<uint8_t>(((high & 0x0F) << 4) | (low & 0x0F));
  }
  return bad >= 0;
}

RecordFault HexToken::Check(size_t prefix, size_t needed) const {
  if (full_length_ > kMaxRecordLength) return RecordFault::kTooLong;
  if (!HexFrom(prefix)) return RecordFault::kNotHex;
  if (full_length_ < needed) return RecordFault::kTooShort;
  return RecordFault::kNone;
}

uint32_t HexToken::ByteSum(size_t at, size_t end) const {
  uint32_t sum = 0;
  end = std::min(end, text_.size());
  size_t i = at;
  // Four pairs at a time where all eight characters are digits: a tool
  // that checks a file sums every record.
  if constexpr (kLittleEndian) {
    for (; i + 8 <= end; i += 8) {
      uint64_t word;
      std::memcpy(&word, text_.data() + i, 8);
      if (NotHex(word) != 0) break;
      sum += static_cast<uint32_t>((PairLanes(word) * 0x0001000100010001u) >> 48);
    }
  }
  for (; i + 2 <= end; i += 2) {
    const int high = HexDigitValue(text_[i]);
    const int low = HexDigitValue(text_[i + 1]);
    // A pair that is no byte counts 0.
    if ((high | low) >= 0) sum += static_cast<uint32_t>((high << 4) | low);
  }
  return sum;
}

}  // namespace corvane::firmware
