// FeliCa crypto-module commands.
#include "command_table.h"
#include "wce_corvane.h"

namespace cmd = corvane::cmd;

extern "C" {

CV_API int32_t CV_FeliCRYPTO_Init(uint8_t control, uint16_t* status) {
  return CVTL_Transceive(control, cmd::FeliCRYPTO_Init, 0, 0, nullptr, 200, 0, nullptr, status);
}

CV_API int32_t CV_FeliCRYPTO_Exit(uint8_t control, uint16_t* status) {
  return CVTL_Transceive(control, cmd::FeliCRYPTO_Exit, 0, 0, nullptr, 10, 0, nullptr, status);
}

CV_API int32_t CV_FeliCRYPTO_Setup(uint8_t control, uint16_t parameter, uint16_t* status) {
  return CVTL_Transceive(control, cmd::FeliCRYPTO_Setup, parameter, 0, nullptr, 50, 0, nullptr, status);
}

CV_API int32_t CV_FeliCRYPTO_Dispatch(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::FeliCRYPTO_Dispatch, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_FeliCRYPTO_LoadKey(uint8_t control, uint32_t length, const uint8_t* data, uint16_t* status) {
  return CVTL_Transceive(control, cmd::FeliCRYPTO_LoadKey, 0, length, data, 10, 0, nullptr, status);
}

}  // extern "C"
