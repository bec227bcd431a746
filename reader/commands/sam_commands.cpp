// Security access module commands.
#include "command_table.h"
#include "wce_corvane.h"

namespace cmd = corvane::cmd;

extern "C" {

CV_API int32_t CV_SAM_Init(uint8_t control, uint16_t parameter, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::SAM_Init, parameter, 0, nullptr, 120, 15, reply, status);
}

CV_API int32_t CV_SAM_Exit(uint8_t control, uint16_t* status) {
  return CVTL_Transceive(control, cmd::SAM_Exit, 0, 0, nullptr, 2, 0, nullptr, status);
}

CV_API int32_t CV_SAM_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::SAM_Transceive, parameter, length, data, time, limit, reply, status);
}

}  // extern "C"
