#include "carddata/mifare_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "carddata/text_parts.h"
#include "util/file_replacement.h"

namespace corvane::carddata {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
using detail::Hex;
using detail::HexDigit;
using detail::Shown;

constexpr size_t k1kBlocks = 64;
constexpr size_t k4kBlocks = 256;
// No dump comes near this; anything larger is no dump at all.
constexpr off_t kLargestFile = 4 << 20;

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view WithoutByteOrderMark(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return bytes;
}

// One block as 32 hex digits, or 32 dashes (any "--" pair makes the block
// unread). `fail` gets the 1-based column and the problem, and throws.
std::optional<Block> ParseBlockText(std::string_view text,
                                    const std::function<void(size_t column, const std::string&)>& fail) {
  for (size_t i = 0; i < text.size() && i < 32; ++i)
    if (text[i] != '-' && !HexDigit(text[i])) fail(i + 1, Shown(text[i]) + " is not a hex digit");
  if (text.size() != 32) fail(0, std::to_string(text.size()) + " characters; a block is 32 hex digits");
  Block block{};
  bool unread = false;
  for (size_t i = 0; i < 32; i += 2) {
    const bool dash_high = text[i] == '-', dash_low = text[i + 1] == '-';
    if (dash_high != dash_low) fail(dash_high ? i + 1 : i + 2, "'-' next to a hex digit; an unread byte is \"--\"");
    if (dash_high) {
      unread = true;
      continue;
    }
    block[i / 2] = static_cast<uint8_t>(*HexDigit(text[i]) << 4 | *HexDigit(text[i + 1]));
  }
  if (unread) return std::nullopt;
  return block;
}

std::string TextOf(const std::optional<Block>& block) { return block ? Hex(*block) : std::string(32, '-'); }

// The card size a SAK names, or none for a SAK that names no MIFARE Classic
// 1K or 4K card.
std::optional<size_t> BlocksForSak(uint8_t sak) {
  switch (sak) {
    case 0x08:
    case 0x28:
    case 0x88: return k1kBlocks;
    case 0x18:
    case 0x38:
    case 0x98: return k4kBlocks;
    default: return std::nullopt;
  }
}

std::string CardName(size_t block_count) { return block_count == k4kBlocks ? "4K" : "1K"; }

std::string SakText(uint8_t sak) { return Hex(&sak, 1); }

// Each sector's keys from its trailer, where the file does not list the
// sector's keys itself (`listed`, when given).
void KeysFromTrailers(MifareDump& dump, const std::vector<bool>& listed = {}) {
  dump.keys.resize(dump.SectorCount());
  for (size_t s = 0; s < dump.keys.size(); ++s) {
    const auto& trailer = dump.blocks[TrailerOf(s)];
    if (!trailer || (s < listed.size() && listed[s])) continue;
    SectorKeys& k = dump.keys[s];
    if (!k.a) std::copy(trailer->begin(), trailer->begin() + 6, k.a.emplace().begin());
    if (!k.b) std::copy(trailer->begin() + 10, trailer->end(), k.b.emplace().begin());
  }
}

MifareDump ReadBinary(std::string_view bytes, const std::string& source) {
  if (bytes.size() != 16 * k1kBlocks && bytes.size() != 16 * k4kBlocks)
    throw DumpError(source + ": " + std::to_string(bytes.size()) +
                    " bytes; a binary dump is 1024 bytes (1K card) or 4096 bytes (4K card)");
  MifareDump dump = EmptyDump(bytes.size() / 16);
  for (size_t b = 0; b < dump.blocks.size(); ++b)
    std::memcpy(dump.blocks[b].emplace().data(), bytes.data() + 16 * b, 16);
  KeysFromTrailers(dump);
  return dump;
}

MifareDump ReadEmulator(std::string_view bytes, const std::string& source) {
  bytes = WithoutByteOrderMark(bytes);
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  // Blank lines after the last block hold nothing.
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() > k4kBlocks)
    throw DumpError(source + ": line " + std::to_string(k4kBlocks + 1) +
                    ": more lines than the 256 blocks of a 4K card");

