// ISO/IEC 14443 type A, B, BI and C commands.
#include "command_table.h"
#include "wce_corvane.h"

namespace cmd = corvane::cmd;

namespace {
// APGen with this parameter bit carries no data byte.
constexpr uint16_t kApGenWithoutData = 0x40;
}  // namespace

extern "C" {

CV_API int32_t CV_ISO14443A_Request(uint16_t parameter, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(0, cmd::ISO14443A_Request, parameter, 0, nullptr, 2, 2, reply, status);
}

CV_API int32_t CV_ISO14443A_Anticollision(uint16_t parameter, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(0, cmd::ISO14443A_Anticollision, parameter, 0, nullptr, 5, 5, reply, status);
}

CV_API int32_t CV_ISO14443A_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::ISO14443A_Transceive, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_ISO14443B_Setup(uint16_t parameter, uint16_t* status) {
  return CVTL_Transceive(0, cmd::ISO14443B_Setup, parameter, 0, nullptr, 2, 0, nullptr, status);
}

CV_API int32_t CV_ISO14443B_Request(uint16_t parameter, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(0, cmd::ISO14443B_Request, parameter, 0, nullptr, 10, 192, reply, status);
}

CV_API int32_t CV_ISO14443B_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::ISO14443B_Transceive, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_ISO14443Bi_APGen(uint16_t parameter, const uint8_t* data, uint8_t* reply, uint16_t* status) {
  const uint32_t length = (parameter & kApGenWithoutData) != 0 ? 0 : 1;
  return CVTL_Transceive(0, cmd::ISO14443Bi_APGen, parameter, length, data, 2, 27, reply, status);
}

CV_API int32_t CV_ISO14443Bi_Attrib(uint8_t control, uint16_t parameter, const uint8_t* data, uint16_t* status) {
  return CVTL_Transceive(control, cmd::ISO14443Bi_Attrib, parameter, 4, data, 2, 0, nullptr, status);
}

CV_API int32_t CV_ISO14443Bi_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                        uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::ISO14443Bi_Transceive, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_ISO14443Bi_DiscWait(uint8_t control, uint16_t parameter, uint16_t* status) {
  return CVTL_Transceive(control, cmd::ISO14443Bi_DiscWait, parameter, 0, nullptr, 10, 0, nullptr, status);
}

CV_API int32_t CV_ISO14443C_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, cmd::ISO14443C_Transceive, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_ISO14443AB_Multransceive(uint8_t control, uint16_t parameter, uint32_t length,
                                           const uint8_t* data, uint16_t time, uint16_t limit, uint8_t* reply,
                                           uint16_t* status) {
  return CVTL_Transceive(control, cmd::ISO14443AB_Multransceive, parameter, length, data, time, limit, reply,
                         status);
}

}  // extern "C"
