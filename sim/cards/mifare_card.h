// MIFARE Classic 1K and 4K cards and the reader's side of them: its key
// store, selection by serial, authentication of a sector with a stored key,
// block reads and writes, value operations, and the access conditions of
// every sector trailer, as a card enforces them. No Crypto1 is played on the
// line: the host only names the key slot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "sim/cards/iso14443_card.h"
#include "sim/cards/technology.h"
#include "sim/reader/frame.h"

namespace corvane::sim {

class Field;

using MifareBlock = std::array<uint8_t, 16>;
using MifareKey = std::array<uint8_t, 6>;
// The reader's key store: slot (0-31) -> key.
using MifareKeyStore = std::map<uint8_t, MifareKey>;

// The card's memory: 64 blocks (1K) or 256 (4K), block 0 the manufacturer's.
struct MifareClassicMemory {
  std::vector<MifareBlock> blocks;
  bool four_k() const { return blocks.size() == 256; }
};

// A MIFARE Classic card: a type A card (a 4-byte UID, SAK 08 or 18) with
// the memory above.
struct MifareClassicCard {
  static constexpr Technology kTechnology = Technology::kIso14443A;
  TypeACard type_a;
  MifareClassicMemory memory;
};

// The status words the simulated reader answers the MIFARE commands with.
// Their low bytes differ from each other and from 0, because the library's
// block helpers keep only the low byte per block.
namespace mifare_status {
inline constexpr uint16_t kOk = 0x0000;
inline constexpr uint16_t kNoCard = 0x6400;    // selection: no such card in the field
inline constexpr uint16_t kCardGone = 0x6581;  // the selected card has left the field
inline constexpr uint16_t kWrongLength = 0x6700;
inline constexpr uint16_t kWrongParameter = 0x6A86;    // slot above 31, key selection bits 5-6, block not on the card
inline constexpr uint16_t kNotAuthenticated = 0x00C1;  // no card selected, or no sector authenticated since
inline constexpr uint16_t kAuthenticationFailed = 0x00C2;  // the key is not the sector's; select again
inline constexpr uint16_t kKeySlotEmpty = 0x00C3;
inline constexpr uint16_t kOtherSector = 0x00C4;   // block outside the authenticated sector
inline constexpr uint16_t kAccessDenied = 0x00C5;  // the trailer's access bits forbid it for this key
inline constexpr uint16_t kNotValueBlock = 0x00C6;
inline constexpr uint16_t kBadAccessBytes = 0x00C7;     // trailer write whose access bytes contradict their copies
inline constexpr uint16_t kNothingToTransfer = 0x00C8;  // transfer not right after increment, decrement or restore
}  // namespace mifare_status

// The card's geometry and formats, reckoned here on the card's side.
namespace mifare_card {
size_t SectorCount(const MifareClassicMemory& memory);
size_t SectorOf(uint8_t block);
uint8_t FirstBlockOf(size_t sector);
uint8_t TrailerOf(size_t sector);
bool IsTrailer(uint8_t block);
// 0-3: the access group of a block within its sector (3 = the trailer; in a
// 16-block sector blocks 0-4, 5-9 and 10-14 share groups 0, 1 and 2).
size_t GroupOf(uint8_t block);
// The access value (bit 0 C1, bit 1 C2, bit 2 C3) of each group, or none when
// bytes 6-8 contradict their inverted copies.
std::optional<std::array<uint8_t, 4>> AccessValues(const uint8_t bytes[3]);
std::array<uint8_t, 3> AccessBytes(const std::array<uint8_t, 4>& values);
// Key A, access FF 07 80, general purpose byte 69, key B: all keys FF.
MifareBlock TransportTrailer();
MifareBlock ValueBlock(int32_t value, uint8_t address);
bool IsValueBlock(const MifareBlock& block);
}  // namespace mifare_card

class MifareReader {
 public:
  explicit MifareReader(MifareKeyStore keys) : keys_(std::move(keys)) {}

  // Commands 96 to 106 (init, exit, select, authenticate, read, write,
  // increment, decrement, restore, transfer, load key).
  Answer Handle(const Request& r, Field& field, uint64_t now_ms);
  // The field was switched off or polled anew: the card's session ends.
  void Reset() { session_.reset(); }

 private:
  struct Session {
    size_t card;
    uint64_t epoch;
    std::optional<size_t> sector;  // authenticated sector
    bool key_b = false;            // authenticated with key B
  };

  Answer LoadKey(const Request& r);
  Answer Select(const Request& r, Field& field, uint64_t now_ms);
  Answer Authenticate(const Request& r, MifareClassicMemory& memory);
  Answer Read(const Request& r, const MifareClassicMemory& memory);
  Answer Write(const Request& r, MifareClassicMemory& memory);
  Answer ValueOperation(const Request& r, MifareClassicMemory& memory, std::optional<uint32_t> pending);

  // 0 when the session may reach the block; otherwise the status to answer.
  uint16_t Reach(uint8_t block, const MifareClassicMemory& memory) const;

  MifareKeyStore keys_;
  std::optional<Session> session_;
  // The card's transfer buffer: set by increment, decrement and restore, good
  // for the one command that follows.
  std::optional<uint32_t> transfer_;
};

}  // namespace corvane::sim
