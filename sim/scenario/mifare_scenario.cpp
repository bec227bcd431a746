/*
 * Turns the MIFARE Classic parts of a scenario into card memory, card fields and reader keys, and
 * refuses bad input with a ScenarioError that says where the problem is. JSON input is read
 * through At, a value paired with its path, while a dump arrives as blocks already read. Both
 * routes to a card end in 64 or 256 blocks with UID, SAK and ATQA beside them. On the JSON route
 * later steps build on earlier ones: card fields, block 0, default trailers, whole blocks, value
 * blocks, then single trailer fields.
 */
#include "sim/scenario/mifare_scenario.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

namespace corvane::sim {
namespace {

using json = nlohmann::json;
namespace mc = mifare_card;

// A value and its place in the file, for messages in the scenario's form.
struct At {
  // A reference into the JSON document, as is a child's, so the document and the source string
  // must outlive each At. The path alone is a copy of its own.
  const json& value;
  std::string path;
  const std::string& source;

  [[noreturn]] void Fail(const std::string& problem) const {
    throw ScenarioError(source + ": " + path + ": " + problem);
  }
  At Child(const std::string& key) const { return At{value.at(key), path + "." + key, source}; }
  bool Has(const char* key) const { return value.is_object() && value.contains(key); }

  // Fails through the child, so the message carries the path of the misspelt key and not just that
  // of the object around it.
  void AllowOnly(std::initializer_list<const char*> keys) const {
    if (!value.is_object()) Fail("expected an object");
    for (auto it = value.begin(); it != value.end(); ++it)
      if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return it.key() == k; }))
        Child(it.key()).Fail("unknown field");
  }

  Bytes Hex(size_t length) const {
    if (!value.is_string()) Fail("expected hex bytes, e.g. \"FF FF FF FF FF FF\"");
    auto b = ParseHex(value.get<std::string>());
    if (!b) Fail("expected hex bytes, e.g. \"FF FF FF FF FF FF\"");
    if (b->size() != length) Fail("expected " + std::to_string(length) + " bytes, got " + std::to_string(b->size()));
    return *b;
  }

  // Text is read as hex and a number as it stands: "10" gives 16, while 10 gives 10. Negative
  // numbers and fractions are not stored as unsigned, so they are refused as well.
  uint8_t Byte() const {
    if (value.is_string()) return Hex(1)[0];
    if (!value.is_number_unsigned() || value.get<uint64_t>() > 255) Fail("expected a byte (0 to 255 or hex text)");
    return static_cast<uint8_t>(value.get<uint64_t>());
  }

  // An object key that is a decimal number up to `max`.
  static size_t Number(const At& entry, const std::string& key, size_t max, const char* what) {
    // Three digits are enough for the largest number asked for here, 255, and keep stoul from ever
    // overflowing. A sign, a blank or a hex digit in the key is refused.
    if (key.empty() || key.size() > 3 ||
        !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
      entry.Fail(std::string("expected a ") + what + " number as the key");
    const size_t n = std::stoul(key);
    if (n > max) entry.Fail(std::string("no such ") + what + " (0 to " + std::to_string(max) + ")");
    return n;
  }

  template <typename F>
  void EachEntry(F&& f) const {
    if (!value.is_object()) Fail("expected an object");
    for (auto it = value.begin(); it != value.end(); ++it) f(it.key(), Child(it.key()));
  }
};

// The input must not be longer than a block, since the copy has no bound of its own; the caller
// passes exactly 16 bytes.
MifareBlock ToBlock(const Bytes& b) {
  MifareBlock out{};
  std::copy(b.begin(), b.end(), out.begin());
  return out;
}

}  // namespace

