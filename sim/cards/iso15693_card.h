// ISO/IEC 15693 tags: identity and memory blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/cards/technology.h"
#include "sim/hex.h"

namespace corvane::sim {

struct Iso15693Card {
  static constexpr Technology kTechnology = Technology::kIso15693;
  Bytes uid;  // 8 bytes, in the order the reader returns it
  uint8_t dsfid = 0, afi = 0;
  size_t block_size = 4;
  std::vector<Bytes> blocks;
};

}  // namespace corvane::sim
