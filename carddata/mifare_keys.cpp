#include "carddata/mifare_keys.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "carddata/text_parts.h"

namespace corvane::carddata {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

void AddDictionary(std::vector<Key>& keys, std::string_view text, const std::string& source) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  size_t start = 0;
  for (size_t number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    const std::string_view line = Trim(raw.substr(0, raw.find('#')));
    if (line.empty()) continue;
    const auto fail = [&](const std::string& problem) {
      throw DumpError(source + ": line " + std::to_string(number) + ": " + problem);
    };
    // The column in the line as it stands in the file.
    const size_t offset = static_cast<size_t>(line.data() - raw.data());
    for (size_t i = 0; i < line.size(); ++i)
      if (!detail::HexDigit(line[i]))
        fail("column " + std::to_string(offset + i + 1) + ": " + detail::Shown(line[i]) +
             " is not a hex digit; a key is 12 hex digits");
    if (line.size() != 12) fail(std::to_string(line.size()) + " hex digits; a key is 12");
    Key key{};
    for (size_t i = 0; i < 6; ++i)
      key[i] = static_cast<uint8_t>(*detail::HexDigit(line[2 * i]) << 4 | *detail::HexDigit(line[2 * i + 1]));
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  }
}

void AddDictionaryFile(std::vector<Key>& keys, const std::string& path) {
  AddDictionary(keys, detail::ReadWholeFile(path), path);
}

KeyFile ReadKeyFile(std::string_view text, const std::string& source) {
  const json top = detail::ParseObject(text, source);
  const auto type = top.find("FileType");
  if (type == top.end() || !type->is_string())
    throw DumpError(source + ": no FileType; a key file is \"mfkeys\" (or a MIFARE Classic dump, \"mfcard\")");
  const std::string& name = type->get_ref<const std::string&>();
  KeyFile file;
  size_t sectors = 16;
  if (name == "mfcard") {
    // A dump: its size by its blocks, checked as a dump is.
    const MifareDump dump = ReadDump(text, DumpFormat::kJson, source);
    file.uid = dump.uid;
    sectors = dump.SectorCount();
  } else if (name == "mfkeys") {
    if (const auto card = top.find("Card"); card != top.end() && card->is_object())
      if (const auto uid = card->find("UID"); uid != card->end() && !uid->is_null())
        file.uid = detail::HexField(*uid, "Card: UID", source, 0, true).value_or(std::vector<uint8_t>{});
    const auto highest = detail::HighestSector(top);
    if (highest && *highest >= 16) sectors = 40;
  } else {
    throw DumpError(source + ": FileType \"" + name + "\" is no key file; a key file is \"mfkeys\"");
  }
  if (!top.contains("SectorKeys")) throw DumpError(source + ": no \"SectorKeys\" object");
  file.keys = detail::ParseSectorKeys(top, source, sectors);
  return file;
}

KeyFile ReadKeyFileAt(const std::string& path) { return ReadKeyFile(detail::ReadWholeFile(path), path); }

std::string WriteKeyFile(const KeyFile& file) {
  ordered_json top;
  top["Created"] = "corvane";
  top["FileType"] = "mfkeys";
  if (!file.uid.empty()) top["Card"] = ordered_json{{"UID", detail::Hex(file.uid)}};
  ordered_json sectors = ordered_json::object();
  for (size_t s = 0; s < file.keys.size(); ++s) {
    ordered_json entry = ordered_json::object();
    entry["KeyA"] = file.keys[s].a ? ordered_json(detail::Hex(*file.keys[s].a)) : ordered_json(nullptr);
    entry["KeyB"] = file.keys[s].b ? ordered_json(detail::Hex(*file.keys[s].b)) : ordered_json(nullptr);
    sectors[std::to_string(s)] = entry;
  }
  top["SectorKeys"] = sectors;
  return top.dump(2) + "\n";
}

void WriteKeyFileAt(const std::string& path, const KeyFile& file) {
  WriteFileAtomically(path, WriteKeyFile(file), true);
}

}  // namespace corvane::carddata
