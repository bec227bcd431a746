#include "cli/mifare_format.h"

#include "cli/number_option.h"

#include <cctype>
#include <cstdio>

namespace corvane::cli {
namespace {

// Who may: never, key A, key B, either.
constexpr uint8_t kNever = 0, kA = 1, kB = 2, kAB = 3;

struct DataRule {
  uint8_t read, write, increment, decrement;
};
// By access value: bit 0 C1, bit 1 C2, bit 2 C3.
constexpr DataRule kDataRules[8] = {
    // clang-format off
    {kAB, kAB, kAB, kAB}, {kAB, kB, kNever, kNever},     {kAB, kNever, kNever, kNever}, {kAB, kB, kB, kAB},
    {kAB, kNever, kNever, kAB}, {kB, kNever, kNever, kNever}, {kB, kB, kNever, kNever}, {kNever, kNever, kNever, kNever},
    // clang-format on
};

struct TrailerRule {
  uint8_t key_a_write, access_read, access_write, key_b_read, key_b_write;
};
constexpr TrailerRule kTrailerRules[8] = {
    // clang-format off
    {kA, kA, kNever, kA, kA},          {kB, kAB, kNever, kNever, kB},     {kNever, kA, kNever, kA, kNever},
    {kNever, kAB, kNever, kNever, kNever}, {kA, kA, kA, kA, kA},          {kNever, kAB, kB, kNever, kNever},
    {kB, kAB, kB, kNever, kB},         {kNever, kAB, kNever, kNever, kNever},
    // clang-format on
};

const char* Who(uint8_t who) {
  switch (who) {
    case kA: return "A";
    case kB: return "B";
    case kAB: return "A|B";
    default: return "never";
  }
}

// A whole decimal number of at most three digits.
std::optional<int> SmallNumber(const std::string& text) {
  if (text.size() > 3) return std::nullopt;
  const auto value = ParseDecimal(text);
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

// "N" or "A-B" of small numbers.
std::optional<std::pair<int, int>> Span(const std::string& text) {
  const auto dash = text.find('-');
  if (dash == std::string::npos) {
    auto n = SmallNumber(text);
    if (!n) return std::nullopt;
    return std::make_pair(*n, *n);
  }
  auto a = SmallNumber(text.substr(0, dash)), b = SmallNumber(text.substr(dash + 1));
  if (!a || !b) return std::nullopt;
  return std::make_pair(*a, *b);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string BlockSpanText(int sector) { return DataBlocksOf(sector) == 3 ? "0-2" : "0-14"; }

}  // namespace

int SectorCountForSak(uint8_t sak) {
  if (sak == 0x08) return 16;
  if (sak == 0x18) return 40;
  return 0;
}

const char* CardNameForSak(uint8_t sak) { return sak == 0x18 ? "MIFARE Classic 4K" : "MIFARE Classic 1K"; }

int DataBlocksOf(int sector) { return sector < 32 ? 3 : 15; }
int FirstBlockOf(int sector) { return sector < 32 ? 4 * sector : 128 + 16 * (sector - 32); }

std::optional<std::pair<int, int>> ParseSectorSpan(const std::string& text, std::string& error) {
  auto span = Span(text);
  if (!span || span->first > span->second || span->second > kLastMifareSector) {
    error = "sectors \"" + text + "\": expected N or A-B with 0 <= A <= B <= 39";
    return std::nullopt;
  }
  return span;
}

std::optional<int> ParseSector(const std::string& text, std::string& error) {
  auto n = SmallNumber(text);
  if (!n || *n > kLastMifareSector) {
    error = "sector \"" + text + "\": expected a sector number 0-39";
    return std::nullopt;
  }
  return n;
}

std::optional<uint8_t> ParseBlockRange(const std::string& text, int sector, std::string& error) {
  auto span = Span(text);
  const int blocks = DataBlocksOf(sector);
  if (!span || span->first > span->second || span->second >= blocks) {
    error = "block range \"" + text + "\": sector " + std::to_string(sector) + " has data blocks " +
            BlockSpanText(sector) + " (the trailer is not in a range; use \"trailer\"), expected N or F-L";
    return std::nullopt;
  }
  return static_cast<uint8_t>(span->first << 4 | span->second);
}

std::optional<int> ParseBlockInSector(const std::string& text, int sector, std::string& error) {
  auto n = SmallNumber(text);
  if (!n || *n >= DataBlocksOf(sector)) {
    error = "block \"" + text + "\": sector " + std::to_string(sector) + " has data blocks " + BlockSpanText(sector);
    return std::nullopt;
  }
  return n;
}

std::optional<std::vector<uint8_t>> ParseHexBytes(const std::string& text) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == '\n' || c == '\r' || c == '\t') {
      if (high >= 0) return std::nullopt;  // a digit pair split apart
      continue;
    }
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return out;
}

std::optional<AccessValues> ParseAccessValues(const std::string& text, std::string& error) {
  AccessValues values{};
  size_t count = 0;
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '7' && !digit && count < 4) {
      values[count++] = static_cast<uint8_t>(c - '0');
      digit = true;
    } else if (c == ',' && digit) {
      digit = false;
    } else {
      count = 5;
      break;
    }
  }
  if (count != 4 || !digit) {
    error = "access values \"" + text + "\": expected four values 0-7 for blocks 0, 1, 2 and the trailer, e.g. 0,0,0,4";
    return std::nullopt;
  }
  return values;
}

