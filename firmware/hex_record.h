// The shared base of the firmware file syntaxes: one token of the file (a
// record), its hexadecimal fields, and what a record asks the image reader
// to do. Intel HEX and S-records each have a reader of their own over it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::firmware {

// The loader's record buffer holds 51 characters; a longer record that it
// reads is refused instead of read past (at most 20 data bytes a record).
inline constexpr size_t kMaxRecordLength = 51;

enum class RecordSyntax { kNone, kIntelHex, kSRecord };

enum class RecordKind {
  kData,     // count bytes at address (before folding)
  kEnd,      // Intel type 01 or S9: reading stops with success
  kSegment,  // Intel type 02: a new segment base
  kSkipped,  // a token the reader does not read (S0, S5, S7, titles, other Intel types)
  kInvalid,  // a record the reader reads that cannot be read (see RecordFault)
};

enum class RecordFault { kNone, kTooLong, kTooShort, kNotHex };

// The record's own checksum, which the image reader never looks at; tools
// that check a file before it reaches a reader do (kNotApplicable also when
// the reader was told not to verify them).
enum class Checksum { kGood, kBad, kMissing, kNotApplicable };

struct Record {
  RecordKind kind = RecordKind::kSkipped;
  RecordSyntax syntax = RecordSyntax::kNone;
  char type = 0;              // Intel: the type's low digit; S-records: the digit after 'S'
  uint32_t address = 0;       // data records; Intel data records include the segment base
  uint8_t count = 0;          // data bytes
  size_t data_at = 0;         // character position of the first data digit
  uint32_t segment_base = 0;  // kSegment
  RecordFault fault = RecordFault::kNone;
  Checksum checksum = Checksum::kNotApplicable;
};

// Value of each character as a hexadecimal digit ("0"-"9", "A"-"F",
// "a"-"f"), -1 for every other: one look-up per character, as a firmware
// file has a few million of them.
inline constexpr std::array<int8_t, 256> kHexDigitValues = [] {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  for (size_t c = 0; c < 10; ++c) values['0' + c] = static_cast<int8_t>(c);
  // Real files use lower-case digits too; they are the same digits.
  for (size_t c = 0; c < 6; ++c) values['A' + c] = values['a' + c] = static_cast<int8_t>(10 + c);
  return values;
}();

// Value of a hexadecimal digit, or -1.
inline int HexDigitValue(char c) { return kHexDigitValues[static_cast<unsigned char>(c)]; }

// One white-space separated token of a firmware file. Only its first
// kMaxRecordLength + 1 characters are kept: that decides whether a record
// is too long, and no record that is read needs more.
class HexToken {
 public:
  HexToken(std::string_view kept, size_t full_length) : text_(kept), full_length_(full_length) {}

  std::string_view text() const { return text_; }
  size_t length() const { return full_length_; }
  char At(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }

  // The number written with `digits` hex digits from position `at`; none
  // when the token ends first or a character is not a hex digit.
  std::optional<uint32_t> Number(size_t at, size_t digits) const;
  std::optional<uint8_t> Byte(size_t at) const;
  // The count bytes written from position `at` into out; false (out partly
  // written) when the token ends first or a character is not a hex digit.
  bool Bytes(size_t at, size_t count, uint8_t* out) const;
  // Every kept character from position `at` on is a hex digit.
  bool HexFrom(size_t at) const;

  // The common checks of a record that the reader reads: at most
  // kMaxRecordLength characters, hex digits after its prefix, and at least
  // `needed` characters. kNone when it passes.
  RecordFault Check(size_t prefix, size_t needed) const;
  // The same once Check has passed for a shorter length: only the length
  // is left to look at.
  RecordFault CheckLonger(size_t needed) const {
    return full_length_ < needed ? RecordFault::kTooShort : RecordFault::kNone;
  }

  // Sum of the bytes written from position `at` to `end` (two digits each).
  uint32_t ByteSum(size_t at, size_t end) const;

 private:
  std::string_view text_;
  size_t full_length_;
};

// Inline: a few calls a record, with the count of digits known where called.
inline std::optional<uint32_t> HexToken::Number(size_t at, size_t digits) const {
  if (at + digits > text_.size()) return std::nullopt;
  uint32_t value = 0;
  int bad = 0;  // negative once a character is no digit
  for (size_t i = at; i < at + digits; ++i) {
    const int digit = HexDigitValue(text_[i]);
    bad |= digit;
    value = value << 4 | static_cast<uint32_t>(digit & 0x0F);
  }
  if (bad < 0) return std::nullopt;
  return value;
}

inline std::optional<uint8_t> HexToken::Byte(size_t at) const {
  if (at + 2 > text_.size()) return std::nullopt;
  const int high = HexDigitValue(text_[at]);
  const int low = HexDigitValue(text_[at + 1]);
  if ((high | low) < 0) return std::nullopt;
  return static_cast<uint8_t>((high << 4) | low);
}

// A reader for one file syntax. Restart() is called at the start of every
// reading of the file, so per-file state (the Intel segment base) begins anew.
class RecordReader {
 public:
  virtual ~RecordReader() = default;
  virtual RecordSyntax syntax() const = 0;
  // Whether the token is written in this syntax at all.
  virtual bool Claims(const HexToken& token) const = 0;
  virtual Record Read(const HexToken& token) = 0;
  virtual void Restart() {}
  // Off: Read leaves Record::checksum at kNotApplicable, as a reader that
  // ignores checksums has no use for them. On by default.
  void VerifyChecksums(bool on) { verify_checksums_ = on; }

 protected:
  bool verify_checksums_ = true;
};

}  // namespace corvane::firmware
