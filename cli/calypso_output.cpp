#include "cli/calypso_output.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "cli/json_output.h"
#include "cli/scan_json.h"

namespace corvane::cli {
namespace {

constexpr size_t kMaxAid = 16;

std::optional<ByteList> ParseHexName(const std::string& digits) {
  std::string clean;
  for (char c : digits) {
    if (c == ' ' || c == ':') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    clean.push_back(c);
  }
  if (clean.empty() || clean.size() % 2 != 0 || clean.size() / 2 > kMaxAid) return std::nullopt;
  ByteList bytes;
  for (size_t i = 0; i < clean.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(clean.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Names of the startup key bytes, in their order.
constexpr const char* kStartupNames[CV_CALYPSO_STARTUP_SIZE] = {
    "Platform", "Application type", "Application subtype", "Software issuer", "Software version", "Software revision"};
constexpr const char* kStartupKeys[CV_CALYPSO_STARTUP_SIZE] = {
    "platform", "application_type", "application_subtype", "software_issuer", "software_version", "software_revision"};

// The kind as the technology names of every --json.
const char* KindTechnology(uint32_t kind) {
  switch (kind) {
    case CV_CALYPSO_KIND_A: return "iso14443a";
    case CV_CALYPSO_KIND_B: return "iso14443b";
    case CV_CALYPSO_KIND_BI: return "iso14443bi";
    default: return "unknown";
  }
}

// The card's identifier in the identity bytes: a type A card's UID (before
// its SAK), a type B card's PUPI (after the 00), a type BI card's serial
// number; none when the bytes are too few.
ByteList IdentifierIn(const OpenedCard& card) {
  const ByteList& id = card.identity;
  switch (card.card_kind) {
    case CV_CALYPSO_KIND_A:
      if (id.size() >= 2) return ByteList(id.begin(), id.end() - 1);
      break;
    case CV_CALYPSO_KIND_B:
      if (id.size() >= 5) return ByteList(id.begin() + 1, id.begin() + 5);
      break;
    case CV_CALYPSO_KIND_BI:
      if (id.size() >= 4) return ByteList(id.begin(), id.begin() + 4);
      break;
    default: break;
  }
  return {};
}

}  // namespace

std::optional<ByteList> ParseAid(const std::string& text) {
  if (text.rfind("hex:", 0) == 0) return ParseHexName(text.substr(4));
  if (text.empty() || text.size() > kMaxAid) return std::nullopt;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E) return std::nullopt;
  }
  return ByteList(text.begin(), text.end());
}

std::string AidProblem(const std::string& text) {
  if (ParseAid(text)) return {};
  return "the application name must be 1 to 16 printable ASCII characters, or hex: and 1 to 16 bytes";
}

std::optional<PollTypes> ParseTypes(const std::string& text) {
  PollTypes types;
  std::stringstream list(text);
  std::string word;
  int count = 0;
  while (std::getline(list, word, ',')) {
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
    bool* flag = word == "a" ? &types.a : word == "b" ? &types.b : word == "bi" ? &types.bi : nullptr;
    if (flag == nullptr || *flag) return std::nullopt;
    *flag = true;
    ++count;
  }
  // getline drops a trailing empty item: "a," is refused here.
  if (count == 0 || text.back() == ',') return std::nullopt;
  return types;
}

std::string TypesProblem(const std::string& text) {
  if (ParseTypes(text)) return {};
  return "the card types are a, b and bi, separated by commas, each at most once (e.g. a,b,bi)";
}

uint32_t BudgetUnits(double seconds) {
  return static_cast<uint32_t>(std::llround(seconds * 1000.0 / CV_CALYPSO_BUDGET_UNIT_MS));
}

std::string CardKindName(uint32_t kind) {
  switch (kind) {
    case CV_CALYPSO_KIND_A: return "ISO/IEC 14443 type A";
    case CV_CALYPSO_KIND_B: return "ISO/IEC 14443 type B";
    case CV_CALYPSO_KIND_BI: return "ISO/IEC 14443 type BI";
    default: return "kind " + std::to_string(kind);
  }
}

std::string CardText(const OpenedCard& card) {
  std::vector<std::pair<std::string, std::string>> lines;
  auto counted = [](const ByteList& bytes) {
    return HexBytes(bytes) + (bytes.empty() ? "" : " ") + "(" + std::to_string(bytes.size()) + " bytes)";
  };
  lines.emplace_back("Card kind", CardKindName(card.card_kind));
  lines.emplace_back("Identity", counted(card.identity));
  lines.emplace_back("Discovery status", StatusWords(card.discover_status));
  if (card.selected) {
    lines.emplace_back("Selection status", StatusWords(card.select_status));
    lines.emplace_back("Selection reply", counted(card.select_reply));
    if (card.classified) {
      const CV_CALYPSO_CardProperty& p = card.property;
      lines.emplace_back("Serial number", HexBytes(ByteList(p.serial_number, p.serial_number + 8)));
      lines.emplace_back("Buffer size", p.buffer_size < 0 ? "unknown" : std::to_string(p.buffer_size) + " bytes");
      lines.emplace_back("Card class", p.card_class == 0
                                           ? "none (no class table row matches)"
                                           : std::to_string(p.card_class) + ", row " + std::to_string(p.class_row));
      for (size_t i = 0; i < CV_CALYPSO_STARTUP_SIZE && i < card.startup_key.size(); ++i) {
        lines.emplace_back(kStartupNames[i], Hex2(card.startup_key[i]));
      }
    } else {
      lines.emplace_back("Classification", "none (the reply is no Calypso FCI and the card is no type BI card)");
    }
  }
  size_t width = 0;
  for (const auto& line : lines) width = std::max(width, line.first.size());
  std::string out;
  for (const auto& [name, value] : lines) {
    out += name + ":" + std::string(width - name.size() + 1, ' ') + value + "\n";
  }
  return out;
}

std::string CardJson(const OpenedCard& card) {
  using ordered_json = Json;
  ordered_json j;
  j["technology"] = KindTechnology(card.card_kind);
  const ByteList identifier = IdentifierIn(card);
  j["card"] = card.card_kind == CV_CALYPSO_KIND_A && !identifier.empty()
                  ? ordered_json(SakCardName(card.identity.back()))
                  : ordered_json(nullptr);
  j["identifier"] = identifier.empty() ? ordered_json(nullptr) : ordered_json(HexBytes(identifier, ""));
  j["identifier_order"] = kIdentifierOrder;
  j["identity_bytes"] = HexBytes(card.identity, "");
  j["discovery_status"] = StatusJson(card.discover_status);
  if (card.selected) {
    j["selection"] = {{"status", StatusJson(card.select_status)}, {"reply", HexBytes(card.select_reply, "")}};
  } else {
    j["selection"] = nullptr;
  }
  if (card.selected && card.classified) {
    const CV_CALYPSO_CardProperty& p = card.property;
    ordered_json c;
    c["serial_number"] = HexBytes(ByteList(p.serial_number, p.serial_number + 8), "");
    c["buffer_size"] = p.buffer_size < 0 ? ordered_json(nullptr) : ordered_json(p.buffer_size);
    c["card_class"] = p.card_class;
    c["class_row"] = p.class_row;
    ordered_json startup;
    for (size_t i = 0; i < CV_CALYPSO_STARTUP_SIZE && i < card.startup_key.size(); ++i) {
      startup[kStartupKeys[i]] = Hex2(card.startup_key[i]);
    }
    c["startup"] = startup;
    j["classification"] = c;
  } else {
    j["classification"] = nullptr;
  }
  return Document(j);
}

}  // namespace corvane::cli