  std::vector<std::optional<Block>> blocks;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto fail = [&](size_t column, const std::string& problem) {
      throw DumpError(source + ": line " + std::to_string(i + 1) +
                      (column ? ", column " + std::to_string(column) : std::string()) + ": " + problem);
    };
    if (lines[i].empty()) fail(0, "an empty line; a block is 32 hex digits");
    blocks.push_back(ParseBlockText(lines[i], fail));
  }
  if (blocks.size() != k1kBlocks && blocks.size() != k4kBlocks) {
    const size_t size = blocks.size() < k1kBlocks ? k1kBlocks : k4kBlocks;
    std::vector<size_t> missing;
    for (size_t b = blocks.size(); b < size; ++b) missing.push_back(b);
    throw DumpError(source + ": " + std::to_string(blocks.size()) + (blocks.size() == 1 ? " line" : " lines") +
                    ": blocks " + BlockList(missing) +
                    " missing; an emulator dump has 64 lines (1K card) or 256 lines (4K card) of 32 hex digits");
  }
  MifareDump dump = EmptyDump(blocks.size());
  dump.blocks = std::move(blocks);
  KeysFromTrailers(dump);
  return dump;
}

MifareDump ReadJson(std::string_view bytes, const std::string& source) {
  const json top = detail::ParseObject(WithoutByteOrderMark(bytes), source);
  if (const auto type = top.find("FileType"); type != top.end() && !type->is_null()) {
    if (!type->is_string()) throw DumpError(source + ": FileType: expected text such as \"mfcard\"");
    const std::string& name = type->get_ref<const std::string&>();
    if (name != "mfcard")
      throw DumpError(source + ": FileType \"" + name +
                      "\" is a dump of another kind of card or data; a MIFARE Classic dump is \"mfcard\"");
  }

  MifareDump dump;
  if (const auto card = top.find("Card"); card != top.end() && !card->is_null()) {
    if (!card->is_object()) throw DumpError(source + ": Card: expected an object with UID, ATQA and SAK");
    if (const auto uid = card->find("UID"); uid != card->end() && !uid->is_null())
      dump.uid = detail::HexField(*uid, "Card: UID", source, 0, true).value_or(std::vector<uint8_t>{});
    if (const auto atqa = card->find("ATQA"); atqa != card->end() && !atqa->is_null())
      dump.atqa = detail::HexField(*atqa, "Card: ATQA", source, 2, true).value_or(std::vector<uint8_t>{});
    if (const auto sak = card->find("SAK"); sak != card->end() && !sak->is_null()) {
      if (sak->is_number_unsigned() && sak->get<uint64_t>() <= 255) {
        dump.sak = static_cast<uint8_t>(sak->get<uint64_t>());
      } else if (const auto b = detail::HexField(*sak, "Card: SAK", source, 1, true)) {
        dump.sak = (*b)[0];
      }
    }
  }

  const auto list = top.find("blocks");
  if (list == top.end() || !list->is_object())
    throw DumpError(source + ": no \"blocks\" object; a MIFARE Classic dump keeps its blocks there");
  std::vector<std::optional<Block>> blocks(k4kBlocks);
  std::set<size_t> present;
  for (auto e = list->begin(); e != list->end(); ++e) {
    const auto n = detail::SmallNumber(e.key());
    if (!n) throw DumpError(source + ": blocks: \"" + e.key() + "\" is not a block number");
    const std::string where = source + ": block " + e.key();
    if (*n >= k4kBlocks) throw DumpError(where + ": no such block; a card has blocks 0 to 255");
    if (!e->is_string()) throw DumpError(where + ": expected 32 hex digits as text");
    blocks[*n] = ParseBlockText(e->get_ref<const std::string&>(), [&](size_t column, const std::string& problem) {
      throw DumpError(where + ": " + (column ? "character " + std::to_string(column) + ": " : std::string()) + problem);
    });
    present.insert(*n);
  }
  if (present.empty()) throw DumpError(source + ": \"blocks\" holds no block");

  const size_t highest = *present.rbegin();
  size_t size = highest < k1kBlocks ? k1kBlocks : k4kBlocks;
  if (dump.sak) {
    if (const auto by_sak = BlocksForSak(*dump.sak)) {
      if (*by_sak == k1kBlocks && highest >= k1kBlocks)
        throw DumpError(source + ": Card: SAK " + SakText(*dump.sak) + " is a 1K card's, but block " +
                        std::to_string(highest) + " is past its 64 blocks");
      if (*by_sak == k4kBlocks && highest < k1kBlocks)
        throw DumpError(source + ": Card: SAK " + SakText(*dump.sak) + " is a 4K card's, but the file holds blocks " +
                        "up to " + std::to_string(highest) + " only, of its 256");
      size = *by_sak;
    }
  }
  std::vector<size_t> missing;
  for (size_t b = 0; b < size; ++b)
    if (!present.count(b)) missing.push_back(b);
  if (!missing.empty())
    throw DumpError(source + ": blocks " + BlockList(missing) + " missing; a " + CardName(size) +
                    " card's dump holds blocks 0 to " + std::to_string(size - 1) + " (dashes for one not read)");
  blocks.resize(size);
  dump.blocks = std::move(blocks);
  std::vector<bool> listed;
  dump.keys = detail::ParseSectorKeys(top, source, dump.SectorCount(), &listed);
  KeysFromTrailers(dump, listed);
  return dump;
}

