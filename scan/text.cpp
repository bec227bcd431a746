/*
 * Fills and reads fixed NUL-terminated UTF-16 buffers and converts between 8-bit text and UTF-16.
 * AssignText empties a buffer and then relies on AppendText, which finds the current end through
 * TextOf on each call, so the NUL is the only record of a text's length. The converters build
 * growing strings and substitute for malformed input rather than fail.
 */
#include "scan/text.h"

#include <algorithm>

#include "wince/utf8.h"

namespace corvane::scan {

std::u16string_view TextOf(std::span<const char16_t> buffer) {
  const auto end = std::find(buffer.begin(), buffer.end(), u'\0');
  return {buffer.data(), static_cast<size_t>(end - buffer.begin())};
}

void AssignText(std::span<char16_t> buffer, std::u16string_view text) {
  if (buffer.empty()) return;
  // text must not be a view of this same buffer: its first unit is gone before the copy starts.
  buffer[0] = u'\0';
  AppendText(buffer, text);
}

void AppendText(std::span<char16_t> buffer, std::u16string_view text) {
  if (buffer.empty()) return;
  const size_t used = TextOf(buffer).size();
  if (used >= buffer.size()) {
    // No NUL anywhere: make room for one rather than run off the end.
    buffer.back() = u'\0';
    return;
  }
  const size_t room = buffer.size() - 1 - used;
  const size_t n = std::min(room, text.size());
  std::copy_n(text.begin(), n, buffer.begin() + static_cast<std::ptrdiff_t>(used));
  buffer[used + n] = u'\0';
}

std::u16string WidenAscii(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    corvane::wince::AppendUtf8(out, c);
  }
  return out;
}

std::u16string DecodeTextFile(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead == 0) break;
    const size_t extra = lead >= 0xF0 && lead < 0xF5   ? 3
                         : lead >= 0xE0 && lead < 0xF0 ? 2
                         : lead >= 0xC2 && lead < 0xE0 ? 1
                                                       : 0;
    char32_t code = lead;
    // ASCII has extra 0 and so counts as not valid here; it is copied unchanged below, along with
    // stray bytes. The size test catches a sequence cut off by the end of the input.
    bool valid = extra > 0 && i + extra < bytes.size();
    if (valid) {
      // The mask keeps the lead's payload bits, 0x0F for a three-byte form: E2 82 AC builds 0x2,
      // then 0x82, then 0x20AC.
      code = lead & (0x3F >> extra);
      for (size_t k = 1; k <= extra && valid; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        valid = (next & 0xC0) == 0x80;
        code = (code << 6) | (next & 0x3F);
      }
      // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
      if (valid && ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
                    (code >= 0xD800 && code <= 0xDFFF))) {
        valid = false;
      }
    }
    if (!valid) {
      out.push_back(static_cast<char16_t>(lead));
      // Only the lead is consumed, so the bytes after it are tried afresh as leads.
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return out;
}

}  // namespace corvane::scan
