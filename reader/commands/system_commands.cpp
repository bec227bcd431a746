// Reader system commands: each export takes the values its command never
// varies from the command table and returns the frame exchange's result
// untouched.
#include "protocol/command_table.h"
#include "wce_corvane.h"

// The Fixed* accessors are found through their argument, a corvane row.
namespace row = corvane::protocol::row;

extern "C" {

CV_API int32_t CV_Get_SysInfo(uint16_t parameter, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::Get_SysInfo;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         reply, status);
}

CV_API int32_t CV_Get_SysValue(uint16_t parameter, uint16_t* status) {
  constexpr auto& r = row::Get_SysValue;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         nullptr, status);
}

CV_API int32_t CV_Set_SysModes(uint16_t parameter, uint16_t* status) {
  constexpr auto& r = row::Set_SysModes;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         nullptr, status);
}

// Stop and reset may go unanswered (their row's control has bit 0x20): the
// reader might be gone already.
CV_API int32_t CV_Stop_Reader(uint16_t* status) {
  constexpr auto& r = row::Stop_Reader;
  return CVTL_Transceive(FixedControl(r), r.code, FixedParameter(r), FixedLength(r), nullptr, FixedTime(r),
                         FixedLimit(r), nullptr, status);
}

CV_API int32_t CV_Reset_Reader(uint16_t* status) {
  constexpr auto& r = row::Reset_Reader;
  return CVTL_Transceive(FixedControl(r), r.code, FixedParameter(r), FixedLength(r), nullptr, FixedTime(r),
                         FixedLimit(r), nullptr, status);
}

CV_API int32_t CV_Set_BaudRate(uint16_t parameter, uint16_t* status) {
  constexpr auto& r = row::Set_BaudRate;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         nullptr, status);
}

CV_API int32_t CV_Connect_Reader(const uint8_t* data, uint16_t* status) {
  constexpr auto& r = row::Connect_Reader;
  return CVTL_Transceive(FixedControl(r), r.code, FixedParameter(r), FixedLength(r), data, FixedTime(r), FixedLimit(r),
                         nullptr, status);
}

CV_API int32_t CV_Disconnect_Reader(uint16_t* status) {
  constexpr auto& r = row::Disconnect_Reader;
  return CVTL_Transceive(FixedControl(r), r.code, FixedParameter(r), FixedLength(r), nullptr, FixedTime(r),
                         FixedLimit(r), nullptr, status);
}

CV_API int32_t CV_Set_RFDriver(uint16_t parameter, uint16_t* status) {
  constexpr auto& r = row::Set_RFDriver;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         nullptr, status);
}

}  // extern "C"