// The access value (bit 0 C1, bit 1 C2, bit 2 C3) of each of the four
// groups, or none when bytes 6-8 contradict their inverted copies.
std::optional<std::array<uint8_t, 4>> AccessValues(const Block& trailer) {
  const uint8_t b6 = trailer[6], b7 = trailer[7], b8 = trailer[8];
  std::array<uint8_t, 4> values{};
  for (size_t i = 0; i < 4; ++i) {
    const int c1 = b7 >> (4 + i) & 1, c2 = b8 >> i & 1, c3 = b8 >> (4 + i) & 1;
    const int not_c1 = b6 >> i & 1, not_c2 = b6 >> (4 + i) & 1, not_c3 = b7 >> i & 1;
    if (c1 == not_c1 || c2 == not_c2 || c3 == not_c3) return std::nullopt;
    values[i] = static_cast<uint8_t>(c1 | c2 << 1 | c3 << 2);
  }
  return values;
}

// What the access value of a data group allows.
const char* DataAccessText(uint8_t value) {
  // clang-format off
  static const char* const kText[8] = {
      "read AB; write AB; increment AB; decrement, transfer, restore AB",  // 000
      "read AB; write B; increment never; decrement, transfer, restore never",  // C1
      "read AB; write never; increment never; decrement, transfer, restore never",  // C2
      "read AB; write B; increment B; decrement, transfer, restore AB",  // C1 C2
      "read AB; write never; increment never; decrement, transfer, restore AB",  // C3
      "read B; write never; increment never; decrement, transfer, restore never",  // C1 C3
      "read B; write B; increment never; decrement, transfer, restore never",  // C2 C3
      "read never; write never; increment never; decrement, transfer, restore never",  // C1 C2 C3
  };
  // clang-format on
  return kText[value & 7];
}

// What the access value of the trailer allows.
const char* TrailerAccessText(uint8_t value) {
  // clang-format off
  static const char* const kText[8] = {
      "key A write A; access bits read A, write never; key B read A, write A",  // 000
      "key A write B; access bits read AB, write never; key B read never, write B",  // C1
      "key A write never; access bits read A, write never; key B read A, write never",  // C2
      "key A write never; access bits read AB, write never; key B read never, write never",  // C1 C2
      "key A write A; access bits read A, write A; key B read A, write A",  // C3
      "key A write never; access bits read AB, write B; key B read never, write never",  // C1 C3
      "key A write B; access bits read AB, write B; key B read never, write B",  // C2 C3
      "key A write never; access bits read AB, write never; key B read never, write never",  // C1 C2 C3
  };
  // clang-format on
  return kText[value & 7];
}

std::string GroupName(size_t sector, size_t group) {
  const size_t first = FirstBlockOf(sector);
  if (BlocksIn(sector) == 4 || group == 3)
    return "block" + std::to_string(group == 3 ? TrailerOf(sector) : first + group);
  return "block" + std::to_string(first + 5 * group) + "-" + std::to_string(first + 5 * group + 4);
}