// Besides returning the memory it may rewrite the card's SAK and ATQA. The two flags tell whether
// the scenario set them: a given value is kept or refused, one not given follows the card size.
MifareClassicMemory ParseMifareClassic(const json& value, const std::string& path, const std::string& source,
                                       bool sak_given, bool atqa_given, TypeACard& card) {
  const At n{value, path, source};
  n.AllowOnly({"size", "manufacturer", "blocks", "values", "sectors"});
  // Block 0 is laid out below with the UID in bytes 0 to 3 and its check byte at 4, so a longer
  // UID would run into the bytes after it.
  if (card.uid.size() != 4) n.Fail("a MIFARE Classic card here has a 4-byte UID");

  // The size follows the SAK unless given: 0x18 is a 4K card's, 0x08 a 1K's.
  bool four_k = sak_given && card.sak == 0x18;
  if (n.Has("size")) {
    const At size = n.Child("size");
    const std::string text = size.value.is_string() ? size.value.get<std::string>() : "";
    if (text != "1k" && text != "4k") size.Fail("expected \"1k\" or \"4k\"");
    four_k = text == "4k";
  }
  if (!sak_given) card.sak = four_k ? 0x18 : 0x08;
  // Catches a SAK that contradicts "size", and also a given SAK of neither card: 0x20 without a
  // size counts as 1K and fails here because it is not 0x08.
  if (card.sak != (four_k ? 0x18 : 0x08))
    n.Fail(std::string("a MIFARE Classic ") + (four_k ? "4K card answers SAK 18" : "1K card answers SAK 08"));
  if (!atqa_given) card.atqa = four_k ? Bytes{0x02, 0x00} : Bytes{0x04, 0x00};

  MifareClassicMemory memory;
  // 256 blocks of 16 bytes make the 4K, 64 blocks the 1K. The block count is also what tells the
  // two sizes apart from here on.
  memory.blocks.assign(four_k ? 256 : 64, MifareBlock{});
  const size_t last_block = memory.blocks.size() - 1;
  // Block 0: UID, its check byte, SAK, ATQA, then the manufacturer's bytes.
  Bytes maker =
      n.Has("manufacturer") ? n.Child("manufacturer").Hex(8) : Bytes{0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69};
  MifareBlock& zero = memory.blocks[0];
  std::copy(card.uid.begin(), card.uid.end(), zero.begin());
  // The XOR of the four UID bytes. For 04 A2 3B 91 it runs A6, 9D, 0C, so byte 4 is 0x0C.
  zero[4] = static_cast<uint8_t>(card.uid[0] ^ card.uid[1] ^ card.uid[2] ^ card.uid[3]);
  zero[5] = card.sak;
  zero[6] = card.atqa[0];
  zero[7] = card.atqa[1];
  std::copy(maker.begin(), maker.end(), zero.begin() + 8);
  // Gives each sector a valid trailer before any field is read, so that a scenario need name only
  // what differs. It must come before "blocks", which may replace whole trailers.
  for (size_t s = 0; s < mc::SectorCount(memory); ++s) memory.blocks[mc::TrailerOf(s)] = mc::TransportTrailer();

  std::set<size_t> given;  // blocks set by "blocks" or "values", each once
  if (n.Has("blocks")) {
    n.Child("blocks").EachEntry([&](const std::string& key, const At& entry) {
      const size_t block = At::Number(entry, key, last_block, "block");
      MifareBlock b = ToBlock(entry.Hex(16));
      // The check covers trailers alone, as other blocks carry plain data at bytes 6 to 8. A block
      // number is at most 255 here, so the cast to a byte loses nothing.
      if (mc::IsTrailer(static_cast<uint8_t>(block)) && !mc::AccessValues(b.data() + 6))
        entry.Fail("the access bytes 6-8 contradict their inverted copies; a card would refuse them");
      memory.blocks[block] = b;
      given.insert(block);
    });
  }
  if (n.Has("values")) {
    n.Child("values").EachEntry([&](const std::string& key, const At& entry) {
      const size_t block = At::Number(entry, key, last_block, "block");
      if (block == 0 || mc::IsTrailer(static_cast<uint8_t>(block)))
        entry.Fail("a value block is a data block other than block 0");
      // The set also holds the value blocks read before this one, so "05" and "5" cannot both set
      // block 5.
      if (given.count(block)) entry.Fail("this block is also given in \"blocks\"");
      // An unsigned value above the signed range would wrap when read signed.
      const bool in_range = entry.value.is_number_unsigned()
                                ? entry.value.get<uint64_t>() <= INT32_MAX
                                : entry.value.is_number_integer() && entry.value.get<int64_t>() >= INT32_MIN &&
                                      entry.value.get<int64_t>() <= INT32_MAX;
      if (!in_range) entry.Fail("expected a whole number from -2147483648 to 2147483647");
      memory.blocks[block] =
          mc::ValueBlock(static_cast<int32_t>(entry.value.get<int64_t>()), static_cast<uint8_t>(block));
      given.insert(block);
    });
  }
  if (n.Has("sectors")) {
    n.Child("sectors").EachEntry([&](const std::string& key, const At& entry) {
      const size_t sector = At::Number(entry, key, mc::SectorCount(memory) - 1, "sector");
      entry.AllowOnly({"key_a", "key_b", "access", "gpb"});
      const uint8_t trailer_block = mc::TrailerOf(sector);
      // A trailer comes either whole from "blocks" or field by field from here; mixing the two
      // would overwrite parts of the given bytes.
      if (given.count(trailer_block)) entry.Fail("the trailer is also given in \"blocks\"");
      // Edits the trailer in place: key A in bytes 0 to 5, access bytes from 6, the general byte
      // at 9, key B in 10 to 15. Fields left out keep their transport values.
      MifareBlock& trailer = memory.blocks[trailer_block];
      if (entry.Has("key_a")) {
        Bytes k = entry.Child("key_a").Hex(6);
        std::copy(k.begin(), k.end(), trailer.begin());
      }
      if (entry.Has("key_b")) {
        Bytes k = entry.Child("key_b").Hex(6);
        std::copy(k.begin(), k.end(), trailer.begin() + 10);
      }
      if (entry.Has("gpb")) trailer[9] = entry.Child("gpb").Byte();
      if (entry.Has("access")) {
        const At access = entry.Child("access");
        if (!access.value.is_array() || access.value.size() != 4)
          access.Fail("expected the four access values of blocks 0, 1, 2 and the trailer, e.g. [0, 0, 0, 4]");
        std::array<uint8_t, 4> values{};
        for (size_t i = 0; i < 4; ++i) {
          const json& v = access.value[i];
          // Three access bits per block group give the range 0 to 7. The values are turned into
          // bytes with their inverted copies below, so the scenario cannot get those copies wrong.
          if (!v.is_number_unsigned() || v.get<uint64_t>() > 7) access.Fail("an access value is 0 to 7");
          values[i] = static_cast<uint8_t>(v.get<uint64_t>());
        }
        const auto bytes = mc::AccessBytes(values);
        std::copy(bytes.begin(), bytes.end(), trailer.begin() + 6);
      }
    });
  }
  return memory;
}

