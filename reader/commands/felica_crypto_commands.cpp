// FeliCa crypto-module commands.
#include "protocol/command_table.h"
#include "wce_corvane.h"

namespace row = corvane::protocol::row;

extern "C" {

// These calls forward crypto-module requests to CVTL_Transceive, filling whatever the caller
// cannot set from the command's table row. The FeliCa helpers use only the dispatch call.
CV_API int32_t CV_FeliCRYPTO_Init(uint8_t control, uint16_t* status) {
  constexpr auto& r = row::FeliCRYPTO_Init;
  return CVTL_Transceive(control, r.code, FixedParameter(r), FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         nullptr, status);
}

CV_API int32_t CV_FeliCRYPTO_Exit(uint8_t control, uint16_t* status) {
  constexpr auto& r = row::FeliCRYPTO_Exit;
  return CVTL_Transceive(control, r.code, FixedParameter(r), FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         nullptr, status);
}

CV_API int32_t CV_FeliCRYPTO_Setup(uint8_t control, uint16_t parameter, uint16_t* status) {
  constexpr auto& r = row::FeliCRYPTO_Setup;
  return CVTL_Transceive(control, r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r), nullptr,
                         status);
}

CV_API int32_t CV_FeliCRYPTO_Dispatch(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, row::FeliCRYPTO_Dispatch.code, parameter, length, data, time, limit, reply, status);
}

// The parameter is fixed by the row, so the key data and its length are all that distinguish one
// load from another on the same control value.
CV_API int32_t CV_FeliCRYPTO_LoadKey(uint8_t control, uint32_t length, const uint8_t* data, uint16_t* status) {
  constexpr auto& r = row::FeliCRYPTO_LoadKey;
  return CVTL_Transceive(control, r.code, FixedParameter(r), length, data, FixedTime(r), FixedLimit(r), nullptr,
                         status);
}

}  // extern "C"
