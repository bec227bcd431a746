// What the dump and key readers share: hex text, the JSON forms' "Card" and
// "SectorKeys" objects, and the message of a JSON text that does not parse.
// For carddata's own sources alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "carddata/mifare_dump.h"

namespace corvane::carddata::detail {

// "0A", "0a" -> 10; none for anything but one hex digit pair.
std::optional<int> HexDigit(char c);
std::string Hex(const uint8_t* bytes, size_t size);
template <size_t N>
std::string Hex(const std::array<uint8_t, N>& bytes) {
  return Hex(bytes.data(), N);
}
std::string Hex(const std::vector<uint8_t>& bytes);
// The character as it reads in a message: 'G', or its code when it does not print.
std::string Shown(char c);

// Hex text of a JSON field, blanks between digit pairs allowed; throws
// DumpError "SOURCE: FIELD: ..." for anything else or another length (any
// length when `size` is 0). Dashes only (an unknown value) give none when
// `dashes_unknown`.
std::optional<std::vector<uint8_t>> HexField(const nlohmann::json& value, const std::string& field,
                                             const std::string& source, size_t size, bool dashes_unknown);

// The text of a parse failure: nlohmann's own message without its tag.
std::string ParseProblem(const nlohmann::json::exception& e);
// Parses a JSON object; throws DumpError "SOURCE: not JSON: ..." or
// "SOURCE: expected a JSON object".
nlohmann::json ParseObject(std::string_view text, const std::string& source);

// "SectorKeys" of a JSON dump or key file: one entry per sector up to
// `sector_count`, a sector the object leaves out with no keys. Sector numbers
// past the card refused. `listed`, when given, tells which sectors the
// object names.
std::vector<SectorKeys> ParseSectorKeys(const nlohmann::json& top, const std::string& source, size_t sector_count,
                                        std::vector<bool>* listed = nullptr);
// The highest sector that "SectorKeys" names, if any (keys that are no
// number left to ParseSectorKeys to refuse).
std::optional<size_t> HighestSector(const nlohmann::json& top);
// A regular file's bytes; throws DumpError naming the path and the system's
// reason, or a file far larger than any card's data.
std::string ReadWholeFile(const std::string& path);
// "12" -> 12; none for anything but a decimal number of at most 3 digits.
std::optional<size_t> SmallNumber(const std::string& key);

}  // namespace corvane::carddata::detail
