// Calypso card commands. A card may take seconds to answer while it writes
// its memory, so every command has the same long reply time (the table's).
#include "protocol/command_table.h"
#include "wce_corvane.h"

namespace row = corvane::protocol::row;

namespace {

// The shape most Calypso commands share: the caller gives everything but
// the code and the time (and, in the write form, the limit 0 and no reply).
int32_t FixedTimeForm(uint8_t code, uint16_t time, uint8_t control, uint16_t parameter, uint32_t length,
                      const uint8_t* data, uint16_t limit, uint8_t* reply, uint16_t* status) {
  // The order changes here: code and time lead in this helper, but the exchange takes control
  // first and time after the data. All of these are plain integers, so a swapped pair would still
  // compile. The result and status pass through untouched.
  return CVTL_Transceive(control, code, parameter, length, data, time, limit, reply, status);
}

}  // namespace

extern "C" {

// The return value and the status answer different questions. A negative return means the exchange
// failed; otherwise it is the reply's length, and the card may still have refused through the
// status. The opening code relies on this: it sends parameter 0x0400 with an application name, and
// on a refusal tries 0x0000 with 3F 00 into the same reply buffer.
CV_API int32_t CV_CALYPSO_Select(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                 uint16_t limit, uint8_t* reply, uint16_t* status) {
  // The row supplies the code and the reply time, so a change to either belongs in the command
  // table, not here.
  constexpr auto& r = row::CALYPSO_Select;
  return FixedTimeForm(r.code, FixedTime(r), control, parameter, length, data, limit, reply, status);
}

CV_API int32_t CV_CALYPSO_Deselect(uint16_t* status) {
  constexpr auto& r = row::CALYPSO_Deselect;
  // Everything but the status pointer is fixed by the row. Data and reply are null, so the row's
  // length and limit must describe an exchange that carries neither.
  return CVTL_Transceive(FixedControl(r), r.code, FixedParameter(r), FixedLength(r), nullptr, FixedTime(r),
                         FixedLimit(r), nullptr, status);
}

CV_API int32_t CV_CALYPSO_OpenSession(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t limit, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::CALYPSO_OpenSession;
  // The reply must have room for limit bytes, since the limit is what bounds the answer.
  return FixedTimeForm(r.code, FixedTime(r), control, parameter, length, data, limit, reply, status);
}

CV_API int32_t CV_CALYPSO_CloseSession(uint8_t control, uint16_t parameter, uint16_t limit, uint8_t* reply,
                                       uint16_t* status) {
  constexpr auto& r = row::CALYPSO_CloseSession;
  // Closing sends no caller data, so the length comes from the row beside a null pointer, while
  // the reply and its limit stay the caller's.
  return CVTL_Transceive(control, r.code, parameter, FixedLength(r), nullptr, FixedTime(r), limit, reply, status);
}

CV_API int32_t CV_CALYPSO_ReadRecords(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t limit, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::CALYPSO_ReadRecords;
  return FixedTimeForm(r.code, FixedTime(r), control, parameter, length, data, limit, reply, status);
}

CV_API int32_t CV_CALYPSO_AppendRecords(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                        uint16_t* status) {
  constexpr auto& r = row::CALYPSO_AppendRecords;
  // The write form: the row's limit goes with a null reply, so the caller learns the outcome from
  // the return value and the status alone.
  return FixedTimeForm(r.code, FixedTime(r), control, parameter, length, data, FixedLimit(r), nullptr, status);
}

CV_API int32_t CV_CALYPSO_UpdateRecord(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t* status) {
  constexpr auto& r = row::CALYPSO_UpdateRecord;
  return FixedTimeForm(r.code, FixedTime(r), control, parameter, length, data, FixedLimit(r), nullptr, status);
}

CV_API int32_t CV_CALYPSO_WriteRecord(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t* status) {
  constexpr auto& r = row::CALYPSO_WriteRecord;
  return FixedTimeForm(r.code, FixedTime(r), control, parameter, length, data, FixedLimit(r), nullptr, status);
}

CV_API int32_t CV_CALYPSO_DecreaseCounters(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                           uint16_t limit, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::CALYPSO_DecreaseCounters;
  // Unlike the record writes, the counter commands hand the card's answer back, so limit and reply
  // come from the caller.
  return FixedTimeForm(r.code, FixedTime(r), control, parameter, length, data, limit, reply, status);
}

CV_API int32_t CV_CALYPSO_IncreaseCounters(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                           uint16_t limit, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::CALYPSO_IncreaseCounters;
  // Only the row separates this from the decrease above; naming the wrong one would compile and
  // send the opposite command.
  return FixedTimeForm(r.code, FixedTime(r), control, parameter, length, data, limit, reply, status);
}

CV_API int32_t CV_CALYPSO_Invalidate(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                     uint16_t* status) {
  constexpr auto& r = row::CALYPSO_Invalidate;
  return FixedTimeForm(r.code, FixedTime(r), control, parameter, length, data, FixedLimit(r), nullptr, status);
}

CV_API int32_t CV_CALYPSO_Rehabilitate(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t* status) {
  constexpr auto& r = row::CALYPSO_Rehabilitate;
  return FixedTimeForm(r.code, FixedTime(r), control, parameter, length, data, FixedLimit(r), nullptr, status);
}

// This has its own row, apart from CV_CALYPSO_Select; the opening code reaches the master file
// through that one, not through this.
CV_API int32_t CV_CALYPSO_SelectFile(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                     uint16_t limit, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::CALYPSO_SelectFile;
  return FixedTimeForm(r.code, FixedTime(r), control, parameter, length, data, limit, reply, status);
}

CV_API int32_t CV_CALYPSO_ReadBinary(uint8_t control, uint16_t parameter, const uint8_t* data, uint16_t limit,
                                     uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::CALYPSO_ReadBinary;
  // The caller gives data but no length: the row's fixed length says how many bytes are sent, so
  // data must cover that many. Hence the direct call with FixedLength.
  return CVTL_Transceive(control, r.code, parameter, FixedLength(r), data, FixedTime(r), limit, reply, status);
}

CV_API int32_t CV_CALYPSO_UpdateBinary(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t* status) {
  constexpr auto& r = row::CALYPSO_UpdateBinary;
  // Here, unlike in the binary read, the caller states the length, which must match the bytes
  // behind data.
  return FixedTimeForm(r.code, FixedTime(r), control, parameter, length, data, FixedLimit(r), nullptr, status);
}

CV_API int32_t CV_CALYPSO_WriteBinary(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                      uint16_t* status) {
  constexpr auto& r = row::CALYPSO_WriteBinary;
  return FixedTimeForm(r.code, FixedTime(r), control, parameter, length, data, FixedLimit(r), nullptr, status);
}

}  // extern "C"
