// Security access module commands.
#include "protocol/command_table.h"
#include "wce_corvane.h"

namespace row = corvane::protocol::row;

extern "C" {

// The caller picks control byte and parameter, while the row sets time and limit; `reply` must
// have room for that limit.
CV_API int32_t CV_SAM_Init(uint8_t control, uint16_t parameter, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::SAM_Init;
  return CVTL_Transceive(control, r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r), reply,
                         status);
}

// Takes the control byte but no parameter, which the row fixes, and expects no reply data.
CV_API int32_t CV_SAM_Exit(uint8_t control, uint16_t* status) {
  constexpr auto& r = row::SAM_Exit;
  return CVTL_Transceive(control, r.code, FixedParameter(r), FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         nullptr, status);
}

// Apart from the code, everything is the caller's: `length` must match `data`, and `limit` must
// fit `reply`.
CV_API int32_t CV_SAM_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, row::SAM_Transceive.code, parameter, length, data, time, limit, reply, status);
}

}  // extern "C"
