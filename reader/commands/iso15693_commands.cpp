// ISO 15693 vicinity tag commands.
#include "protocol/command_table.h"
#include "wce_corvane.h"

namespace row = corvane::protocol::row;

extern "C" {

CV_API int32_t CV_ISO15693_Inventory(uint16_t parameter, const uint8_t* mask, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::ISO15693_Inventory;
  static_assert(r.length == corvane::protocol::kComputed);
  // The mask record is its bit count and as many bytes as those bits need;
  // exactly that much goes on the line. Without a record its bit count is
  // missing too: the exchange refuses the missing data.
  const uint32_t length = mask != nullptr ? static_cast<uint16_t>(((mask[0] + 7) >> 3) + 1) : 1;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, length, mask, FixedTime(r), FixedLimit(r), reply, status);
}

CV_API int32_t CV_ISO15693_SetICState(uint16_t parameter, const uint8_t* data, uint16_t* status) {
  constexpr auto& r = row::ISO15693_SetICState;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), data, FixedTime(r), FixedLimit(r), nullptr,
                         status);
}

CV_API int32_t CV_ISO15693_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, row::ISO15693_Transceive.code, parameter, length, data, time, limit, reply, status);
}

}  // extern "C"