ordered_json AccessText(size_t sector, const Block& trailer) {
  ordered_json text = ordered_json::object();
  const auto values = AccessValues(trailer);
  for (size_t g = 0; g < 4; ++g) {
    if (!values) {
      text[GroupName(sector, g)] = "access bytes 6-8 contradict their inverted copies";
      continue;
    }
    text[GroupName(sector, g)] = g == 3 ? TrailerAccessText((*values)[g]) : DataAccessText((*values)[g]);
  }
  text["UserData"] = Hex(trailer.data() + 9, 1);
  return text;
}

std::string WriteJson(const MifareDump& dump) {
  ordered_json top;
  top["Created"] = "corvane";
  top["FileType"] = "mfcard";
  if (!dump.uid.empty() || !dump.atqa.empty() || dump.sak) {
    ordered_json card = ordered_json::object();
    if (!dump.uid.empty()) card["UID"] = Hex(dump.uid);
    if (!dump.atqa.empty()) card["ATQA"] = Hex(dump.atqa);
    if (dump.sak) card["SAK"] = Hex(&*dump.sak, 1);
    top["Card"] = card;
  }
  ordered_json blocks = ordered_json::object();
  for (size_t b = 0; b < dump.blocks.size(); ++b) blocks[std::to_string(b)] = TextOf(dump.blocks[b]);
  top["blocks"] = blocks;
  ordered_json sectors = ordered_json::object();
  for (size_t s = 0; s < dump.SectorCount(); ++s) {
    const SectorKeys known = s < dump.keys.size() ? dump.keys[s] : SectorKeys{};
    const auto& trailer = dump.blocks[TrailerOf(s)];
    if (!trailer && !known.a && !known.b) continue;
    // A key not known is left out, whatever the trailer's bytes say.
    ordered_json entry = ordered_json::object();
    if (known.a) entry["KeyA"] = Hex(*known.a);
    if (known.b) entry["KeyB"] = Hex(*known.b);
    if (trailer) {
      entry["AccessConditions"] = Hex(trailer->data() + 6, 4);
      entry["AccessConditionsText"] = AccessText(s, *trailer);
    }
    sectors[std::to_string(s)] = entry;
  }
  top["SectorKeys"] = sectors;
  return top.dump(2) + "\n";
}

std::string SystemError(int error) { return std::strerror(error); }

}  // namespace

std::optional<DumpFormat> FormatFromName(std::string_view path) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
  return FormatFromOption(Lower(path.substr(dot + 1)));
}

std::optional<DumpFormat> FormatFromOption(std::string_view name) {
  if (name == "mfd" || name == "bin") return DumpFormat::kBinary;
  if (name == "eml") return DumpFormat::kEmulator;
  if (name == "json") return DumpFormat::kJson;
  return std::nullopt;
}

const char* FormatName(DumpFormat format) {
  switch (format) {
    case DumpFormat::kBinary: return "mfd";
    case DumpFormat::kEmulator: return "eml";
    case DumpFormat::kJson: return "json";
  }
  return "?";
}

size_t SectorCount(size_t block_count) {
  if (block_count <= 128) return block_count / 4;
  return 32 + (block_count - 128) / 16;
}
size_t SectorOf(size_t block) { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }
size_t FirstBlockOf(size_t sector) { return sector < 32 ? 4 * sector : 128 + 16 * (sector - 32); }
size_t BlocksIn(size_t sector) { return sector < 32 ? 4 : 16; }
size_t TrailerOf(size_t sector) { return FirstBlockOf(sector) + BlocksIn(sector) - 1; }
bool IsTrailer(size_t block) { return block == TrailerOf(SectorOf(block)); }

MifareDump EmptyDump(size_t block_count) {
  MifareDump dump;
  dump.blocks.assign(block_count, std::nullopt);
  dump.keys.assign(SectorCount(block_count), SectorKeys{});
  return dump;
}

