// Calypso card commands. A card may take seconds to answer while it writes
// its memory, so every command has the same long reply time.
#include "command_table.h"
#include "wce_corvane.h"

namespace cmd = corvane::cmd;

namespace {

constexpr uint16_t kCalypsoTime = 660;

int32_t FixedTime(uint8_t code, uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                  uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, code, parameter, length, data, kCalypsoTime, limit, reply, status);
}

int32_t FixedTimeWrite(uint8_t code, uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                       uint16_t* status) {
  return CVTL_Transceive(control, code, parameter, length, data, kCalypsoTime, 0, nullptr, status);
}

}  // namespace

extern "C" {

CV_API int32_t CV_CALYPSO_Select(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t limit, uint8_t* reply, uint16_t* status) {
  return FixedTime(cmd::CALYPSO_Select, control, parameter, length, data, limit, reply, status);
}

CV_API int32_t CV_CALYPSO_Deselect(uint16_t* status) {
  return CVTL_Transceive(0, cmd::CALYPSO_Deselect, 0, 0, nullptr, kCalypsoTime, 0, nullptr, status);
}

CV_API int32_t CV_CALYPSO_OpenSession(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t limit, uint8_t* reply, uint16_t* status) {
  return FixedTime(cmd::CALYPSO_OpenSession, control, parameter, length, data, limit, reply, status);
}

CV_API int32_t CV_CALYPSO_CloseSession(uint8_t control, uint16_t parameter, uint16_t limit, uint8_t* reply,
                                       uint16_t* status) {
  return CVTL_Transceive(control, cmd::CALYPSO_CloseSession, parameter, 0, nullptr, kCalypsoTime, limit, reply,
                         status);
}

CV_API int32_t CV_CALYPSO_ReadRecords(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t limit, uint8_t* reply, uint16_t* status) {
  return FixedTime(cmd::CALYPSO_ReadRecords, control, parameter, length, data, limit, reply, status);
}

CV_API int32_t CV_CALYPSO_AppendRecords(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                        uint16_t* status) {
  return FixedTimeWrite(cmd::CALYPSO_AppendRecords, control, parameter, length, data, status);
}

CV_API int32_t CV_CALYPSO_UpdateRecord(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t* status) {
  return FixedTimeWrite(cmd::CALYPSO_UpdateRecord, control, parameter, length, data, status);
}

CV_API int32_t CV_CALYPSO_WriteRecord(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t* status) {
  return FixedTimeWrite(cmd::CALYPSO_WriteRecord, control, parameter, length, data, status);
}

CV_API int32_t CV_CALYPSO_DecreaseCounters(uint8_t control, uint16_t parameter, uint32_t length,
                                           const uint8_t* data, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return FixedTime(cmd::CALYPSO_DecreaseCounters, control, parameter, length, data, limit, reply, status);
}

CV_API int32_t CV_CALYPSO_IncreaseCounters(uint8_t control, uint16_t parameter, uint32_t length,
                                           const uint8_t* data, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return FixedTime(cmd::CALYPSO_IncreaseCounters, control, parameter, length, data, limit, reply, status);
}

CV_API int32_t CV_CALYPSO_Invalidate(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                     uint16_t* status) {
  return FixedTimeWrite(cmd::CALYPSO_Invalidate, control, parameter, length, data, status);
}

CV_API int32_t CV_CALYPSO_Rehabilitate(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t* status) {
  return FixedTimeWrite(cmd::CALYPSO_Rehabilitate, control, parameter, length, data, status);
}

CV_API int32_t CV_CALYPSO_SelectFile(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                     uint16_t limit, uint8_t* reply, uint16_t* status) {
  return FixedTime(cmd::CALYPSO_SelectFile, control, parameter, length, data, limit, reply, status);
}

CV_API int32_t CV_CALYPSO_ReadBinary(uint8_t control, uint16_t parameter, const uint8_t* data, uint16_t limit,
                                     uint8_t* reply, uint16_t* status) {
  return FixedTime(cmd::CALYPSO_ReadBinary, control, parameter, 1, data, limit, reply, status);
}

CV_API int32_t CV_CALYPSO_UpdateBinary(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t* status) {
  return FixedTimeWrite(cmd::CALYPSO_UpdateBinary, control, parameter, length, data, status);
}

CV_API int32_t CV_CALYPSO_WriteBinary(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t* status) {
  return FixedTimeWrite(cmd::CALYPSO_WriteBinary, control, parameter, length, data, status);
}

}  // extern "C"
