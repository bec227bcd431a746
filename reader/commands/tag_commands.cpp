// Generic tag commands and the discovery of cards in the field.
#include "protocol/command_table.h"
#include "reader/commands/felica_card.h"
#include "wce_corvane.h"

namespace row = corvane::protocol::row;

namespace {
// Inventory reply time: one slot per count in the low nibble, short slots
// when this bit is set.
constexpr uint16_t kInventorySlotMask = 0x0F;
// This bit lies outside the 0x0F slot mask, so slot count and slot length are chosen
// independently.
constexpr uint16_t kInventoryShortSlots = 0x20;
// Reply times count in units of 10 ms, so a short slot allows 20 ms and a normal one 100 ms.
constexpr uint16_t kShortSlotTime = 2;
constexpr uint16_t kSlotTime = 10;
}  // namespace

extern "C" {

CV_API int32_t CV_TAG_ScanOnOff(uint16_t parameter, uint16_t* status) {
  constexpr auto& r = row::TAG_ScanOnOff;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         nullptr, status);
}

CV_API int32_t CV_TAG_Enumerate(uint16_t parameter, uint16_t limit, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::TAG_Enumerate;
  // The limit is the caller's, not the row's, so reply must have room for that many bytes.
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, FixedTime(r), limit, reply,
                         status);
}

CV_API int32_t CV_TAG_Select(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data, uint16_t limit,
                             uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::TAG_Select;
  return CVTL_Transceive(control, r.code, parameter, length, data, FixedTime(r), limit, reply, status);
}

CV_API int32_t CV_TAG_Halt(uint32_t length, const uint8_t* data, uint16_t* status) {
  constexpr auto& r = row::TAG_Halt;
  return CVTL_Transceive(FixedControl(r), r.code, FixedParameter(r), length, data, FixedTime(r), FixedLimit(r), nullptr,
                         status);
}

CV_API int32_t CV_TAG_Setup(uint8_t control, uint16_t parameter, uint16_t* status) {
  constexpr auto& r = row::TAG_Setup;
  return CVTL_Transceive(control, r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r), nullptr,
                         status);
}

CV_API int32_t CV_TAG_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  // Only the command code is taken from the row; everything else is the caller's, including a time
  // long enough for the tag's answer.
  return CVTL_Transceive(control, row::TAG_Transceive.code, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_TAG_Deselect(uint8_t control, uint16_t parameter, uint16_t time, uint16_t* status) {
  constexpr auto& r = row::TAG_Deselect;
  return CVTL_Transceive(control, r.code, parameter, FixedLength(r), nullptr, time, FixedLimit(r), nullptr, status);
}

CV_API int32_t CV_TAG_Inventory(uint16_t parameter, uint16_t limit, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::TAG_Inventory;
  static_assert(r.time == corvane::protocol::kComputed);
  const uint16_t slots = (parameter & kInventorySlotMask) + 1;
  const uint16_t slot_time = (parameter & kInventoryShortSlots) != 0 ? kShortSlotTime : kSlotTime;
  const auto time = static_cast<uint16_t>(slots * slot_time);
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, time, limit, reply, status);
}

CV_API int32_t CV_TAG_TransceiveBlocks(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, row::TAG_TransceiveBlocks.code, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_TAG_GlobalTransceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, row::TAG_GlobalTransceive.code, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_TAG_IsCardPresent(uint16_t parameter, uint16_t limit, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::TAG_IsCardPresent;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, FixedTime(r), limit, reply,
                         status);
}

CV_API int32_t CV_SCARD_Discover(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  const int32_t result =
      CVTL_Transceive(control, row::SCARD_Discover.code, parameter, length, data, time, limit, reply, status);
  corvane::commands::RememberFelicaCard(result, reply);
  return result;
}

}  // extern "C"
