// Generic tag commands and the discovery of cards in the field.
#include "command_table.h"
#include "felica_card.h"
#include "wce_corvane.h"

namespace cmd = corvane::cmd;

namespace {
// Inventory reply time: one slot per count in the low nibble, short slots
// when this bit is set.
constexpr uint16_t kInventorySlotMask = 0x0F;
constexpr uint16_t kInventoryShortSlots = 0x20;
}  // namespace

extern "C" {

CV_API int32_t CV_TAG_ScanOnOff(uint16_t parameter, uint16_t* status) {
  return CVTL_Transceive(0, cmd::TAG_ScanOnOff, parameter, 0, nullptr, 2, 0, nullptr, status);
}

CV_API int32_t CV_TAG_Enumerate(uint16_t parameter, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(0, cmd::TAG_Enumerate, parameter, 0, nullptr, 15, limit, reply, status);
}

CV_API int32_t CV_TAG_Select(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                             uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::TAG_Select, parameter, length, data, 2, limit, reply, status);
}

CV_API int32_t CV_TAG_Halt(uint32_t length, const uint8_t* data, uint16_t* status) {
  return CVTL_Transceive(0, cmd::TAG_Halt, 0, length, data, 2, 0, nullptr, status);
}

CV_API int32_t CV_TAG_Setup(uint8_t control, uint16_t parameter, uint16_t* status) {
  return CVTL_Transceive(control, cmd::TAG_Setup, parameter, 0, nullptr, 2, 0, nullptr, status);
}

CV_API int32_t CV_TAG_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::TAG_Transceive, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_TAG_Deselect(uint8_t control, uint16_t parameter, uint16_t time, uint16_t* status) {
  return CVTL_Transceive(control, cmd::TAG_Deselect, parameter, 0, nullptr, time, 0, nullptr, status);
}

CV_API int32_t CV_TAG_Inventory(uint16_t parameter, uint16_t limit, uint8_t* reply, uint16_t* status) {
  const uint16_t slots = (parameter & kInventorySlotMask) + 1;
  const uint16_t slot_time = (parameter & kInventoryShortSlots) != 0 ? 2 : 10;
  const auto time = static_cast<uint16_t>(slots * slot_time);
  return CVTL_Transceive(0, cmd::TAG_Inventory, parameter, 0, nullptr, time, limit, reply, status);
}

CV_API int32_t CV_TAG_TransceiveBlocks(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::TAG_TransceiveBlocks, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_TAG_GlobalTransceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::TAG_GlobalTransceive, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_TAG_IsCardPresent(uint16_t parameter, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(0, cmd::TAG_IsCardPresent, parameter, 0, nullptr, 15, limit, reply, status);
}

CV_API int32_t CV_SCARD_Discover(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  const int32_t result =
      CVTL_Transceive(control, cmd::SCARD_Discover, parameter, length, data, time, limit, reply, status);
  corvane::RememberFelicaCard(result, reply);
  return result;
}

}  // extern "C"
