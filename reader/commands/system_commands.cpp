// Reader system commands: each export fixes the values its command never
// varies and returns the frame exchange's result untouched.
#include "command_table.h"
#include "wce_corvane.h"

namespace {
// Stop and reset may go unanswered: the reader might be gone already.
constexpr uint8_t kMayStaySilent = 0x20;
}  // namespace

namespace cmd = corvane::cmd;

extern "C" {

CV_API int32_t CV_Get_SysInfo(uint16_t parameter, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(0, cmd::Get_SysInfo, parameter, 0, nullptr, 3, 128, reply, status);
}

CV_API int32_t CV_Get_SysValue(uint16_t parameter, uint16_t* status) {
  return CVTL_Transceive(0, cmd::Get_SysValue, parameter, 0, nullptr, 2, 0, nullptr, status);
}

CV_API int32_t CV_Set_SysModes(uint16_t parameter, uint16_t* status) {
  return CVTL_Transceive(0, cmd::Set_SysModes, parameter, 0, nullptr, 3, 0, nullptr, status);
}

CV_API int32_t CV_Stop_Reader(uint16_t* status) {
  return CVTL_Transceive(kMayStaySilent, cmd::Stop_Reader, 0, 0, nullptr, 3, 0, nullptr, status);
}

CV_API int32_t CV_Reset_Reader(uint16_t* status) {
  return CVTL_Transceive(kMayStaySilent, cmd::Reset_Reader, 0, 0, nullptr, 3, 0, nullptr, status);
}

CV_API int32_t CV_Set_BaudRate(uint16_t parameter, uint16_t* status) {
  return CVTL_Transceive(0, cmd::Set_BaudRate, parameter, 0, nullptr, 2, 0, nullptr, status);
}

CV_API int32_t CV_Connect_Reader(const uint8_t* data, uint16_t* status) {
  return CVTL_Transceive(0, cmd::Connect_Reader, 0, 5, data, 3, 0, nullptr, status);
}

CV_API int32_t CV_Disconnect_Reader(uint16_t* status) {
  return CVTL_Transceive(0, cmd::Disconnect_Reader, 0, 0, nullptr, 3, 0, nullptr, status);
}

CV_API int32_t CV_Set_RFDriver(uint16_t parameter, uint16_t* status) {
  return CVTL_Transceive(0, cmd::Set_RFDriver, parameter, 0, nullptr, 4, 0, nullptr, status);
}

}  // extern "C"
