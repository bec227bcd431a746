// The MIFARE Classic helpers' state and card formats, each written once: the
// sector geometry, the block range step, the trailer record and the value
// block. The helpers' exports are in mifare_helpers.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvane::commands::mifare {

inline constexpr size_t kBlockSize = 16;
inline constexpr uint8_t kLastSector = 39;
inline constexpr size_t kTrailerRecordSize = 17;
inline constexpr size_t kReadEntrySize = 1 + kBlockSize;
inline constexpr size_t kCounterEntrySize = 5;
inline constexpr size_t kOperationEntrySize = 5;
inline constexpr size_t kValueSize = 4;

// Process-wide, zeroed at load. A trailer block of 0 means that no sector has
// been opened yet: no sector's trailer is block 0.
struct State {
  uint8_t current_block = 0;
  uint8_t trailer_block = 0;
  uint8_t block_buffer[kBlockSize] = {};
};
State& TheState();

// Sectors 0-31 have 4 blocks, sectors 32-39 have 16; the trailer is the last.
constexpr uint8_t TrailerBlockOf(uint8_t sector) {
  return sector <= 31 ? static_cast<uint8_t>(4 * sector + 3) : static_cast<uint8_t>(16 * sector + 143);
}
// Data blocks of the sector whose trailer this is: 3 or 15.
constexpr uint8_t DataBlocksBefore(uint8_t trailer_block) { return trailer_block > 127 ? 15 : 3; }
constexpr uint8_t FirstBlockBefore(uint8_t trailer_block) {
  return static_cast<uint8_t>(trailer_block - DataBlocksBefore(trailer_block));
}

// The block range step over the open sector: bits 4-7 the first block, bits
// 0-3 the last, from the sector's first block. A valid range sets the state's
// current block to its first absolute block and gives the block count.
std::optional<size_t> StepRange(State& state, uint32_t range);

// Trailer block bytes -> the 17-byte record (key B, general purpose byte, the
// four access values, key A). The access values come from bytes 7 and 8.
void DecodeTrailer(const uint8_t block[kBlockSize], uint8_t record[kTrailerRecordSize]);
// Access values (each 0-7: bit 0 C1, bit 1 C2, bit 2 C3) of blocks 0-3 ->
// trailer bytes 6-8 with their inverted copies.
void EncodeAccessBytes(const uint8_t values[4], uint8_t bytes[3]);

// The value block for a 4-byte value and the block's own address.
void BuildValueBlock(const uint8_t value[kValueSize], uint8_t address, uint8_t block[kBlockSize]);
// True when the block holds a value, its inverse and the value again, and
// the address, inverted, the address, inverted, naming `address`.
bool IsValueBlockFor(const uint8_t block[kBlockSize], uint8_t address);

}  // namespace corvane::commands::mifare
