#include "cli/mifare_card.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "cli/hex_text.h"
#include "cli/scan_json.h"

namespace corvane::cli {

Failure CallFailed(const std::string& what, int32_t result) {
  Failure f{kExitFailure, what + " failed: " + ResultText(result)};
  f.result = result;
  return f;
}

Failure Refused(const std::string& what, uint16_t status, int exit_status) {
  return Failure{exit_status, what + ": status " + StatusWords(status) + HintLine(status), status};
}

MifareOutcome Fail(int status, const std::string& message, std::string out) {
  return MifareOutcome{status, std::move(out), "corvane: " + message};
}

MifareOutcome Fail(const Failure& f, std::string out) {
  MifareOutcome outcome = Fail(f.status, f.message, std::move(out));
  outcome.status = f.refused;
  outcome.result = f.result;
  return outcome;
}

MifareOutcome Done(std::string out, std::string err) {
  MifareOutcome outcome{err.empty() ? kExitSuccess : kExitFailure, std::move(out), {}};
  if (!err.empty()) outcome.error = "corvane: " + err;
  return outcome;
}

std::string Shown(const MifareOptions& o, const std::string& text, const Json& document) {
  return o.json ? Document(document) : text;
}

void Wipe(std::string& text) {
  if (!text.empty()) explicit_bzero(text.data(), text.size());
  text.clear();
}

void Wipe(carddata::Key& key) { explicit_bzero(key.data(), key.size()); }

MifareSession::~MifareSession() {
  if (!reader_ || !reader_->open()) return;
  uint16_t status = 0;
  CV_MFCRYPTO_Exit(&status);
}

std::optional<Failure> MifareSession::Open(const std::string& port_name) {
  reader_.emplace(port_name, FieldUse::kOn);
  if (!reader_->open()) {
    Failure f{kExitFailure, reader_->error()};
    f.result = reader_->result();
    return f;
  }
  uint16_t status = 0;
  const int32_t started = CV_MFCRYPTO_Init(&status);
  if (started < 0) return CallFailed("starting the reader's MIFARE unit", started);
  if (status != CV_SW_NONE) return Refused("the reader refused to start its MIFARE unit", status);
  return std::nullopt;
}

std::optional<Failure> FindCard(Card& card) {
  uint16_t status = 0;
  int32_t result = CV_ISO14443A_Request(0x52, card.atqa.data(), &status);
  if (result < 0) return CallFailed("the type A request", result);
  if (result != 2) return Refused("no card in the field", status, kExitNoCard);
  result = CV_ISO14443A_Anticollision(0x93, card.serial.data(), &status);
  if (result < 0) return CallFailed("the anticollision", result);
  if (result != 5) return Refused("no card answered the anticollision", status, kExitNoCard);
  result = CV_MFCRYPTO_Select(card.serial.data(), &card.sak, &status);
  if (result < 0) return CallFailed("selecting the card", result);
  if (status != CV_SW_NONE || result != 1)
    return Refused("no MIFARE Classic card answered the selection (UID " + HexBytes(card.serial.data(), 4) + ")",
                   status, kExitNoCard);
  card.sectors = SectorCountForSak(card.sak);
  if (card.sectors == 0)
    return Failure{kExitFailure, "the card (UID " + HexBytes(card.serial.data(), 4) +
                                     ") is not a MIFARE Classic 1K or 4K card (SAK " + Hex2(card.sak) + ": " +
                                     SakCardName(card.sak) + ")"};
  return std::nullopt;
}

std::optional<Failure> ReadTrailer(Trailer& trailer) {
  const int32_t result = CV_MIFARE_GetTrailer(trailer.record.data(), &trailer.status);
  if (result < 0) return CallFailed("reading the trailer", result);
  trailer.read = result == CV_MIFARE_TRAILER_RECORD_SIZE;
  return std::nullopt;
}

std::array<uint8_t, 16> TrailerBytes(const Trailer& t) {
  std::array<uint8_t, 16> b{};
  std::copy(t.record.begin() + 11, t.record.end(), b.begin());
  const auto access = AccessBytesOf(t.values());
  std::copy(access.begin(), access.end(), b.begin() + 6);
  b[9] = t.record[6];
  std::copy(t.record.begin(), t.record.begin() + 6, b.begin() + 10);
  return b;
}

SectorOpener::~SectorOpener() {
  if (loaded_) Wipe(*loaded_);
  if (keys_) {
    for (auto& k : keys_->keys) {
      if (k.a) Wipe(*k.a);
      if (k.b) Wipe(*k.b);
    }
  }
}

std::optional<Failure> SectorOpener::ReadKeys() {
  if (!options_.keys) return std::nullopt;
  try {
    keys_ = carddata::ReadKeyFileAt(*options_.keys);
  } catch (const std::exception& e) {
    return Failure{kExitFailure, std::string("the key file: ") + e.what()};
  }
  return std::nullopt;
}

std::optional<Failure> SectorOpener::CheckCard(const Card& card) const {
  if (!keys_ || keys_->uid.empty() || options_.ignore_uid || keys_->uid == card.uid()) return std::nullopt;
  return Failure{kExitFailure, *options_.keys + " holds the keys of the card with UID " + HexBytes(keys_->uid) +
                                   ", not of this one (UID " + HexBytes(card.serial.data(), 4) +
                                   "); give --ignore-uid to try them anyway"};
}

std::vector<KeyChoice> SectorOpener::ChoicesFor(int sector) const {
  if (!keys_) return {KeyChoice{options_.key == "b", options_.key_slot, std::nullopt}};
  std::vector<KeyChoice> choices;
  if (static_cast<size_t>(sector) >= keys_->keys.size()) return choices;
  const carddata::SectorKeys& k = keys_->keys[static_cast<size_t>(sector)];
  if (k.a) choices.push_back(KeyChoice{false, options_.load_slot, k.a});
  if (k.b) choices.push_back(KeyChoice{true, options_.load_slot, k.b});
  return choices;
}

std::string SectorOpener::NameOf(const KeyChoice& choice) const {
  const std::string key = choice.key_b ? "key B" : "key A";
  if (choice.key) return key + " from " + *options_.keys;
  return key + " of slot " + std::to_string(choice.slot);
}

std::string SectorOpener::Description() const {
  if (!keys_) return NameOf(ChoicesFor(0).front());
  return "the keys of " + *options_.keys + " (loaded into slot " + std::to_string(options_.load_slot) + ")";
}

Json SectorOpener::KeyJson() const {
  if (!keys_) return {{"slot", options_.key_slot}, {"type", options_.key == "b" ? "B" : "A"}};
  return {{"slot", options_.load_slot}, {"file", *options_.keys}};
}

std::optional<Failure> SectorOpener::Open(const Card& card, int sector, const KeyChoice& choice,
                                          std::optional<uint16_t>& refused) {
  refused.reset();
  uint16_t status = 0;
  if (choice.key && loaded_ != choice.key) {
    const std::string what = options_.keys ? "a key of " + *options_.keys : std::string("a dictionary key");
    const int32_t r = CV_MFCRYPTO_LoadKey(static_cast<uint16_t>(choice.slot), 6, choice.key->data(), &status);
    if (r < 0) return CallFailed("loading " + what + " into slot " + std::to_string(choice.slot), r);
    if (status != CV_SW_NONE)
      return Refused("the reader refused " + what + " for slot " + std::to_string(choice.slot), status);
    loaded_ = choice.key;
  }
  const auto selection = static_cast<uint16_t>(((choice.key_b ? 0x80 : 0x00) | choice.slot) << 8);
  const int32_t result =
      CV_MIFARE_OpenSector(0, static_cast<uint16_t>(selection | sector), card.serial.data(), &status);
  if (result < 0) return CallFailed("opening sector " + std::to_string(sector), result);
  if (status != card.sak >> 3) refused = status;
  return std::nullopt;
}

std::optional<Failure> SectorOpener::OpenAny(const Card& card, int sector, KeyChoice& used) {
  const std::string name = "sector " + std::to_string(sector);
  if (sector >= card.sectors)
    return Failure{kExitFailure, name + " is not on a " + CardNameForSak(card.sak) + " card (sectors 0-" +
                                     std::to_string(card.sectors - 1) + ")"};
  const std::vector<KeyChoice> choices = ChoicesFor(sector);
  if (choices.empty()) return Failure{kExitFailure, *options_.keys + " has no key for " + name};
  std::optional<uint16_t> refused;
  std::string tried;
  for (const KeyChoice& choice : choices) {
    if (auto f = Open(card, sector, choice, refused)) return f;
    if (!refused) {
      used = choice;
      return std::nullopt;
    }
    tried += (tried.empty() ? "" : " or ") + NameOf(choice);
  }
  return Refused(name + " did not open with " + tried, *refused);
}

std::optional<Failure> ConfirmTrailerWrite(const std::string& sectors, bool plural, bool yes,
                                           const std::string& declined) {
  if (yes) return std::nullopt;
  if (!isatty(STDIN_FILENO))
    return Failure{kExitUsage, std::string("writing the ") + (plural ? "trailers of " : "trailer of ") + sectors +
                                   " changes " + (plural ? "their" : "its") +
                                   " keys and access conditions; give --yes to go ahead"};
  std::cerr << "Rewrite the keys and access conditions of " << sectors << "? [y/N] " << std::flush;
  std::string answer;
  std::getline(std::cin, answer);
  if (answer != "y" && answer != "Y" && answer != "yes") return Failure{kExitFailure, declined};
  return std::nullopt;
}

ProgressLine::ProgressLine() : on_(isatty(STDERR_FILENO) != 0) {}

ProgressLine::~ProgressLine() {
  if (on_) std::cerr << "\r\033[K" << std::flush;
}

void ProgressLine::Show(const std::string& text) {
  if (on_) std::cerr << "\r\033[K" << text << std::flush;
}

Json CardJson(const Card& card, Json key) {
  Json j;
  j["technology"] = "iso14443a";
  j["card"] = SakCardName(card.sak);
  j["identifier"] = HexBytes(card.serial.data(), 4, "");
  j["identifier_order"] = kIdentifierOrder;
  j["sak"] = Hex2(card.sak);
  j["key"] = std::move(key);
  return j;
}

Json CardJson(const Card& card, const SectorOpener& opener) { return CardJson(card, opener.KeyJson()); }

std::string BlockLabel(int absolute) {
  char text[8];
  std::snprintf(text, sizeof text, "  %3d  ", absolute);
  return text;
}

uint8_t ValueOfBlock(const AccessValues& values, int sector, int k) {
  return values[static_cast<size_t>(DataBlocksOf(sector) == 3 ? k : k / 5)];
}

Json AccessJson(uint8_t value, bool trailer) {
  return {{"value", value & 7}, {"text", trailer ? TrailerAccessWords(value) : DataAccessWords(value)}};
}

}  // namespace corvane::cli
