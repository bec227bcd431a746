// Contact card (ISO 7816) and HSP commands.
#include "protocol/command_table.h"
#include "wce_corvane.h"

namespace row = corvane::protocol::row;

extern "C" {

// Each call here makes a single CVTL_Transceive call and returns its result unchanged. The command
// code comes from the command's table row. The on/off and setup calls also take length, time and
// limit from that row and send a null data pointer, while the transceive calls forward the
// caller's own values. Nothing is checked or stored here, so pointers and lengths arrive below
// exactly as the caller gave them.
CV_API int32_t CV_ISO7816_OnOff(uint8_t control, uint16_t parameter, uint8_t* reply, uint16_t* status) {
  // A constexpr reference binds only to an object with static storage duration, so the table rows
  // must remain such objects.
  constexpr auto& r = row::ISO7816_OnOff;
  return CVTL_Transceive(control, r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r), reply,
                         status);
}

// Passes a null reply buffer, so the outcome reaches the caller only through the return value and
// the status word.
CV_API int32_t CV_ISO7816_Setup(uint8_t control, uint16_t parameter, uint16_t* status) {
  constexpr auto& r = row::ISO7816_Setup;
  return CVTL_Transceive(control, r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r), nullptr,
                         status);
}

CV_API int32_t CV_ISO7816T0_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, row::ISO7816T0_Transceive.code, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_ISO7816T1_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, row::ISO7816T1_Transceive.code, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_ISO7816TE_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, row::ISO7816TE_Transceive.code, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_ISO7816TE_Setup(uint8_t control, uint16_t parameter, uint16_t* status) {
  constexpr auto& r = row::ISO7816TE_Setup;
  return CVTL_Transceive(control, r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r), nullptr,
                         status);
}

// Unlike the setup calls, this forwards a reply buffer, although the limit still comes from the
// row and the caller cannot choose it.
CV_API int32_t CV_HSP_OnOff(uint8_t control, uint16_t parameter, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::HSP_OnOff;
  return CVTL_Transceive(control, r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r), reply,
                         status);
}

CV_API int32_t CV_HSP_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, row::HSP_Transceive.code, parameter, length, data, time, limit, reply, status);
}

}  // extern "C"