// Takes the blocks unchanged and checks them against each other and against the file's card data.
// Nothing is filled in for a block that was not read: a partial dump is refused.
MifareClassicCard MifareClassicFromDump(const carddata::MifareDump& dump, const std::string& where) {
  const auto fail = [&](const std::string& problem) { throw ScenarioError(where + ": " + problem); };
  const size_t count = dump.blocks.size();
  if (count != 64 && count != 256) fail("a MIFARE Classic card here has 64 blocks (1K) or 256 (4K)");
  const auto missing = carddata::MissingBlocks(dump);
  if (!missing.empty())
    fail("blocks " + carddata::BlockList(missing) + " not read; a card is made from a whole dump only");
  MifareClassicCard card;
  card.memory.blocks.reserve(count);
  // Dereferencing each block relies on the check for missing blocks above.
  for (const auto& block : dump.blocks) card.memory.blocks.push_back(*block);
  const MifareBlock& zero = card.memory.blocks[0];
  for (size_t s = 0; s < mc::SectorCount(card.memory); ++s) {
    const uint8_t trailer = mc::TrailerOf(s);
    if (!mc::AccessValues(card.memory.blocks[trailer].data() + 6))
      fail("block " + std::to_string(trailer) +
           ": the access bytes 6-8 contradict their inverted copies; a card would refuse them");
  }

  // Block 0: UID, its check byte, SAK, ATQA, then the manufacturer's bytes.
  TypeACard& a = card.type_a;
  a.uid.assign(zero.begin(), zero.begin() + 4);
  if (!dump.uid.empty() && dump.uid != a.uid)
    fail("Card UID " + FormatHex(dump.uid) + " contradicts block 0, which begins with UID " + FormatHex(a.uid) +
         (dump.uid.size() != 4 ? " (a MIFARE Classic card here has a 4-byte UID)" : ""));
  const uint8_t size_sak = card.memory.four_k() ? 0x18 : 0x08;
  // Block 0 holds SAK and ATQA where its byte 5 is the card size's SAK.
  const bool zero_has_them = zero[5] == size_sak;
  // The card data may state a SAK, but it has to agree with the block count: 64 blocks go with
  // 0x08 and 256 with 0x18.
  a.sak = dump.sak ? *dump.sak : size_sak;
  if (a.sak != size_sak)
    fail("Card SAK " + FormatHex(Bytes{a.sak}) + ": a MIFARE Classic " + (card.memory.four_k() ? "4K" : "1K") +
         " card here answers SAK " + FormatHex(Bytes{size_sak}));
  // The file's own ATQA comes first, then block 0's, then the usual one for the size. A 1K dump
  // with 0x88 in byte 5 does not match 0x08, so without an ATQA in the file it gets 04 00.
  if (!dump.atqa.empty()) {
    a.atqa = dump.atqa;
  } else if (zero_has_them) {
    a.atqa = {zero[6], zero[7]};
  } else {
    a.atqa = card.memory.four_k() ? Bytes{0x02, 0x00} : Bytes{0x04, 0x00};
  }
  return card;
}

// Puts no separator after `where`, so a caller that passes one ends it with ": " itself. A failure
// to read the dump becomes a ScenarioError, like the failures of its contents.
MifareClassicCard MifareClassicFromDumpFile(const std::string& path, const std::string& where) {
  carddata::MifareDump dump;
  try {
    dump = carddata::ReadDumpFile(path);
  } catch (const carddata::DumpError& e) {
    throw ScenarioError(where + e.what());
  }
  return MifareClassicFromDump(dump, where + path);
}

// The result holds just the slots named, so an empty object gives an empty store. Slots run from 0
// to 31 and each key has exactly 6 bytes.
MifareKeyStore ParseMifareKeys(const json& value, const std::string& path, const std::string& source) {
  MifareKeyStore keys;
  At{value, path, source}.EachEntry([&](const std::string& key, const At& entry) {
    const size_t slot = At::Number(entry, key, 31, "key slot");
    Bytes k = entry.Hex(6);
    MifareKey stored{};
    std::copy(k.begin(), k.end(), stored.begin());
    keys[static_cast<uint8_t>(slot)] = stored;
  });
  return keys;
}

}  // namespace corvane::sim
