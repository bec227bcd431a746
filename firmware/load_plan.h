// How a reader takes its firmware, from its selector-0 system information:
// where in the image its part starts, how many bytes of the part the image
// CRC leaves out, and which final record closes the load.
#pragma once

#include <cstdint>

namespace corvane::firmware {

enum class FinalRecord { kShort, kLong };

struct LoadPlan {
  bool known = false;         // false: a reader the loader does not know
  uint32_t start_offset = 0;  // first image byte sent
  uint8_t product_id = 0;     // reply byte 4; 0 for older readers
  uint8_t hardware = 0;       // reply byte 6 (0x20 for 0x52/0x5A); 0 for older readers
  uint32_t crc_window = 0;    // bytes the CRC length leaves out of the part: 0, 576 or 7680
  FinalRecord record = FinalRecord::kLong;
};

// reply: the selector-0 answer of length bytes (length < 0: none).
LoadPlan PlanLoad(const uint8_t* reply, int32_t length);

// CRC length of an image part of part_length bytes, kept to 16 bits.
inline uint16_t CrcLength(const LoadPlan& plan, uint32_t part_length) {
  return static_cast<uint16_t>(part_length - plan.crc_window);
}

}  // namespace corvane::firmware
