// Writes the dissector the build installs: corvane.lua with its generated
// part filled in from the one command table, the result codes, the frame
// layout, the capture's pseudo-header and the one table of status words, so
// that no name in Wireshark is written by hand.
//
//   corvane_lua_names SOURCE.lua OUTPUT.lua
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "protocol/command_table.h"
#include "protocol/frame_layout.h"
#include "protocol/pcapng_writer.h"
#include "protocol/result_codes.h"
#include "protocol/status_words.h"
#include "wce_corvane.h"

namespace {

// Both markers are searched for in the source and written back by Generated(), so an output file
// can itself serve as a source. The match is a plain substring search, and the first hit counts
// wherever it stands.
constexpr const char* kBegin = "-- BEGIN GENERATED";
constexpr const char* kEnd = "-- END GENERATED";

// A Lua string literal.
std::string Quoted(const std::string& text) {
  // Only the quote and the backslash are escaped: a"b becomes "a\"b". A line break would pass
  // through raw, and Lua rejects that inside a quoted string, so names must stay on one line.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool ReadFile(const char* path, std::string& text) {
  // Binary mode keeps the line endings as they are, so the text around the generated part is
  // copied byte for byte.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "corvane_lua_names: cannot read %s: %s\n", path, std::strerror(errno));
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

// Takes nothing from the source file: the values are compiled in, so a changed table reaches the
// dissector only once this program is rebuilt.
std::string Generated() {
  std::ostringstream lua;
  lua << kBegin << " by corvane_lua_names from the command table, the frame layout and the status words.\n";

  lua << "local command_names = {\n";
  // The cast makes the key a decimal number; a byte-wide type would go into the stream as a raw
  // character.
  for (const corvane::protocol::CommandInfo& info : corvane::protocol::Commands())
    lua << "  [" << static_cast<int>(info.code) << "] = " << Quoted(info.name) << ",\n";
  lua << "}\n";

  lua << "local result_names = {\n";
// #name turns the identifier into a literal that the compiler joins with its neighbours, so text
// must be a string literal too: a name FOO with the text "bar" gives "FOO: bar".
#define CORVANE_LUA_RESULT(code, name, text) lua << "  [" << (code) << "] = " << Quoted(#name ": " text) << ",\n";
  CORVANE_RESULT_CODE_LIST(CORVANE_LUA_RESULT)
#undef CORVANE_LUA_RESULT
  lua << "}\n";

  // The words of their own; a range's words have no one name.
  lua << "local status_names = {\n";
  for (const corvane::protocol::StatusWordInfo& entry : corvane::protocol::StatusWords()) {
    // A full mask pins all sixteen bits. A mask of 0xFFF0, say, would cover sixteen words, and one
    // key cannot stand for them.
    if (entry.mask != 0xFFFF) continue;
    // "0x", four digits and the terminating null take seven bytes.
    char word[8];
    std::snprintf(word, sizeof word, "0x%04X", entry.word);
    lua << "  [" << word << "] = " << Quoted(entry.name) << ",\n";
  }
  lua << "}\n";

  namespace f = corvane::protocol::frame;
  namespace c = corvane::protocol::capture;
  // The keys are spelled out here, while the values come from the headers: renaming a constant
  // leaves its Lua key alone, and renaming a key must be matched in the Lua source.
  lua << "local layout = {\n"
      << "  header_size = " << f::kHeaderSize << ", overhead = " << f::kOverhead << ", max_data = " << f::kMaxData
      << ",\n  checked_from = " << f::kCheckedFrom << ", clear_lead = " << static_cast<int>(f::kClearLead)
      << ", end_byte = "
      << static_cast<int>(f::kEndByte)
      // clang-format off
      << ", silence_allowed = " << static_cast<int>(f::kSilenceAllowed) << ",\n  repeat_code = "
      << static_cast<int>(f::kRepeatCode) << ", repeat_parameter = " << f::kRepeatParameter
      << ", repeat_unavailable = " << f::kRepeatUnavailable << ",\n  answer_too_long = " << CV_E_LENGTH
      << ",\n}\n";
  // clang-format on
  lua << "local pseudo = {\n"
      << "  size = " << c::kPseudoHeaderSize << ", version = " << static_cast<int>(c::kPseudoHeaderVersion)
      << ", port_size = " << c::kPortNameSize << ", link_type = " << c::kLinkTypeUser0 << ",\n"
      << "  to_reader = " << static_cast<int>(c::kToReader) << ", from_reader = "
      << static_cast<int>(c::kFromReader)
      // clang-format off
      << ",\n  scrambled = " << static_cast<int>(c::kFlagScrambled) << ", damaged = "
      << static_cast<int>(c::kFlagDamaged) << ", redacted = " << static_cast<int>(c::kFlagRedacted)
      // clang-format on
      << ", no_answer = " << static_cast<int>(c::kFlagNoAnswer) << ", not_sent = " << static_cast<int>(c::kFlagNotSent)
      << ",\n  reader_side = " << static_cast<int>(c::kFlagReaderSide)
      << ", not_a_frame = " << static_cast<int>(c::kFlagNotAFrame) << ",\n}\n";
  lua << kEnd << "\n";
  return lua.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: corvane_lua_names SOURCE.lua OUTPUT.lua\n");
    return 2;
  }
  std::string source;
  if (!ReadFile(argv[1], source)) return 1;
  const size_t begin = source.find(kBegin);
  // Searching from the begin marker passes over an end marker that stands before it.
  const size_t end_mark = source.find(kEnd, begin == std::string::npos ? 0 : begin);
  if (begin == std::string::npos || end_mark == std::string::npos) {
    std::fprintf(stderr, "corvane_lua_names: %s has no %s ... %s part\n", argv[1], kBegin, kEnd);
    return 1;
  }
  // The rest of the end marker's line goes too, since Generated() supplies its own newline.
  // Without a final newline this is npos, and npos + 1 wraps to 0, which would append the whole
  // source again; hence the test below.
  const size_t end = source.find('\n', end_mark);
  const std::string generated = Generated();
  const std::string out =
      source.substr(0, begin) + generated + (end == std::string::npos ? "" : source.substr(end + 1));
  // Written beside, then renamed: a build that stops halfway leaves no
  // half-written dissector behind.
  const std::string partial = std::string(argv[2]) + ".part";
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file << out;
    // Flushing brings out a write error, such as a full disk, before the rename. A failed open is
    // caught here as well, because the stream stays in its failed state. The enclosing block
    // closes the file before it is renamed.
    if (!file.flush()) {
      std::fprintf(stderr, "corvane_lua_names: cannot write %s: %s\n", partial.c_str(), std::strerror(errno));
      return 1;
    }
  }
  if (std::rename(partial.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "corvane_lua_names: cannot write %s: %s\n", argv[2], std::strerror(errno));
    return 1;
  }
  return 0;
}
