/*
 * Plays the reader's side of MIFARE Classic together with the card's memory and access rules.
 * Commands enter through Handle, which needs a selected card for all but the session, key and
 * selection commands. Select opens the session, Authenticate ties it to one sector, and reads,
 * writes and value operations then pass Reach for the block and PermissionFor for the key's
 * rights. Increment, decrement and restore only fill the transfer buffer; a transfer as the very
 * next command puts it into a block.
 */
#include "sim/cards/mifare_card.h"

#include <algorithm>
#include <utility>

#include "protocol/command_table.h"
#include "sim/reader/reader_model.h"

namespace corvane::sim {

namespace mifare_card {

size_t SectorCount(const MifareClassicMemory& memory) { return memory.four_k() ? 40 : 16; }

// Sectors 0-31 hold 4 blocks each and later ones 16: block 127 is in sector 31, block 128 in 32
// and block 150 in 33.
size_t SectorOf(uint8_t block) { return block < 128 ? block / 4u : 32u + (block - 128u) / 16u; }

uint8_t FirstBlockOf(size_t sector) {
  return static_cast<uint8_t>(sector < 32 ? 4 * sector : 128 + 16 * (sector - 32));
}

uint8_t TrailerOf(size_t sector) { return static_cast<uint8_t>(FirstBlockOf(sector) + (sector < 32 ? 3 : 15)); }

bool IsTrailer(uint8_t block) { return block < 128 ? block % 4 == 3 : (block - 128) % 16 == 15; }

// Access bits cover four groups. In a 16-block sector five data blocks share a group: block 135
// has offset 7 and falls in group 1. Group 3 is the trailer in both layouts.
size_t GroupOf(uint8_t block) {
  if (block < 128) return block % 4u;
  const size_t offset = (block - 128u) % 16u;
  return offset == 15 ? 3 : offset / 5;
}

std::optional<std::array<uint8_t, 4>> AccessValues(const uint8_t bytes[3]) {
  // Byte 6: inverted C2 (high nibble) and inverted C1; byte 7: C1 and
  // inverted C3; byte 8: C3 and C2. Group i is bit i of each nibble.
  const unsigned c1 = bytes[1] >> 4, c2 = bytes[2] & 0x0F, c3 = bytes[2] >> 4;
  // Both copies of the three nibbles must agree. FF 07 80 passes with C1 = 0, C2 = 0, C3 = 8,
  // which gives the values {0, 0, 0, 4}; a single flipped bit gives nullopt.
  if ((bytes[0] & 0x0F) != (~c1 & 0x0F) || (bytes[0] >> 4) != (~c2 & 0x0F) || (bytes[1] & 0x0F) != (~c3 & 0x0F))
    return std::nullopt;
  std::array<uint8_t, 4> values{};
  for (unsigned i = 0; i < 4; ++i)
    values[i] = static_cast<uint8_t>(((c1 >> i) & 1) | ((c2 >> i) & 1) << 1 | ((c3 >> i) & 1) << 2);
  return values;
}

// Inverse of AccessValues; only the low 3 bits of each value count, and the inverted copies match
// by construction: {0, 0, 0, 4} becomes FF 07 80.
std::array<uint8_t, 3> AccessBytes(const std::array<uint8_t, 4>& values) {
  unsigned c1 = 0, c2 = 0, c3 = 0;
  for (unsigned i = 0; i < 4; ++i) {
    c1 |= (values[i] & 1u) << i;
    c2 |= ((values[i] >> 1) & 1u) << i;
    c3 |= ((values[i] >> 2) & 1u) << i;
  }
  return {static_cast<uint8_t>((~c2 & 0x0F) << 4 | (~c1 & 0x0F)), static_cast<uint8_t>(c1 << 4 | (~c3 & 0x0F)),
          static_cast<uint8_t>(c3 << 4 | c2)};
}

// The access bytes decode to {0, 0, 0, 4}. Trailer value 4 leaves key B readable, so PermissionFor
// grants a key B session nothing in such a sector.
MifareBlock TransportTrailer() {
  return {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
}

// Least significant byte first: value 1 with address 5 becomes 01 00 00 00, FE FF FF FF, 01 00 00
// 00, 05 FA 05 FA.
MifareBlock ValueBlock(int32_t value, uint8_t address) {
  MifareBlock b{};
  const auto v = static_cast<uint32_t>(value);
  for (unsigned i = 0; i < 4; ++i) {
    b[i] = static_cast<uint8_t>(v >> (8 * i));
    b[4 + i] = static_cast<uint8_t>(~b[i]);
    b[8 + i] = b[i];
  }
  b[12] = b[14] = address;
  b[13] = b[15] = static_cast<uint8_t>(~address);
  return b;
}

bool IsValueBlock(const MifareBlock& b) {
  for (unsigned i = 0; i < 4; ++i)
    if (b[4 + i] != static_cast<uint8_t>(~b[i]) || b[8 + i] != b[i]) return false;
  // The card keeps the address bytes but does not care which block they name.
  return b[12] == b[14] && b[13] == b[15] && b[13] == static_cast<uint8_t>(~b[12]);
}

}  // namespace mifare_card

namespace {

namespace st = mifare_status;
namespace mc = mifare_card;

// Who may do something: never, key A, key B, either.
constexpr uint8_t kNever = 0, kA = 1, kB = 2, kAB = 3;

// Data blocks by access value (bit 0 C1, bit 1 C2, bit 2 C3).
struct DataRule {
  uint8_t read, write, increment, decrement;  // decrement also covers transfer and restore
};
constexpr DataRule kDataRules[8] = {
    {kAB, kAB, kAB, kAB},              // 0: transport configuration
    {kAB, kB, kNever, kNever},         // 1 (C1)
    {kAB, kNever, kNever, kNever},     // 2 (C2): read only
    {kAB, kB, kB, kAB},                // 3 (C1 C2): value block, charged with B
    {kAB, kNever, kNever, kAB},        // 4 (C3): value block, decrement only
    {kB, kNever, kNever, kNever},      // 5 (C1 C3)
    {kB, kB, kNever, kNever},          // 6 (C2 C3)
    {kNever, kNever, kNever, kNever},  // 7: nothing
};

// The trailer by its access value. Key A is never readable.
struct TrailerRule {
  uint8_t key_a_write, access_read, access_write, key_b_read, key_b_write;
};
constexpr TrailerRule kTrailerRules[8] = {
    {kA, kA, kNever, kA, kA},               // 0
    {kB, kAB, kNever, kNever, kB},          // 1 (C1)
    {kNever, kA, kNever, kA, kNever},       // 2 (C2)
    {kNever, kAB, kNever, kNever, kNever},  // 3 (C1 C2)
    {kA, kA, kA, kA, kA},                   // 4 (C3): transport configuration
    {kNever, kAB, kB, kNever, kNever},      // 5 (C1 C3)
    {kB, kAB, kB, kNever, kB},              // 6 (C2 C3)
    {kNever, kAB, kNever, kNever, kNever},  // 7
};

Answer Reply(uint16_t status) { return Answer{status, {}, false}; }
Answer Reply(uint16_t status, const AnswerData& data) { return Answer{status, data, false}; }

// Bits 8-11 count the blocks after the first: parameter 0x0304 means blocks 4 to 7.
uint8_t ExtraBlocks(const Request& r) { return static_cast<uint8_t>((r.parameter >> 8) & 0x0F); }

// Access bytes start at trailer byte 6, after key A. Decoding them anew at each call makes a
// rewritten trailer count from the next command on.
std::optional<std::array<uint8_t, 4>> SectorAccess(const MifareClassicMemory& memory, size_t sector) {
  return mc::AccessValues(memory.blocks[mc::TrailerOf(sector)].data() + 6);
}

uint32_t ValueOf(const MifareBlock& b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

Answer MifareReader::Handle(const Request& r, Field& field, uint64_t now_ms) {
  // The transfer buffer only serves the command right after the operation.
  const std::optional<uint32_t> pending = std::exchange(transfer_, std::nullopt);
  switch (r.code) {
    case protocol::cmd::MFCRYPTO_Init:
    case protocol::cmd::MFCRYPTO_Exit: session_.reset(); return Reply(st::kOk);
    case protocol::cmd::MFCRYPTO_LoadKey: return LoadKey(r);
    case protocol::cmd::MFCRYPTO_Select: return Select(r, field, now_ms);
    default: break;
  }
  if (!session_) return Reply(st::kNotAuthenticated);
  // A card that left, or whose epoch no longer equals the one noted at selection, loses its
  // session; block commands then get kNotAuthenticated until a Select succeeds.
  if (!field.Present(session_->card, now_ms) || field.Epoch(session_->card) != session_->epoch) {
    session_.reset();
    return Reply(st::kCardGone);
  }
  // Select opens sessions only on MIFARE Classic records, which is what lets this pointer be used
  // unchecked.
  MifareClassicMemory& memory = field.card(session_->card).as<MifareClassicCard>()->memory;
  switch (r.code) {
    case protocol::cmd::MFCRYPTO_Authenticate: return Authenticate(r, memory);
    case protocol::cmd::MFCRYPTO_Read: return Read(r, memory);
    case protocol::cmd::MFCRYPTO_Write: return Write(r, memory);
    // Increment, decrement and transfer are told apart there; any other code is handled as a
    // restore.
    default: return ValueOperation(r, memory, pending);
  }
}

Answer MifareReader::LoadKey(const Request& r) {
  const uint16_t slot = r.parameter;
  // Slots 0-31 match the 5 bits Authenticate has for the slot; loading a slot again replaces its
  // key.
  if (slot > 31) return Reply(st::kWrongParameter);
  if (r.data.size() != 6) return Reply(st::kWrongLength);
  MifareKey key{};
  std::copy(r.data.begin(), r.data.end(), key.begin());
  keys_[static_cast<uint8_t>(slot)] = key;
  return Reply(st::kOk);
}

// Expects the 4 UID bytes and their XOR: 01 02 03 04 needs 04 as fifth byte. A failed selection
// still ends the old session, and of two present cards with one UID the first wins.
Answer MifareReader::Select(const Request& r, Field& field, uint64_t now_ms) {
  session_.reset();
  if (r.data.size() != 5) return Reply(st::kWrongLength);
  for (size_t i = 0; i < field.size(); ++i) {
    const MifareClassicCard* card = field.card(i).as<MifareClassicCard>();
    if (!card || card->type_a.uid.size() != 4 || !field.Present(i, now_ms)) continue;
    const Bytes& uid = card->type_a.uid;
    const auto check = static_cast<uint8_t>(uid[0] ^ uid[1] ^ uid[2] ^ uid[3]);
    if (!std::equal(uid.begin(), uid.end(), r.data.begin()) || r.data[4] != check) continue;
    session_ = Session{i, field.Epoch(i), std::nullopt, false};
    return Reply(st::kOk, {card->type_a.sak});
  }
  return Reply(st::kNoCard);
}

// The low parameter byte is the block; the high one has the key B choice in bit 7 and the key slot
// in bits 0-4. 0x8305 checks slot 3 against key B of block 5's sector, whose trailer is block 7.
Answer MifareReader::Authenticate(const Request& r, MifareClassicMemory& memory) {
  const auto block = static_cast<uint8_t>(r.parameter);
  const auto selection = static_cast<uint8_t>(r.parameter >> 8);
  // Cleared before the checks, so a refused attempt also ends the access to the sector opened
  // earlier.
  session_->sector.reset();
  if ((selection & 0x60) != 0 || block >= memory.blocks.size()) return Reply(st::kWrongParameter);
  auto key = keys_.find(selection & 0x1F);
  if (key == keys_.end()) return Reply(st::kKeySlotEmpty);
  const bool key_b = (selection & 0x80) != 0;
  const size_t sector = mc::SectorOf(block);
  const MifareBlock& trailer = memory.blocks[mc::TrailerOf(sector)];
  const auto* card_key = trailer.data() + (key_b ? 10 : 0);
  if (!std::equal(key->second.begin(), key->second.end(), card_key)) {
    // A failed authentication halts the card: it has to be selected again.
    session_.reset();
    return Reply(st::kAuthenticationFailed);
  }
  session_->sector = sector;
  session_->key_b = key_b;
  return Reply(st::kOk);
}

// Returns 0 when the block may be used, so callers can test the status directly. Since multi-block
// commands ask this per block, a run that leaves the authenticated sector is refused.
uint16_t MifareReader::Reach(uint8_t block, const MifareClassicMemory& memory) const {
  if (block >= memory.blocks.size()) return st::kWrongParameter;
  if (!session_->sector) return st::kNotAuthenticated;
  if (mc::SectorOf(block) != *session_->sector) return st::kOtherSector;
  return 0;
}

namespace {

// What the key of the session may do in a sector: none at all when the
// sector's key B is readable and the session used key B (such a key B is
// data, not a key).
struct Permission {
  std::array<uint8_t, 4> values;
  uint8_t key;  // kA or kB

  bool May(uint8_t who) const { return (who & key) != 0; }
  const DataRule& Data(uint8_t block) const { return kDataRules[values[mc::GroupOf(block)]]; }
  const TrailerRule& Trailer() const { return kTrailerRules[values[3]]; }
};

// Nullopt means no access at all: contradictory access bytes, or key B used where it is readable.
// Authenticating with such a key still succeeds; the refusal comes with the block command.
std::optional<Permission> PermissionFor(const MifareClassicMemory& memory, size_t sector, bool key_b) {
  auto values = SectorAccess(memory, sector);
  if (!values) return std::nullopt;
  Permission p{*values, key_b ? kB : kA};
  if (key_b && kTrailerRules[p.values[3]].key_b_read != kNever) return std::nullopt;
  return p;
}

}  // namespace

Answer MifareReader::Read(const Request& r, const MifareClassicMemory& memory) {
  const size_t first = r.parameter & 0xFF;
  AnswerData out;
  for (size_t k = 0; k <= ExtraBlocks(r); ++k) {
    // Without this check the cast would wrap: first 250 with k 10 is 260, which would read block
    // 4.
    if (first + k > 255) return Reply(st::kWrongParameter);
    const auto block = static_cast<uint8_t>(first + k);
    if (uint16_t why = Reach(block, memory)) return Reply(why);
    auto permission = PermissionFor(memory, *session_->sector, session_->key_b);
    if (!permission) return Reply(st::kAccessDenied);
    MifareBlock b = memory.blocks[block];
    if (mc::IsTrailer(block)) {
      const TrailerRule& rule = permission->Trailer();
      if (!permission->May(rule.access_read)) return Reply(st::kAccessDenied);
      // Key A always reads as zeros, and key B does too unless the rule lets the session's key
      // read it.
      std::fill(b.begin(), b.begin() + 6, 0x00);
      if (!permission->May(rule.key_b_read)) std::fill(b.begin() + 10, b.end(), 0x00);
    } else if (!permission->May(permission->Data(block).read)) {
      return Reply(st::kAccessDenied);
    }
    out.append(b.data(), b.size());
  }
  return Reply(st::kOk, out);
}

Answer MifareReader::Write(const Request& r, MifareClassicMemory& memory) {
  const size_t first = r.parameter & 0xFF;
  const size_t count = ExtraBlocks(r) + 1u;
  if (r.data.size() != 16 * count) return Reply(st::kWrongLength);
  // Every block is judged before any is written: a refused write changes nothing.
  for (size_t k = 0; k < count; ++k) {
    if (first + k > 255) return Reply(st::kWrongParameter);
    const auto block = static_cast<uint8_t>(first + k);
    if (uint16_t why = Reach(block, memory)) return Reply(why);
    auto permission = PermissionFor(memory, *session_->sector, session_->key_b);
    if (!permission || block == 0) return Reply(st::kAccessDenied);  // block 0 is the manufacturer's
    const uint8_t* data = r.data.data() + 16 * k;
    if (!mc::IsTrailer(block)) {
      if (!permission->May(permission->Data(block).write)) return Reply(st::kAccessDenied);
      continue;
    }
    // Contradicting access bytes would lock the sector for good.
    if (!mc::AccessValues(data + 6)) return Reply(st::kBadAccessBytes);
    // Only parts that differ from the stored trailer need permission, so writing back identical
    // bytes passes even under trailer value 3, which allows no changes. Zeros taken from a masked
    // read count as a change unless the stored key is zeros too.
    const MifareBlock& now = memory.blocks[block];
    const TrailerRule& rule = permission->Trailer();
    auto changes = [&](size_t from, size_t to) { return !std::equal(data + from, data + to, now.begin() + from); };
    if ((changes(0, 6) && !permission->May(rule.key_a_write)) ||
        (changes(6, 10) && !permission->May(rule.access_write)) ||
        (changes(10, 16) && !permission->May(rule.key_b_write)))
      return Reply(st::kAccessDenied);
  }
  // A trailer in this run was judged by the old access bits; the new ones apply from the next
  // command.
  for (size_t k = 0; k < count; ++k)
    std::copy(r.data.begin() + 16 * k, r.data.begin() + 16 * (k + 1), memory.blocks[first + k].begin());
  return Reply(st::kOk);
}

Answer MifareReader::ValueOperation(const Request& r, MifareClassicMemory& memory, std::optional<uint32_t> pending) {
  const bool takes_amount = r.code == protocol::cmd::MFCRYPTO_Increment || r.code == protocol::cmd::MFCRYPTO_Decrement;
  if (takes_amount && r.data.size() != 4) return Reply(st::kWrongLength);
  const auto block = static_cast<uint8_t>(r.parameter);
  if (uint16_t why = Reach(block, memory)) return Reply(why);
  auto permission = PermissionFor(memory, *session_->sector, session_->key_b);
  if (!permission || mc::IsTrailer(block)) return Reply(st::kAccessDenied);
  const DataRule& rule = permission->Data(block);
  MifareBlock& b = memory.blocks[block];

  if (r.code == protocol::cmd::MFCRYPTO_Transfer) {
    if (!pending) return Reply(st::kNothingToTransfer);
    // Transfer goes by the decrement right of the target block, even after an increment; the
    // target need not hold a value block yet.
    if (block == 0 || !permission->May(rule.decrement)) return Reply(st::kAccessDenied);
    // The value and its copies change; the block keeps its own address bytes.
    const MifareBlock v = mc::ValueBlock(static_cast<int32_t>(*pending), 0);
    std::copy(v.begin(), v.begin() + 12, b.begin());
    return Reply(st::kOk);
  }
  const uint8_t who = r.code == protocol::cmd::MFCRYPTO_Increment ? rule.increment : rule.decrement;
  if (!permission->May(who)) return Reply(st::kAccessDenied);
  if (!mc::IsValueBlock(b)) return Reply(st::kNotValueBlock);
  const uint32_t value = ValueOf(b);
  // The amount comes least significant byte first. Unsigned arithmetic wraps without undefined
  // behaviour: 5 minus 7 gives 0xFFFFFFFE, which a transfer stores as -2.
  const uint32_t amount = takes_amount
                              ? static_cast<uint32_t>(r.data[0]) | static_cast<uint32_t>(r.data[1]) << 8 |
                                    static_cast<uint32_t>(r.data[2]) << 16 | static_cast<uint32_t>(r.data[3]) << 24
                              : 0;
  // Two's complement arithmetic on 32 bits, as the card's value is.
  if (r.code == protocol::cmd::MFCRYPTO_Increment)
    transfer_ = value + amount;
  else if (r.code == protocol::cmd::MFCRYPTO_Decrement)
    transfer_ = value - amount;
  else
    transfer_ = value;
  return Reply(st::kOk);
}

}  // namespace corvane::sim
