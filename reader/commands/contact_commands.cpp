// Contact card (ISO 7816) and HSP commands.
#include "command_table.h"
#include "wce_corvane.h"

namespace cmd = corvane::cmd;

extern "C" {

CV_API int32_t CV_ISO7816_OnOff(uint8_t control, uint16_t parameter, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::ISO7816_OnOff, parameter, 0, nullptr, 60, 32, reply, status);
}

CV_API int32_t CV_ISO7816_Setup(uint8_t control, uint16_t parameter, uint16_t* status) {
  return CVTL_Transceive(control, cmd::ISO7816_Setup, parameter, 0, nullptr, 60, 0, nullptr, status);
}

CV_API int32_t CV_ISO7816T0_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::ISO7816T0_Transceive, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_ISO7816T1_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::ISO7816T1_Transceive, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_ISO7816TE_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::ISO7816TE_Transceive, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_ISO7816TE_Setup(uint8_t control, uint16_t parameter, uint16_t* status) {
  return CVTL_Transceive(control, cmd::ISO7816TE_Setup, parameter, 0, nullptr, 60, 0, nullptr, status);
}

CV_API int32_t CV_HSP_OnOff(uint8_t control, uint16_t parameter, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::HSP_OnOff, parameter, 0, nullptr, 5, 32, reply, status);
}

CV_API int32_t CV_HSP_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::HSP_Transceive, parameter, length, data, time, limit, reply, status);
}

}  // extern "C"
