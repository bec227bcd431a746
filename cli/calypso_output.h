// The pieces of corvane calypso that need no reader: reading its options
// (application name, card types, time) and printing an opened card as text
// or as one JSON object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/hex_text.h"
#include "wce_corvane.h"

namespace corvane::cli {

using ByteList = std::vector<uint8_t>;

// Longest time budget the opening takes, in seconds.
inline constexpr double kMaxCalypsoSeconds = 10.0;

// An application name as text ("1TIC.ICA", 1 to 16 characters) or as
// "hex:" and 1 to 16 bytes ("hex:A000000404012509"); nullopt when neither.
std::optional<ByteList> ParseAid(const std::string& text);
// Why a name is refused, "" when it is fine (for the option check).
std::string AidProblem(const std::string& text);

struct PollTypes {
  bool a = false;
  bool b = false;
  bool bi = false;
};
// "a", "b" and "bi", comma-separated, each at most once, in any case.
std::optional<PollTypes> ParseTypes(const std::string& text);
std::string TypesProblem(const std::string& text);

// Seconds to the opening's budget units of 10 ms, rounded to the nearest.
uint32_t BudgetUnits(double seconds);

struct OpenedCard {
  uint32_t card_kind = 0;
  ByteList identity;
  uint16_t discover_status = 0;
  bool selected = false;  // the selection fields hold the accepted selection
  uint16_t select_status = 0;
  ByteList select_reply;
  bool classified = false;  // the classification fields hold what was found
  ByteList startup_key;
  CV_CALYPSO_CardProperty property{};
};

// "ISO/IEC 14443 type B", ...; "kind N" for one the library does not report.
std::string CardKindName(uint32_t kind);

// One "Name: value" line per field, names aligned.
std::string CardText(const OpenedCard& card);
// One JSON object, pretty-printed, ending with a line break.
std::string CardJson(const OpenedCard& card);

}  // namespace corvane::cli