std::optional<std::vector<MifareKey>> ParseKeys(const std::string& text, size_t count, std::string& error) {
  auto bytes = ParseHexBytes(text);
  if (!bytes || bytes->size() != 6 * count) {
    error = count == 1 ? "expected one key of 12 hex digits"
                       : "expected " + std::to_string(count) + " keys of 12 hex digits each";
    return std::nullopt;
  }
  std::vector<MifareKey> keys(count);
  for (size_t k = 0; k < count; ++k)
    for (size_t i = 0; i < 6; ++i) keys[k][i] = (*bytes)[6 * k + i];
  return keys;
}

std::string HexWithAscii(const uint8_t* bytes, size_t count) {
  std::string hex, ascii;
  for (size_t i = 0; i < count; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    if (i) hex += ' ';
    hex += b;
    ascii += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '.';
  }
  return hex + "  |" + ascii + "|";
}

std::string DataAccessWords(uint8_t value) {
  const DataRule& r = kDataRules[value & 7];
  return "access " + std::to_string(value & 7) + ": read " + Who(r.read) + ", write " + Who(r.write) + ", increment " +
         Who(r.increment) + ", decrement/restore/transfer " + Who(r.decrement);
}

std::string TrailerAccessWords(uint8_t value) {
  const TrailerRule& r = kTrailerRules[value & 7];
  return "access " + std::to_string(value & 7) + ": key A read never, write " + Who(r.key_a_write) +
         "; access bits read " + Who(r.access_read) + ", write " + Who(r.access_write) + "; key B read " +
         Who(r.key_b_read) + ", write " + Who(r.key_b_write);
}

bool KeyBReadable(uint8_t trailer_value) { return kTrailerRules[trailer_value & 7].key_b_read != kNever; }

std::string KeysAllowed(uint8_t value, DataOperation op) {
  const DataRule& r = kDataRules[value & 7];
  const uint8_t who = op == DataOperation::kRead        ? r.read
                      : op == DataOperation::kWrite     ? r.write
                      : op == DataOperation::kIncrement ? r.increment
                                                        : r.decrement;
  switch (who) {
    case kA: return "key A";
    case kB: return "key B";
    case kAB: return "key A or key B";
    default: return "";
  }
}

std::vector<std::string> AccessDangers(const AccessValues& values, bool key_b) {
  std::vector<std::string> dangers;
  const uint8_t key = key_b ? kB : kA;
  const char* name = key_b ? "key B" : "key A";
  if (key_b && KeyBReadable(values[3])) {
    dangers.push_back("trailer access " + std::to_string(values[3]) +
                      " makes key B readable, and a readable key B opens nothing");
    return dangers;
  }
  const char* groups[3] = {"block 0", "block 1", "block 2"};
  for (size_t g = 0; g < 3; ++g) {
    if ((kDataRules[values[g] & 7].read & key) == 0)
      dangers.push_back(std::string(groups[g]) + " (access " + std::to_string(values[g]) +
                        ") could no longer be read with " + name);
  }
  const TrailerRule& t = kTrailerRules[values[3] & 7];
  if ((t.access_read & key) == 0)
    dangers.push_back("the trailer (access " + std::to_string(values[3]) + ") could no longer be read with " + name);
  if ((t.access_write | t.key_a_write | t.key_b_write) == kNever)
    dangers.push_back("the trailer (access " + std::to_string(values[3]) + ") could never be changed again");
  return dangers;
}

std::array<uint8_t, 3> AccessBytesOf(const AccessValues& values) {
  unsigned c1 = 0, c2 = 0, c3 = 0;
  for (unsigned i = 0; i < 4; ++i) {
    c1 |= (values[i] & 1u) << i;
    c2 |= ((values[i] >> 1) & 1u) << i;
    c3 |= ((values[i] >> 2) & 1u) << i;
  }
  return {static_cast<uint8_t>((~c2 & 0x0F) << 4 | (~c1 & 0x0F)), static_cast<uint8_t>(c1 << 4 | (~c3 & 0x0F)),
          static_cast<uint8_t>(c3 << 4 | c2)};
}

std::optional<AccessValues> AccessValuesOf(const uint8_t* bytes) {
  const unsigned b6 = bytes[0], b7 = bytes[1], b8 = bytes[2];
  const unsigned c1 = b7 >> 4, c2 = b8 & 0x0Fu, c3 = b8 >> 4;
  if ((~b6 & 0x0Fu) != c1 || ((~b6 >> 4) & 0x0Fu) != c2 || (~b7 & 0x0Fu) != c3) return std::nullopt;
  AccessValues values{};
  for (unsigned i = 0; i < 4; ++i)
    values[i] = static_cast<uint8_t>(((c1 >> i) & 1u) | ((c2 >> i) & 1u) << 1 | ((c3 >> i) & 1u) << 2);
  return values;
}

}  // namespace corvane::cli
