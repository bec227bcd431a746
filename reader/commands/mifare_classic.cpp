#include "reader/commands/mifare_classic.h"

namespace corvane::commands::mifare {

// Each call gives the same object, so a sector opened by one export is still open for the next,
// and a new opening replaces it for all callers.
State& TheState() {
  static State state;
  return state;
}

// The state changes only when the range is valid; a refused range leaves the current block as it
// was.
std::optional<size_t> StepRange(State& state, uint32_t range) {
  // Before any sector is open there is no sector to count from; block 0 (the
  // manufacturer block) must never be reached by accident.
  if (state.trailer_block == 0) return std::nullopt;
  // With trailer block 7, range 0x12 gives first 1 and last 2, so the current block becomes 4 + 1
  // = 5 and the count is 2. Bits above the low eight are ignored.
  const uint8_t first = (range >> 4) & 0x0F;
  const uint8_t last = range & 0x0F;
  if (last < first) return std::nullopt;
  // The index equal to the data block count is the trailer itself, so `>=` keeps data and counter
  // operations off the keys: in a 4-block sector the highest index accepted is 2.
  if (last >= DataBlocksBefore(state.trailer_block)) return std::nullopt;
  state.current_block = static_cast<uint8_t>(FirstBlockBefore(state.trailer_block) + first);
  return static_cast<size_t>(last - first + 1);
}

// Reads C1 from the high half of byte 7, and C2 and C3 from byte 8. The inverted copies in byte 6
// and the low half of byte 7 are not compared, so a mismatch there goes unreported.
void DecodeTrailer(const uint8_t block[kBlockSize], uint8_t record[kTrailerRecordSize]) {
  for (size_t i = 0; i < 6; ++i) record[i] = block[10 + i];
  record[6] = block[9];
  for (unsigned i = 0; i < 4; ++i) {
    // Bytes 7 and 8 of 0x07 and 0x80 give 0, 0, 0 for the data blocks and 4 for the trailer, as
    // only C3 of block 3 is set.
    const unsigned c1 = (block[7] >> (4 + i)) & 1;
    const unsigned c2 = (block[8] >> i) & 1;
    const unsigned c3 = (block[8] >> (4 + i)) & 1;
    record[7 + i] = static_cast<uint8_t>(c1 | c2 << 1 | c3 << 2);
  }
  for (size_t i = 0; i < 6; ++i) record[11 + i] = block[i];
}

// Uses just the low three bits of each value, so a larger one would be cut silently;
// CV_MIFARE_SetTrailer refuses values above 7 before it calls this.
void EncodeAccessBytes(const uint8_t values[4], uint8_t bytes[3]) {
  unsigned c1 = 0, c2 = 0, c3 = 0;
  for (unsigned i = 0; i < 4; ++i) {
    c1 |= (values[i] & 1u) << i;
    c2 |= ((values[i] >> 1) & 1u) << i;
    c3 |= ((values[i] >> 2) & 1u) << i;
  }
  // Each inverted half must be masked to four bits, or the ones that `~` sets higher up would
  // spill into the neighbouring half. Values 0, 0, 0, 4 give c3 = 8 and the bytes 0xFF, 0x07,
  // 0x80.
  bytes[0] = static_cast<uint8_t>((~c2 & 0x0F) << 4 | (~c1 & 0x0F));
  bytes[1] = static_cast<uint8_t>(c1 << 4 | (~c3 & 0x0F));
  bytes[2] = static_cast<uint8_t>(c3 << 4 | c2);
}

// Value bytes are copied in the order given. Value 01 00 00 00 at address 5 becomes 01 00 00 00 FE
// FF FF FF 01 00 00 00 05 FA 05 FA.
void BuildValueBlock(const uint8_t value[kValueSize], uint8_t address, uint8_t block[kBlockSize]) {
  for (size_t i = 0; i < kValueSize; ++i) {
    block[i] = value[i];
    block[4 + i] = static_cast<uint8_t>(~value[i]);
    block[8 + i] = value[i];
  }
  block[12] = address;
  block[13] = static_cast<uint8_t>(~address);
  block[14] = address;
  block[15] = static_cast<uint8_t>(~address);
}

// A well-formed value block that names another address is also rejected, as happens after a copy
// that kept the old address. An all-zero block fails at the first inverse.
bool IsValueBlockFor(const uint8_t block[kBlockSize], uint8_t address) {
  for (size_t i = 0; i < kValueSize; ++i) {
    // The cast is needed because `~` works on an int: 0xFE would become a large negative-side
    // pattern instead of 0x01 and never match.
    if (static_cast<uint8_t>(~block[4 + i]) != block[i] || block[8 + i] != block[i]) return false;
  }
  const auto inverse = static_cast<uint8_t>(~address);
  return block[12] == address && block[13] == inverse && block[14] == address && block[15] == inverse;
}

}  // namespace corvane::commands::mifare
