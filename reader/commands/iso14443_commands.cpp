// ISO/IEC 14443 type A, B, BI and C commands.
#include "protocol/command_table.h"
#include "wce_corvane.h"

namespace row = corvane::protocol::row;

namespace {
// APGen with this parameter bit carries no data byte.
constexpr uint16_t kApGenWithoutData = 0x40;
}  // namespace

extern "C" {

// The caller chooses only the parameter; control byte, length, time and reply limit come from the
// command's table row. No buffer size is passed, so `reply` must have room for the row's full
// limit. A negative return value is a library error, while the reader's own verdict arrives
// separately in `status`.
CV_API int32_t CV_ISO14443A_Request(uint16_t parameter, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::ISO14443A_Request;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         reply, status);
}

// Sends no data and needs a reply buffer as large as its own row's limit, which need not equal
// that of the request command.
CV_API int32_t CV_ISO14443A_Anticollision(uint16_t parameter, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::ISO14443A_Anticollision;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         reply, status);
}

CV_API int32_t CV_ISO14443A_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, row::ISO14443A_Transceive.code, parameter, length, data, time, limit, reply, status);
}

// Passes a null reply buffer, so the outcome is the return value and the status word alone.
CV_API int32_t CV_ISO14443B_Setup(uint16_t parameter, uint16_t* status) {
  constexpr auto& r = row::ISO14443B_Setup;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         nullptr, status);
}

CV_API int32_t CV_ISO14443B_Request(uint16_t parameter, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::ISO14443B_Request;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         reply, status);
}

CV_API int32_t CV_ISO14443B_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, row::ISO14443B_Transceive.code, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_ISO14443Bi_APGen(uint16_t parameter, const uint8_t* data, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::ISO14443Bi_APGen;
  static_assert(r.length == corvane::protocol::kComputed);
  const uint32_t length = (parameter & kApGenWithoutData) != 0 ? 0 : 1;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, length, data, FixedTime(r), FixedLimit(r), reply, status);
}

// The control byte is the caller's, but the data length is the row's, so `data` must hold at least
// that many bytes.
CV_API int32_t CV_ISO14443Bi_Attrib(uint8_t control, uint16_t parameter, const uint8_t* data, uint16_t* status) {
  constexpr auto& r = row::ISO14443Bi_Attrib;
  return CVTL_Transceive(control, r.code, parameter, FixedLength(r), data, FixedTime(r), FixedLimit(r), nullptr,
                         status);
}

CV_API int32_t CV_ISO14443Bi_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                        uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, row::ISO14443Bi_Transceive.code, parameter, length, data, time, limit, reply, status);
}

// Carries neither data nor a reply buffer; control byte and parameter are all that vary between
// calls.
CV_API int32_t CV_ISO14443Bi_DiscWait(uint8_t control, uint16_t parameter, uint16_t* status) {
  constexpr auto& r = row::ISO14443Bi_DiscWait;
  return CVTL_Transceive(control, r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r), nullptr,
                         status);
}

CV_API int32_t CV_ISO14443C_Transceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                       uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, row::ISO14443C_Transceive.code, parameter, length, data, time, limit, reply, status);
}

CV_API int32_t CV_ISO14443AB_Multransceive(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                           uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(control, row::ISO14443AB_Multransceive.code, parameter, length, data, time, limit, reply,
                         status);
}

}  // extern "C"
