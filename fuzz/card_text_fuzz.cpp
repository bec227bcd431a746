// A card text file is whatever a user put in the CardData folder: any bytes
// must either replace the report (more than 2 bytes) or leave it alone,
// within the report's buffer and NUL-terminated. A file of valid UTF-8
// shows exactly its text (up to the first NUL and the report's size); any
// other byte shows as the character of the same value.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "scan/scan_session.h"
#include "scan/text.h"
#include "util/temp_dir.h"

namespace {

struct Rig {
  std::filesystem::path dir;
  std::filesystem::path file;
  Rig() {
    std::error_code error;
    dir = corvane::util::MakeTempDir("corvane-card-text-fuzz", error);
    if (dir.empty()) std::abort();
    file = dir / "ISOB-1A2B3C4D.txt";
  }
  ~Rig() {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
  }
};

// True when bytes are valid UTF-8 as the decoder takes it (no overlong
// forms, no surrogates, nothing past U+10FFFF).
bool ValidUtf8(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    size_t extra = 0;
    char32_t code = b;
    if (b < 0x80) {
      extra = 0;
    } else if (b >= 0xC2 && b < 0xE0) {
      extra = 1;
      code = b & 0x1F;
    } else if (b >= 0xE0 && b < 0xF0) {
      extra = 2;
      code = b & 0x0F;
    } else if (b >= 0xF0 && b < 0xF5) {
      extra = 3;
      code = b & 0x07;
    } else {
      return false;
    }
    if (i + extra >= bytes.size() && extra != 0) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      code = code << 6 | (c & 0x3F);
    }
    if ((extra == 2 && code < 0x800) || (extra == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  {
    std::ofstream out(rig.file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  auto card = std::make_unique<corvane::scan::ScannedCard>();
  corvane::scan::AssignText(card->serialText, u"ISOB-1A2B3C4D");
  card->serialTextCurrent = true;  // the S/N was read in this scan
  corvane::scan::AssignText(card->reportText, u" before");
  const bool replaced = corvane::scan::ApplyCardTextFile(*card, rig.dir);
  if (replaced != (size > 2)) __builtin_trap();

  const std::u16string_view shown = corvane::scan::TextOf(card->reportText);
  if (shown.size() >= corvane::scan::kReportTextSize) __builtin_trap();
  if (!replaced) {
    if (shown != u" before") __builtin_trap();
    return 0;
  }
  // The file's text up to its first NUL, of the bytes that are read.
  std::string text(reinterpret_cast<const char*>(data), size < 8191 ? size : 8191);
  text = text.substr(0, text.find('\0'));
  if (ValidUtf8(text)) {
    const std::u16string decoded = corvane::scan::DecodeTextFile(text);
    const std::u16string_view expected = std::u16string_view(decoded).substr(0, corvane::scan::kReportTextSize - 1);
    if (shown != expected) __builtin_trap();
    // Nothing cut: the text comes back as it was written.
    if (decoded.size() < corvane::scan::kReportTextSize && corvane::scan::ToUtf8(shown) != text) __builtin_trap();
  } else {
    // Every byte shows as one character at least.
    if (shown.empty() && !text.empty()) __builtin_trap();
  }
  return 0;
}
