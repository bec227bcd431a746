#include "carddata/text_parts.h"

#include <algorithm>
#include <cstdio>

namespace corvane::carddata::detail {

std::optional<int> HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string Hex(const std::vector<uint8_t>& bytes) { return Hex(bytes.data(), bytes.size()); }

std::string Shown(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
  char code[16];
  std::snprintf(code, sizeof code, "byte 0x%02X", u);
  return code;
}

std::optional<std::vector<uint8_t>> HexField(const nlohmann::json& value, const std::string& field,
                                             const std::string& source, size_t size, bool dashes_unknown) {
  const auto fail = [&](const std::string& problem) -> DumpError {
    return DumpError(source + ": " + field + ": " + problem);
  };
  const std::string wanted = size ? std::to_string(size) + " bytes as hex text" : "hex text";
  if (!value.is_string()) throw fail("expected " + wanted);
  const std::string& text = value.get_ref<const std::string&>();
  std::string digits;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ') continue;
    if (c != '-' && !HexDigit(c))
      throw fail("character " + std::to_string(i + 1) + ": " + Shown(c) + " is not a hex digit");
    digits += c;
  }
  const bool all_dashes = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c == '-'; });
  if (all_dashes && dashes_unknown && (!size || digits.size() == 2 * size)) return std::nullopt;
  if (digits.find('-') != std::string::npos) throw fail("'-' is not a hex digit");
  if (digits.size() % 2) throw fail("an odd number of hex digits");
  if (size && digits.size() != 2 * size)
    throw fail("expected " + wanted + ", got " + std::to_string(digits.size() / 2) + " bytes");
  std::vector<uint8_t> out;
  for (size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(*HexDigit(digits[i]) << 4 | *HexDigit(digits[i + 1])));
  return out;
}

std::string ParseProblem(const nlohmann::json::exception& e) {
  std::string text = e.what();
  // "[json.exception.parse_error.101] parse error at line 1, column 2: ..."
  if (!text.empty() && text[0] == '[') {
    const size_t end = text.find("] ");
    if (end != std::string::npos) text.erase(0, end + 2);
  }
  return text;
}

nlohmann::json ParseObject(std::string_view text, const std::string& source) {
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    throw DumpError(source + ": not JSON: " + ParseProblem(e));
  }
  if (!doc.is_object()) throw DumpError(source + ": expected a JSON object");
  return doc;
}

std::optional<size_t> SmallNumber(const std::string& key) {
  if (key.empty() || key.size() > 3 ||
      !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoul(key);
}

std::optional<size_t> HighestSector(const nlohmann::json& top) {
  const auto it = top.find("SectorKeys");
  if (it == top.end() || !it->is_object()) return std::nullopt;
  std::optional<size_t> highest;
  for (auto e = it->begin(); e != it->end(); ++e)
    if (const auto n = SmallNumber(e.key())) highest = std::max(highest.value_or(0), *n);
  return highest;
}

std::vector<SectorKeys> ParseSectorKeys(const nlohmann::json& top, const std::string& source, size_t sector_count,
                                        std::vector<bool>* listed) {
  std::vector<SectorKeys> keys(sector_count);
  if (listed) listed->assign(sector_count, false);
  const auto it = top.find("SectorKeys");
  if (it == top.end() || it->is_null()) return keys;
  if (!it->is_object()) throw DumpError(source + ": SectorKeys: expected an object of sectors");
  for (auto e = it->begin(); e != it->end(); ++e) {
    const std::string field = "SectorKeys: sector " + e.key();
    const auto n = SmallNumber(e.key());
    if (!n) throw DumpError(source + ": SectorKeys: \"" + e.key() + "\" is not a sector number");
    if (*n >= sector_count)
      throw DumpError(source + ": " + field + ": no such sector on a card of " + std::to_string(sector_count) +
                      " sectors");
    if (!e->is_object()) throw DumpError(source + ": " + field + ": expected an object with KeyA and KeyB");
    if (listed) (*listed)[*n] = true;
    for (const char* name : {"KeyA", "KeyB"}) {
      const auto k = e->find(name);
      if (k == e->end() || k->is_null()) continue;
      const auto bytes = HexField(*k, field + ": " + name, source, 6, true);
      if (!bytes) continue;
      Key key{};
      std::copy(bytes->begin(), bytes->end(), key.begin());
      (std::string(name) == "KeyA" ? keys[*n].a : keys[*n].b) = key;
    }
  }
  return keys;
}

}  // namespace corvane::carddata::detail
