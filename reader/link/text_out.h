// How the library's text exports hand a text to their caller.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace corvane::link {

// Copies text into the caller's buffer, cut to size - 1 bytes without
// splitting a UTF-8 character (continuation bytes go with it), and returns
// the whole text's length; a null buffer or a size of 0 copies nothing.
inline int32_t CopyText(std::string_view text, char* buffer, uint32_t size) {
  if (buffer != nullptr && size > 0) {
    size_t kept = text.size() < size ? text.size() : size - 1;
    if (kept < text.size()) {
      while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) --kept;
    }
    std::memcpy(buffer, text.data(), kept);
    buffer[kept] = '\0';
  }
  return static_cast<int32_t>(text.size());
}

}  // namespace corvane::link