std::vector<size_t> MissingBlocks(const MifareDump& dump) {
  std::vector<size_t> missing;
  for (size_t b = 0; b < dump.blocks.size(); ++b)
    if (!dump.blocks[b]) missing.push_back(b);
  return missing;
}

std::string BlockList(const std::vector<size_t>& blocks) {
  std::string out;
  for (size_t i = 0; i < blocks.size();) {
    size_t j = i;
    while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
    const auto add = [&](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
    if (j - i >= 2) {
      add(std::to_string(blocks[i]) + " to " + std::to_string(blocks[j]));
    } else {
      for (size_t k = i; k <= j; ++k) add(std::to_string(blocks[k]));
    }
    i = j + 1;
  }
  return out;
}

void WriteKnownKeysIntoTrailers(MifareDump& dump) {
  for (size_t s = 0; s < dump.SectorCount() && s < dump.keys.size(); ++s) {
    auto& trailer = dump.blocks[TrailerOf(s)];
    if (!trailer) continue;
    if (dump.keys[s].a) std::copy(dump.keys[s].a->begin(), dump.keys[s].a->end(), trailer->begin());
    if (dump.keys[s].b) std::copy(dump.keys[s].b->begin(), dump.keys[s].b->end(), trailer->begin() + 10);
  }
}

MifareDump ReadDump(std::string_view bytes, DumpFormat format, const std::string& source) {
  switch (format) {
    case DumpFormat::kBinary: return ReadBinary(bytes, source);
    case DumpFormat::kEmulator: return ReadEmulator(bytes, source);
    case DumpFormat::kJson: return ReadJson(bytes, source);
  }
  throw DumpError(source + ": unknown dump format");
}

std::string detail::ReadWholeFile(const std::string& path) {
  // Not blocking: a FIFO named as a dump is refused below, not waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw DumpError(path + ": cannot open: " + SystemError(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    throw DumpError(path + ": cannot read: " + SystemError(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw DumpError(path + ": not a regular file");
  }
  if (st.st_size > kLargestFile) {
    ::close(fd);
    throw DumpError(path + ": " + std::to_string(st.st_size) + " bytes, far larger than any card's data");
  }
  std::string bytes;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      throw DumpError(path + ": cannot read: " + SystemError(error));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    if (bytes.size() > static_cast<size_t>(kLargestFile)) {
      ::close(fd);
      throw DumpError(path + ": far larger than any card's data");
    }
  }
  ::close(fd);
  return bytes;
}

MifareDump ReadDumpFile(const std::string& path, std::optional<DumpFormat> format) {
  const std::string bytes = detail::ReadWholeFile(path);
  if (!format) format = FormatFromName(path);
  if (format) return ReadDump(bytes, *format, path);
  // By what the bytes look like.
  const std::string_view text = WithoutByteOrderMark(bytes);
  const size_t first = text.find_first_not_of(" \t\r\n");
  const bool binary_size = bytes.size() == 16 * k1kBlocks || bytes.size() == 16 * k4kBlocks;
  if (first != std::string_view::npos && text[first] == '{') {
    try {
      return ReadDump(bytes, DumpFormat::kJson, path);
    } catch (const DumpError&) {
      // A binary dump whose first byte happens to be '{'.
      if (!binary_size) throw;
    }
  }
  if (binary_size) return ReadDump(bytes, DumpFormat::kBinary, path);
  return ReadDump(bytes, DumpFormat::kEmulator, path);
}

std::string WriteDump(const MifareDump& dump, DumpFormat format) {
  std::string out;
  switch (format) {
    case DumpFormat::kBinary:
      for (const auto& block : dump.blocks) {
        const Block bytes = block.value_or(Block{});
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      }
      return out;
    case DumpFormat::kEmulator:
      for (const auto& block : dump.blocks) out += TextOf(block) + "\n";
      return out;
    case DumpFormat::kJson: return WriteJson(dump);
  }
  return out;
}

void WriteFileAtomically(const std::string& path, std::string_view bytes, bool private_file) {
  if (const int error = util::ReplaceFile(path, bytes, private_file); error != 0)
    throw DumpError(path + ": cannot write: " + SystemError(error));
}

}  // namespace corvane::carddata
