// DESFire commands.
#include "command_table.h"
#include "wce_corvane.h"

namespace cmd = corvane::cmd;

extern "C" {

CV_API int32_t CV_DESFire_Authenticate(uint8_t control, uint16_t parameter, uint16_t* status) {
  return CVTL_Transceive(control, cmd::DESFire_Authenticate, parameter, 0, nullptr, 5, 0, nullptr, status);
}

CV_API int32_t CV_DESFire_Read(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                               uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::DESFire_Read, parameter, length, data, 15, limit, reply, status);
}

CV_API int32_t CV_DESFire_Write(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                uint16_t* status) {
  return CVTL_Transceive(control, cmd::DESFire_Write, parameter, length, data, 15, 0, nullptr, status);
}

CV_API int32_t CV_DESFire_LoadKey(uint16_t parameter, uint32_t length, const uint8_t* data, uint16_t* status) {
  return CVTL_Transceive(0, cmd::DESFire_LoadKey, parameter, length, data, 5, 0, nullptr, status);
}

}  // extern "C"
