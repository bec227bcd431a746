// DESFire commands.
#include "protocol/command_table.h"
#include "wce_corvane.h"

namespace row = corvane::protocol::row;

extern "C" {

// These calls combine caller arguments with fixed values from the command's table row and pass
// them to CVTL_Transceive, returning its result as it is. What a caller may not choose, such as
// the time, is read from the row.
CV_API int32_t CV_DESFire_Authenticate(uint8_t control, uint16_t parameter, uint16_t* status) {
  constexpr auto& r = row::DESFire_Authenticate;
  return CVTL_Transceive(control, r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r), nullptr,
                         status);
}

// The limit is the caller's because the reply goes into the caller's buffer; only code and time
// are fixed.
CV_API int32_t CV_DESFire_Read(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                               uint16_t limit, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::DESFire_Read;
  return CVTL_Transceive(control, r.code, parameter, length, data, FixedTime(r), limit, reply, status);
}

CV_API int32_t CV_DESFire_Write(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                uint16_t* status) {
  constexpr auto& r = row::DESFire_Write;
  return CVTL_Transceive(control, r.code, parameter, length, data, FixedTime(r), FixedLimit(r), nullptr, status);
}

// Has no control argument: the row supplies it through FixedControl, so callers cannot vary it per
// call.
CV_API int32_t CV_DESFire_LoadKey(uint16_t parameter, uint32_t length, const uint8_t* data, uint16_t* status) {
  constexpr auto& r = row::DESFire_LoadKey;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, length, data, FixedTime(r), FixedLimit(r), nullptr,
                         status);
}

}  // extern "C"
