// Bounded UTF-16 text in fixed buffers. The report, the S/N text and every
// line are arrays of char16_t of a fixed size, NUL-terminated; appending
// cuts whatever does not fit and never writes past the array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace corvane::scan {

// The text in buffer up to its NUL (or the whole buffer when it has none).
std::u16string_view TextOf(std::span<const char16_t> buffer);

// Replaces the buffer's text with text, cut to size - 1 code units.
void AssignText(std::span<char16_t> buffer, std::u16string_view text);

// Appends text after the buffer's text, cut so that the NUL still fits.
void AppendText(std::span<char16_t> buffer, std::u16string_view text);

// 8-bit text (ASCII names such as the application identifier) as UTF-16.
std::u16string WidenAscii(std::string_view text);

// UTF-16 to UTF-8 for printing; unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view text);

// An 8-bit text file's bytes as UTF-16: valid UTF-8 is decoded, any other
// byte stands for the code point of the same value (Latin-1), so every file
// shows something. Stops at the first NUL byte.
std::u16string DecodeTextFile(std::string_view bytes);

// A line being built, N code units with its NUL: the printf formats of the
// report ("%02X", "%04X", "%d", "%u", "%s") as bounded appends.
template <size_t N>
class Line {
 public:
  static_assert(N > 0);
  Line() { text_[0] = u'\0'; }

  Line& operator<<(std::u16string_view text) {
    AppendText(text_, text);
    return *this;
  }
  // Two upper-case hex digits ("%02X").
  Line& Hex2(uint8_t value) { return Hex(value, 2); }
  // Four upper-case hex digits ("%04X").
  Line& Hex4(uint16_t value) { return Hex(value, 4); }
  // Signed decimal ("%d").
  Line& Dec(int64_t value) {
    char16_t digits[24];
    size_t n = 0;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
      digits[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[n++] = u'-';
    char16_t forward[24];
    for (size_t i = 0; i < n; ++i) forward[i] = digits[n - 1 - i];
    return *this << std::u16string_view(forward, n);
  }
  // Unsigned decimal ("%u").
  Line& Unsigned(uint64_t value) {
    char16_t digits[24];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char16_t>(u'0' + value % 10);
      value /= 10;
    } while (value != 0);
    char16_t forward[24];
    for (size_t i = 0; i < n; ++i) forward[i] = digits[n - 1 - i];
    return *this << std::u16string_view(forward, n);
  }

  std::u16string_view view() const { return TextOf(text_); }
  void Clear() { text_[0] = u'\0'; }
  static constexpr size_t capacity() { return N; }

 private:
  Line& Hex(uint32_t value, int digits) {
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    char16_t out[8];
    for (int i = 0; i < digits; ++i) out[i] = kDigits[(value >> (4 * (digits - 1 - i))) & 0xF];
    return *this << std::u16string_view(out, static_cast<size_t>(digits));
  }
  char16_t text_[N];
};

}  // namespace corvane::scan
