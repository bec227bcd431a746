#include "cli/mifare_command.h"

#include <string.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "cli/command.h"
#include "cli/hex_text.h"
#include "cli/json_output.h"
#include "cli/mifare_card.h"
#include "cli/mifare_format.h"
#include "cli/number_option.h"
#include "cli/port_option.h"
#include "cli/reader_session.h"
#include "cli/scan_command.h"
#include "cli/scan_json.h"
#include "wce_corvane.h"

namespace corvane::cli {
namespace {

// Key text from a file or an environment variable, never from the command
// line (which every user of the machine can read).
std::optional<std::string> KeyText(const std::optional<std::string>& file, const std::optional<std::string>& env,
                                   const std::string& what, Failure& failure) {
  if (file.has_value() == env.has_value()) {
    failure = {kExitUsage, "give the " + what + " with exactly one of --" + what + "-file and --" + what + "-env"};
    return std::nullopt;
  }
  if (env) {
    const char* value = std::getenv(env->c_str());
    if (value == nullptr) {
      failure = {kExitFailure, "the environment variable " + *env + " is not set"};
      return std::nullopt;
    }
    return std::string(value);
  }
  std::ifstream in(*file, std::ios::binary);
  if (!in) {
    failure = {kExitFailure, "cannot read the " + what + " file " + *file + ": " + std::strerror(errno)};
    return std::nullopt;
  }
  std::string text(256, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  if (!in.eof()) {
    Wipe(text);
    failure = {kExitFailure, "the " + what + " file " + *file + " is longer than a key file can be"};
    return std::nullopt;
  }
  return text;
}

uint16_t KeySelection(const MifareOptions& o) {
  return static_cast<uint16_t>(((o.key == "b" ? 0x80 : 0x00) | o.key_slot) << 8);
}
std::string KeyName(const MifareOptions& o) {
  return std::string("key ") + (o.key == "b" ? "B" : "A") + " of slot " + std::to_string(o.key_slot);
}

// The card as every --json names it, with the key the command used.
Json CardJson(const Card& card, const MifareOptions& o) {
  return CardJson(card, Json{{"slot", o.key_slot}, {"type", o.key == "b" ? "B" : "A"}});
}

// The reader, the card and one open sector: what read, write, value and
// trailer share.
struct OpenSector {
  MifareSession session;
  Card card;
};

std::optional<Failure> StartOn(OpenSector& open, const MifareOptions& o) {
  if (auto f = open.session.Open(o.port)) return f;
  return FindCard(open.card);
}

// Selects the card again and authenticates the sector. A refusal names the
// status word; success leaves the card's SAK >> 3.
std::optional<Failure> Authenticate(const Card& card, int sector, const MifareOptions& o) {
  if (sector >= card.sectors)
    return Failure{kExitFailure, "sector " + std::to_string(sector) + " is not on a " + CardNameForSak(card.sak) +
                                     " card (sectors 0-" + std::to_string(card.sectors - 1) + ")"};
  uint16_t status = 0;
  const int32_t result =
      CV_MIFARE_OpenSector(0, static_cast<uint16_t>(KeySelection(o) | sector), card.serial.data(), &status);
  if (result < 0) return CallFailed("opening sector " + std::to_string(sector), result);
  if (status != card.sak >> 3)
    return Refused("sector " + std::to_string(sector) + " did not open with " + KeyName(o), status);
  return std::nullopt;
}

// StartOn, then the sector authenticated: what read, write, value and
// trailer do before their own commands.
std::optional<Failure> StartOnSector(OpenSector& open, int sector, const MifareOptions& o) {
  if (auto f = StartOn(open, o)) return f;
  return Authenticate(open.card, sector, o);
}

// The sector and the data blocks of it that read and write name.
struct BlockSpan {
  int sector = 0;
  uint8_t range = 0;  // first block << 4 | last block, counted in the sector
  int count = 0;
  int first = 0;  // the first block's absolute number
};

std::optional<BlockSpan> ParseBlockSpan(const MifareOptions& o, std::string& error) {
  const auto sector = ParseSector(o.sector, error);
  if (!sector) return std::nullopt;
  const auto range = ParseBlockRange(o.range, *sector, error);
  if (!range) return std::nullopt;
  return BlockSpan{*sector, *range, (*range & 0x0F) - (*range >> 4) + 1, FirstBlockOf(*sector) + (*range >> 4)};
}

// Why the access conditions refused an operation on a block, and which key
// they take for it, from the sector's trailer (asked again after the
// refusal); "" when the trailer cannot be read with this key. verb: "read",
// "write", "increment", ...
std::string AccessHint(const Card& card, int sector, int block, DataOperation op, const char* verb,
                       const MifareOptions& o) {
  if (Authenticate(card, sector, o)) return {};
  Trailer trailer;
  if (ReadTrailer(trailer) || !trailer.read) return {};
  const uint8_t value = ValueOfBlock(trailer.values(), sector, block);
  explicit_bzero(trailer.record.data(), trailer.record.size());
  const std::string keys = KeysAllowed(value, op);
  std::string hint = "block " + std::to_string(FirstBlockOf(sector) + block) + "'s access conditions (" +
                     DataAccessWords(value) + ") let ";
  if (keys.empty()) return hint + "no key " + verb + " it";
  if (keys != "key A" && keys != "key B") return hint + keys + " " + verb + " it";
  const bool b = keys == "key B";
  return hint + "only " + keys + " " + verb + " it: give --key " + (b ? "b" : "a") +
         " and a --key-slot holding the sector's " + keys;
}

std::optional<int32_t> ParseInt32(const std::string& text, int64_t min, int64_t max) {
  const auto value = ParseSignedDecimal(text, min, max);
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

void PutValue(int32_t value, uint8_t* bytes) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
}
int32_t ValueFrom(const uint8_t* bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                              static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

MifareOutcome RunMifareRead(const MifareOptions& o) {
  std::string error;
  const auto span = ParseBlockSpan(o, error);
  if (!span) return Fail(kExitUsage, error);
  SectorOpener opener(o);
  if (auto f = opener.ReadKeys()) return Fail(*f);
  OpenSector open;
  if (!opener.with_keys()) {
    if (auto f = StartOnSector(open, span->sector, o)) return Fail(*f);
  } else {
    if (auto f = StartOn(open, o)) return Fail(*f);
    if (auto f = opener.CheckCard(open.card)) return Fail(*f);
    KeyChoice used;
    if (auto f = opener.OpenAny(open.card, span->sector, used)) return Fail(*f);
  }
  std::vector<uint8_t> entries(CV_MIFARE_READ_ENTRY_SIZE * static_cast<size_t>(span->count));
  uint16_t status = 0;
  const int32_t result = CV_MIFARE_ReadData(span->range, static_cast<int32_t>(entries.size()), entries.data(), &status);
  if (result < 0) return Fail(CallFailed("reading sector " + o.sector, result));
  std::string out, err;
  Json document = CardJson(open.card, opener);
  document["sector"] = span->sector;
  Json blocks = Json::array();
  std::optional<uint8_t> refused;
  int refused_block = 0;
  for (int k = 0; k < span->count; ++k) {
    const uint8_t* entry = entries.data() + CV_MIFARE_READ_ENTRY_SIZE * k;
    const int block = span->first + k;
    out += BlockLabel(block);
    if (entry[0] == 0) {
      out += HexWithAscii(entry + 1, 16) + "\n";
      blocks.push_back({{"block", block}, {"data", HexBytes(entry + 1, 16, "")}});
    } else {
      out += "unreadable, status byte " + StatusByteWords(entry[0]) + "\n";
      blocks.push_back({{"block", block}, {"status", StatusJson(entry[0])}});
      if (!refused) {
        refused = entry[0];
        refused_block = k;
      }
    }
  }
  document["blocks"] = blocks;
  if (!refused) return Done(Shown(o, out, document), {});
  err =
      "block " + std::to_string(span->first + refused_block) + " was refused: status byte " + StatusByteWords(*refused);
  // The hint names a slot and key to give, which --keys does not take.
  std::string hint =
      *refused == 0xC5 && !opener.with_keys()
          ? AccessHint(open.card, span->sector, (span->range >> 4) + refused_block, DataOperation::kRead, "read", o)
          : std::string{};
  MifareOutcome outcome =
      Done(Shown(o, out, document), err + (hint.empty() ? HintLine(*refused) : "\ncorvane: " + hint));
  outcome.status = *refused;
  return outcome;
}

MifareOutcome RunMifareWrite(const MifareOptions& o) {
  std::string error;
  const auto span = ParseBlockSpan(o, error);
  if (!span) return Fail(kExitUsage, error);
  auto data = ParseHexBytes(o.data);
  if (!data) return Fail(kExitUsage, "data: expected hex bytes, e.g. 00112233...");
  if (data->size() != 16 * static_cast<size_t>(span->count))
    return Fail(kExitUsage, "data: " + std::to_string(data->size()) + " bytes given; blocks " + o.range + " take " +
                                std::to_string(16 * span->count));
  OpenSector open;
  if (auto f = StartOnSector(open, span->sector, o)) return Fail(*f);
  std::vector<uint8_t> results(static_cast<size_t>(span->count));
  uint16_t status = 0;
  const int32_t result = CV_MIFARE_WriteData(span->range, static_cast<int32_t>(data->size()), data->data(), span->count,
                                             results.data(), &status);
  if (result < 0) return Fail(CallFailed("writing sector " + o.sector, result));
  std::string out, err;
  Json document = CardJson(open.card, o);
  document["sector"] = span->sector;
  Json blocks = Json::array();
  std::optional<uint8_t> refused;
  int refused_block = 0;
  for (size_t k = 0; k < results.size(); ++k) {
    const int block = span->first + static_cast<int>(k);
    Json entry = {{"block", block}, {"written", results[k] == 0}};
    if (results[k] == 0) {
      out += BlockLabel(block) + "written\n";
    } else {
      out += BlockLabel(block) + "refused, status byte " + StatusByteWords(results[k]) + "\n";
      entry["status"] = StatusJson(results[k]);
      if (!refused) {
        refused = results[k];
        refused_block = static_cast<int>(k);
      }
    }
    blocks.push_back(entry);
  }
  document["blocks"] = blocks;
  if (!refused) return Done(Shown(o, out, document), {});
  err = "the card refused to write block " + std::to_string(span->first + refused_block) + ": status byte " +
        StatusByteWords(*refused);
  std::string hint = *refused == 0xC5 ? AccessHint(open.card, span->sector, (span->range >> 4) + refused_block,
                                                   DataOperation::kWrite, "write", o)
                                      : std::string{};
  MifareOutcome outcome =
      Done(Shown(o, out, document), err + (hint.empty() ? HintLine(*refused) : "\ncorvane: " + hint));
  outcome.status = *refused;
  return outcome;
}

MifareOutcome RunMifareValue(const MifareOptions& o) {
  std::string error;
  auto sector = ParseSector(o.sector, error);
  if (!sector) return Fail(kExitUsage, error);
  auto block = ParseBlockInSector(o.block, *sector, error);
  if (!block) return Fail(kExitUsage, error);
  const std::string& a = o.action;
  std::optional<int32_t> number;
  if (a == "get") {
    if (o.number) return Fail(kExitUsage, "value get takes no number");
  } else if (a == "restore") {
    if (o.number) {
      auto target = ParseBlockInSector(*o.number, *sector, error);
      if (!target) return Fail(kExitUsage, "restore target " + error);
      number = *target;
    }
  } else {
    if (!o.number) return Fail(kExitUsage, "value " + a + " needs a number");
    number = a == "set" ? ParseInt32(*o.number, INT32_MIN, INT32_MAX) : ParseInt32(*o.number, 0, INT32_MAX);
    if (!number)
      return Fail(kExitUsage, "value " + a + ": \"" + *o.number + "\" is not " +
                                  (a == "set" ? "a whole number from -2147483648 to 2147483647"
                                              : "an amount from 0 to 2147483647"));
  }
  OpenSector open;
  if (auto f = StartOnSector(open, *sector, o)) return Fail(*f);

  const int absolute = FirstBlockOf(*sector) + *block;
  const auto range = static_cast<uint8_t>(*block << 4 | *block);
  uint16_t status = 0;
  uint8_t result_byte = 0;
  int shown = *block;  // the block whose value is printed afterwards
  if (a == "set") {
    uint8_t value[4];
    PutValue(*number, value);
    const int32_t r = CV_MIFARE_LoadCounters(range, 4, value, 1, &result_byte, &status);
    if (r < 0) return Fail(CallFailed("writing block " + std::to_string(absolute), r));
  } else if (a != "get") {
    uint8_t operation[CV_MIFARE_OPERATION_ENTRY_SIZE] = {};
    if (a == "inc" || a == "dec") {
      operation[0] = a == "inc" ? CV_MIFARE_OP_INCREMENT : CV_MIFARE_OP_DECREMENT;
      PutValue(*number, operation + 1);
    } else {
      operation[0] = CV_MIFARE_OP_RESTORE;
      shown = number ? *number : *block;
      operation[1] = static_cast<uint8_t>(shown);
    }
    const int32_t r = CV_MIFARE_RunCounters(range, CV_MIFARE_OPERATION_ENTRY_SIZE, operation, 1, &result_byte, &status);
    if (r < 0) return Fail(CallFailed("the value operation on block " + std::to_string(absolute), r));
  }
  if (result_byte != 0) {
    // The access conditions say who may do it: the trailer tells, when this
    // key may read it.
    const DataOperation op = a == "set"   ? DataOperation::kWrite
                             : a == "inc" ? DataOperation::kIncrement
                                          : DataOperation::kDecrement;
    const char* verb = a == "set" ? "write" : a == "inc" ? "increment" : a == "dec" ? "decrement" : "restore";
    const std::string hint = result_byte == 0xC5 ? AccessHint(open.card, *sector, *block, op, verb, o) : "";
    Failure f{kExitFailure,
              "the card refused " + a + " on block " + std::to_string(absolute) + ": status byte " +
                  StatusByteWords(result_byte) + (hint.empty() ? HintLine(result_byte) : "\ncorvane: " + hint),
              result_byte};
    return Fail(f);
  }
  uint8_t entry[CV_MIFARE_COUNTER_ENTRY_SIZE] = {};
  const auto shown_range = static_cast<uint8_t>(shown << 4 | shown);
  const int32_t r = CV_MIFARE_CheckCounters(shown_range, CV_MIFARE_COUNTER_ENTRY_SIZE, entry, &status);
  const int shown_absolute = FirstBlockOf(*sector) + shown;
  if (r < 0) return Fail(CallFailed("reading block " + std::to_string(shown_absolute), r));
  if (entry[0] == (CV_SW_MIFARE_NOT_VALUE & 0xFF))
    return Fail(Failure{kExitFailure, "block " + std::to_string(shown_absolute) + " is not a value block",
                        CV_SW_MIFARE_NOT_VALUE});
  if (entry[0] != 0)
    return Fail(Failure{kExitFailure,
                        "the card refused to read block " + std::to_string(shown_absolute) + ": status byte " +
                            StatusByteWords(entry[0]) + HintLine(entry[0]),
                        entry[0]});
  const int32_t value = ValueFrom(entry + 1);
  Json document = CardJson(open.card, o);
  document["sector"] = *sector;
  document["block"] = shown_absolute;
  document["action"] = a;
  document["value"] = value;
  return Done(Shown(o, std::to_string(value) + "\n", document), {});
}

MifareOutcome RunMifareTrailer(const MifareOptions& o) {
  std::string error;
  auto sector = ParseSector(o.sector, error);
  if (!sector) return Fail(kExitUsage, error);
  const bool key_b = o.key == "b";
  if (o.action == "get") {
    if (o.access || o.keys_file || o.keys_env || o.gpb)
      return Fail(kExitUsage, "trailer get takes no access values, keys or --gpb");
    OpenSector open;
    if (auto f = StartOnSector(open, *sector, o)) return Fail(*f);
    Trailer t;
    if (auto f = ReadTrailer(t)) return Fail(*f);
    if (!t.read) return Fail(Refused("the card refused to read the trailer of sector " + o.sector, t.status));
    const int first = FirstBlockOf(*sector), blocks = DataBlocksOf(*sector);
    const AccessValues v = t.values();
    const auto bytes = AccessBytesOf(v);
    std::string out = "sector " + o.sector + ", trailer block " + std::to_string(first + blocks) + "\n";
    out += "key A     not readable\n";
    out += "access    " + HexBytes(bytes.data(), 3) + ", general purpose byte " + Hex2(t.record[6]) + "\n";
    Json document = CardJson(open.card, o);
    document["sector"] = *sector;
    document["trailer_block"] = first + blocks;
    document["access_bytes"] = HexBytes(bytes.data(), 3, "");
    document["general_purpose_byte"] = Hex2(t.record[6]);
    Json groups = Json::array();
    for (size_t g = 0; g < 3; ++g) {
      const int from = first + (blocks == 3 ? 1 : 5) * static_cast<int>(g), to = blocks == 3 ? from : from + 4;
      const std::string label =
          from == to ? "block " + std::to_string(from) : "blocks " + std::to_string(from) + "-" + std::to_string(to);
      out += "  " + label + std::string(label.size() < 12 ? 12 - label.size() : 1, ' ') + DataAccessWords(v[g]) + "\n";
      Json group = AccessJson(v[g], false);
      group["first_block"] = from;
      group["last_block"] = to;
      groups.push_back(group);
    }
    out += "  trailer     " + TrailerAccessWords(v[3]) + "\n";
    const bool readable = KeyBReadable(v[3]);
    out += "key B     " + (readable ? HexBytes(t.record.data(), 6) : std::string("not readable")) + "\n";
    document["data_access"] = groups;
    document["trailer_access"] = AccessJson(v[3], true);
    document["key_b"] = readable ? Json(HexBytes(t.record.data(), 6, "")) : Json(nullptr);
    explicit_bzero(t.record.data(), t.record.size());
    return Done(Shown(o, out, document), {});
  }

  // set: everything is checked before the reader is touched.
  if (!o.access) return Fail(kExitUsage, "trailer set needs the access values, e.g. 0,0,0,4");
  auto values = ParseAccessValues(*o.access, error);
  if (!values) return Fail(kExitUsage, error);
  std::optional<uint8_t> gpb;
  if (o.gpb) {
    auto b = ParseHexBytes(*o.gpb);
    if (!b || b->size() != 1) return Fail(kExitUsage, "--gpb: expected one hex byte, e.g. 69");
    gpb = (*b)[0];
  }
  const auto dangers = AccessDangers(*values, key_b);
  if (!dangers.empty() && !o.force) {
    std::string message = "access values " + *o.access + " refused:";
    for (const auto& d : dangers) message += "\n  " + d;
    return Fail(kExitUsage, message + "\ngive --force to write them anyway");
  }
  if (auto f = ConfirmTrailerWrite("sector " + o.sector, false, o.yes, "trailer left as it was")) return Fail(*f);
  Failure failure;
  auto text = KeyText(o.keys_file, o.keys_env, "keys", failure);
  if (!text) return Fail(failure);
  auto keys = ParseKeys(*text, 2, error);
  Wipe(*text);
  if (!keys) return Fail(kExitFailure, "the new keys: " + error + " (key A, then key B)");
  std::array<uint8_t, CV_MIFARE_TRAILER_RECORD_SIZE> record{};
  std::copy((*keys)[1].begin(), (*keys)[1].end(), record.begin());
  std::copy((*keys)[0].begin(), (*keys)[0].end(), record.begin() + 11);
  for (auto& k : *keys) explicit_bzero(k.data(), k.size());
  std::copy(values->begin(), values->end(), record.begin() + 7);

  OpenSector open;
  auto result_of = [&]() -> MifareOutcome {
    if (auto f = StartOnSector(open, *sector, o)) return Fail(*f);
    if (!gpb) {
      // The general purpose byte stays as it is unless given.
      Trailer now;
      if (auto f = ReadTrailer(now)) return Fail(*f);
      if (!now.read) {
        Failure f = Refused("the trailer of sector " + o.sector + " could not be read for its general purpose byte",
                            now.status);
        f.message += "\ncorvane: give --gpb";
        return Fail(f);
      }
      gpb = now.record[6];
      explicit_bzero(now.record.data(), now.record.size());
    }
    record[6] = *gpb;
    uint16_t status = 0;
    const int32_t r = CV_MIFARE_SetTrailer(CV_MIFARE_TRAILER_RECORD_SIZE, record.data(), &status);
    if (r < 0) return Fail(CallFailed("writing the trailer of sector " + o.sector, r));
    if (status != CV_SW_NONE) return Fail(Refused("the card refused the trailer of sector " + o.sector, status));
    Json document = CardJson(open.card, o);
    document["sector"] = *sector;
    document["written"] = true;
    document["access_values"] = {(*values)[0], (*values)[1], (*values)[2], (*values)[3]};
    return Done(Shown(o, "sector " + o.sector + ": trailer written, access " + *o.access + "\n", document), {});
  };
  MifareOutcome outcome = result_of();
  explicit_bzero(record.data(), record.size());
  return outcome;
}

MifareOutcome RunMifareLoadKey(const MifareOptions& o) {
  Failure failure;
  auto text = KeyText(o.key_file, o.key_env, "key", failure);
  if (!text) return Fail(failure);
  std::string error;
  auto keys = ParseKeys(*text, 1, error);
  Wipe(*text);
  if (!keys) return Fail(kExitFailure, "the key: " + error);
  MifareKey key = (*keys)[0];
  explicit_bzero((*keys)[0].data(), 6);
  MifareOutcome outcome;
  {
    MifareSession session;
    if (auto f = session.Open(o.port)) {
      outcome = Fail(*f);
    } else {
      uint16_t status = 0;
      const int32_t r = CV_MFCRYPTO_LoadKey(static_cast<uint16_t>(o.key_slot), 6, key.data(), &status);
      if (r < 0) {
        outcome = Fail(CallFailed("loading the key", r));
      } else if (status != CV_SW_NONE) {
        outcome = Fail(Refused("the reader refused the key for slot " + std::to_string(o.key_slot), status));
      } else {
        const Json document = {{"key_slot", o.key_slot}, {"loaded", true}};
        outcome = Done(Shown(o, "key loaded into slot " + std::to_string(o.key_slot) + "\n", document), {});
      }
    }
  }
  explicit_bzero(key.data(), key.size());
  return outcome;
}

namespace {

void AddReaderOptions(CLI::App* app, MifareOptions& o, bool with_key) {
  app->add_option("--key-slot", o.key_slot,
                  with_key ? "The reader's key slot whose key opens the sector, 0-31 (default 0)"
                           : "The reader's key slot to load, 0-31")
      ->option_text("N")
      ->transform(WholeNumber(0, 31));
  if (with_key) {
    app->add_option("--key", o.key, "Use the slot's key as the sector's key A or key B (default a)")
        ->option_text("a|b")
        ->check(CLI::IsMember({"a", "b"}).description(""));
  }
}

// The dump file a verb reads, and its form when the extension does not say.
void AddDumpFileOptions(CLI::App* app, MifareOptions& o) {
  app->add_option("FILE", o.file, "The dump: binary (.mfd, .bin), emulator text (.eml) or JSON (.json)")->required();
  app->add_option("--format", o.format, "The form of FILE whatever its extension: mfd, bin, eml or json")
      ->option_text("FORM");
}

// --keys and what goes with it, instead of --key-slot and --key.
void AddKeyFileOptions(CLI::App* app, MifareOptions& o) {
  CLI::Option* keys =
      app->add_option("--keys", o.keys,
                      "Open each sector with its own keys from this key file (one that 'mifare keys' writes, or a "
                      "JSON dump): key A first, then key B")
          ->option_text("KEYFILE");
  keys->excludes(app->get_option("--key-slot"))->excludes(app->get_option("--key"));
  app->add_option("--load-slot", o.load_slot,
                  "The reader's key slot the keys of --keys are loaded into, 0-31 (default 31; what it held is "
                  "overwritten)")
      ->option_text("N")
      ->transform(WholeNumber(0, 31));
  app->add_flag("--ignore-uid", o.ignore_uid, "--keys: use a key file made for a card of another UID");
}

}  // namespace

void AddMifareCommand(CLI::App& root, CommandList& commands) {
  auto o = std::make_shared<MifareOptions>();
  CLI::App* mifare = root.add_subcommand("mifare", "Read and write MIFARE Classic 1K and 4K cards");
  mifare->require_subcommand(1);
  mifare->footer(
      "Sectors 0-31 have data blocks 0-2 and a trailer, sectors 32-39 data blocks 0-14 and a trailer; blocks are "
      "counted from the start of their sector. The reader holds the keys: --key-slot names the slot (loaded with "
      "'corvane mifare load-key'), --key whether it is the sector's key A or B; they go to the reader as its key "
      "selection byte: bit 7 for key B, bits 0-4 the slot. Instead, dump, read, restore and diff take --keys "
      "KEYFILE (as 'mifare keys' finds them): each sector opens with its own keys, loaded into a slot first. Dump "
      "files are binary (.mfd, .bin), emulator text (.eml) or JSON (.json). A refusal names its status word and, "
      "where the "
      "sector's access conditions decide, which key they take. --json prints one object "
      "(docs/json/mifare.schema.json): the card's \"technology\", \"card\" and \"identifier\", the key used, "
      "then what the subcommand read or wrote.\n"
      "Exit status: 0 done, 1 no card (diff: blocks differ), 2 a failure or refusal (named on standard error), 3 "
      "a dump incomplete (dump, keys), 64 a usage error, 130 (143) stopped by Ctrl-C (SIGTERM): the field off, "
      "the port closed.");

  CLI::App* dump = mifare->add_subcommand("dump", "Print every block of the card, or write it to a dump file");
  AddReaderOptions(dump, *o, true);
  AddKeyFileOptions(dump, *o);
  dump->add_option("--sectors", o->sectors, "Sectors to dump, N or A-B (default: all of the card)")->option_text("A-B");
  dump->add_option("--output", o->output,
                   "Write the dump to FILE instead of printing it, in the form its extension names: .mfd or .bin "
                   "binary, .eml emulator text, .json JSON")
      ->option_text("FILE");
  dump->add_option("--format", o->format, "The form of --output whatever its extension: mfd, bin, eml or json")
      ->option_text("FORM");
  dump->add_flag("--partial", o->partial,
                 "Write a binary or text dump although blocks were not read (as zeros, dashes in text)");
  dump->footer(
      "Each block in hex and ASCII with its access conditions in words; unreadable blocks and sectors that do "
      "not open show the status.\n\n"
      "With --output the dump goes to FILE (replaced whole, mode 0600 when it holds keys) and one line says what "
      "was written. Trailers hold the keys that opened each sector when they are known (--keys); a sector opened "
      "through a reader key slot holds key A as the card returns it, zeros, and so does a key B that its access "
      "conditions hide: standard error names those sectors (with --json: \"unknown_keys\"; the JSON form's "
      "SectorKeys leave such a key out). Blocks not read are dashes in the JSON form; the binary and text forms "
      "are not written with blocks missing unless --partial.\n\n"
      "Exit status 3: the dump is incomplete, a sector did not open or a block was not read (named on standard "
      "error); what was read is printed or written.\n\n"
      "Examples:\n"
      "  corvane mifare dump --sectors 0-3\n"
      "      sectors 0 to 3 with key A of slot 0\n"
      "  corvane mifare dump --key-slot 2 --key b --sectors 15\n"
      "      sector 15 with key B of slot 2\n"
      "  corvane mifare dump --keys keys.json --output card.mfd\n"
      "      every sector with its own keys, into a binary dump");
  AddRun(commands, dump, o, &RunMifareDump);

  CLI::App* read = mifare->add_subcommand("read", "Print data blocks of one sector");
  AddReaderOptions(read, *o, true);
  AddKeyFileOptions(read, *o);
  read->add_option("SECTOR", o->sector, "Sector 0-39")->required();
  read->add_option("RANGE", o->range, "Data blocks of the sector, N or F-L, e.g. 0-2")->required();
  read->footer(
      "Examples:\n"
      "  corvane mifare read 1 0-2\n"
      "      blocks 4 to 6\n"
      "  corvane mifare read 15 0-2 --keys keys.json\n"
      "      blocks 60 to 62 with the keys of sector 15 in keys.json");
  AddRun(commands, read, o, &RunMifareRead);

  CLI::App* write = mifare->add_subcommand("write", "Write data blocks of one sector");
  AddReaderOptions(write, *o, true);
  write->add_option("SECTOR", o->sector, "Sector 0-39")->required();
  write->add_option("RANGE", o->range, "Data blocks of the sector, N or F-L; never the trailer")->required();
  write->add_option("HEX", o->data, "16 bytes of hex per block")->required();
  write->footer("Example:\n  corvane mifare write 1 2 00112233445566778899AABBCCDDEEFF\n      block 6 of the card");
  AddRun(commands, write, o, &RunMifareWrite);

  CLI::App* value = mifare->add_subcommand("value", "Read, set, charge or restore a value block");
  AddReaderOptions(value, *o, true);
  value->add_option("ACTION", o->action, "get, set N, inc N, dec N or restore [TARGET]")
      ->required()
      ->check(CLI::IsMember({"get", "set", "inc", "dec", "restore"}).description(""));
  value->add_option("SECTOR", o->sector, "Sector 0-39")->required();
  value->add_option("BLOCK", o->block, "Data block of the sector")->required();
  value->add_option("N", o->number,
                    "set: the value (-2147483648 to 2147483647); inc, dec: the amount (0 to 2147483647); "
                    "restore: the block of the sector that receives the value (default: BLOCK itself)");
  value->footer(
      "Prints the block's value afterwards.\n\n"
      "Examples:\n"
      "  corvane mifare value set 2 0 1000 --key b\n"
      "      make block 8 a value block holding 1000, with key B of slot 0\n"
      "  corvane mifare value dec 2 0 250 --key a\n"
      "  corvane mifare value restore 2 0 1\n"
      "      copy the value of block 8 into block 9 (a backup)");
  AddRun(commands, value, o, &RunMifareValue);

  CLI::App* trailer = mifare->add_subcommand("trailer", "Show or rewrite a sector's keys and access conditions");
  AddReaderOptions(trailer, *o, true);
  trailer->add_option("ACTION", o->action, "get or set")
      ->required()
      ->check(CLI::IsMember({"get", "set"}).description(""));
  trailer->add_option("SECTOR", o->sector, "Sector 0-39")->required();
  trailer->add_option("ACCESS", o->access,
                      "set: access values of blocks 0, 1, 2 and the trailer, each 0-7 (C1 + 2*C2 + 4*C3), "
                      "e.g. 0,0,0,4 (the transport configuration)");
  trailer->add_option("--keys-file", o->keys_file, "set: file with the new key A and key B, 12 hex digits each")
      ->option_text("PATH");
  trailer->add_option("--keys-env", o->keys_env, "set: environment variable with the new key A and key B")
      ->option_text("NAME");
  trailer->add_option("--gpb", o->gpb, "set: the general purpose byte (default: as it is)")->option_text("HH");
  trailer->add_flag("--yes", o->yes, "set: write without asking");
  trailer->add_flag("--force", o->force,
                    "set: write access values that leave the sector unreadable with the key used, or the trailer "
                    "locked for good");
  trailer->footer(
      "Keys never go on the command line, where every user of the machine can read them. Load the new key into "
      "a reader slot before the old one stops working.\n\n"
      "Examples:\n"
      "  corvane mifare trailer get 1\n"
      "  corvane mifare trailer set 1 0,0,0,4 --keys-file new-keys.txt --yes");
  AddRun(commands, trailer, o, &RunMifareTrailer);

  CLI::App* load = mifare->add_subcommand("load-key", "Load a key into one of the reader's key slots");
  AddReaderOptions(load, *o, false);
  load->get_option("--key-slot")->required();
  load->add_option("--key-file", o->key_file, "File holding the key, 12 hex digits")->option_text("PATH");
  load->add_option("--key-env", o->key_env, "Environment variable holding the key, 12 hex digits")->option_text("NAME");
  load->footer(
      "The key is never printed; it is read from a file or the environment, not the command line.\n\n"
      "Examples:\n"
      "  corvane mifare load-key --key-slot 1 --key-file ~/sector15-a.key\n"
      "      the key in that file into slot 1\n"
      "  KEY=A0A1A2A3A4A5 corvane mifare load-key --key-slot 1 --key-env KEY\n"
      "      the key in the environment variable KEY into slot 1");
  AddRun(commands, load, o, &RunMifareLoadKey);

  CLI::App* restore = mifare->add_subcommand("restore", "Write a dump file's blocks back onto the card");
  AddReaderOptions(restore, *o, true);
  AddKeyFileOptions(restore, *o);
  AddDumpFileOptions(restore, *o);
  restore->add_flag("--trailers", o->trailers, "Write the trailers too: the file's keys and access conditions");
  restore->add_flag("--yes", o->yes, "--trailers: write without asking");
  restore->add_flag("--force", o->force,
                    "--trailers: write trailers that leave a sector unreadable with the key used, locked for good, "
                    "or with keys of zeros that the file does not know");
  restore->footer(
      "Writes every data block the file holds, except block 0 (the manufacturer's), and reads each back to "
      "check it; a block that already holds the file's bytes is left as it is. A block the access conditions "
      "refuse to the sector's key A is tried with its key B (--keys). Trailers are written only with "
      "--trailers, after the sector's data blocks, under the rules of 'trailer set': asked first (or --yes), "
      "refused when they would lock the sector (or --force). A card of another size than the file's is "
      "refused. Prints what was written, left, skipped and what failed (exit status 2, the blocks named).\n\n"
      "Example:\n"
      "  corvane mifare restore card.mfd --keys keys.json\n"
      "      the data blocks of card.mfd back onto the card; block 0 and the trailers stay");
  AddRun(commands, restore, o, &RunMifareRestore);

  CLI::App* diff = mifare->add_subcommand("diff", "Compare the card with a dump file, block by block");
  AddReaderOptions(diff, *o, true);
  AddKeyFileOptions(diff, *o);
  AddDumpFileOptions(diff, *o);
  diff->footer(
      "Names each block that differs by its absolute number, with the card's bytes and the file's. Trailers are "
      "compared as the card shows them: the access conditions and general purpose byte always; key A, and key "
      "B where the access conditions hide it, only when both the card's (the key of --keys that opened the "
      "sector) and the file's are known, since a card returns such a key as zeros (dashes show the bytes left "
      "out).\n\n"
      "Exit status (as cmp): 0 the card and the file are equal, 1 blocks differ, 2 an error, also when no block "
      "differs but some could not be compared (not read from the card, or not in the file) and when no card "
      "answers.\n\n"
      "Example:\n"
      "  corvane mifare diff card.mfd --keys keys.json\n"
      "      what has changed on the card since card.mfd was written");
  AddRun(commands, diff, o, &RunMifareDiff);

  CLI::App* keys = mifare->add_subcommand("keys", "Find the sectors' keys from key dictionaries");
  keys->add_option("--dict", o->dictionaries,
                   "A dictionary: one key of 12 hex digits a line, '#' starting a comment; repeat for more, tried "
                   "in order, each key once")
      ->option_text("FILE")
      ->required()
      ->allow_extra_args(false);
  keys->add_option("--load-slot", o->load_slot,
                   "The reader's key slot each key is loaded into, 0-31 (default 31; what it held is overwritten)")
      ->option_text("N")
      ->transform(WholeNumber(0, 31));
  keys->add_flag("--show-keys", o->show_keys, "Print the keys found (else only whether each was found)");
  keys->add_option("--output", o->output,
                   "Write the keys found to a key file (mode 0600) that dump, read, restore and diff take")
      ->option_text("KEYFILE");
  keys->footer(
      "Tries every key of the dictionaries as key A and as key B on each sector, the key loaded into a reader "
      "key slot and the sector opened with it; a key that opens one sector is tried on every other before the "
      "next key. Prints per sector whether key A and key B were found; the key bytes only with --show-keys (they "
      "never go to the trace).\n\n"
      "Exit status 3: no key of the dictionaries opened some sector (named on standard error).\n\n"
      "Examples:\n"
      "  corvane mifare keys --dict keys.dic\n"
      "  corvane mifare keys --dict keys.dic --dict more.dic --output keys.json\n"
      "      the keys found into keys.json, for dump, read, restore and diff --keys");
  AddRun(commands, keys, o, &RunMifareKeys);
}

}  // namespace corvane::cli
