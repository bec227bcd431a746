// MIFARE Classic commands; the reader holds the keys and authenticates itself.
#include "protocol/command_table.h"
#include "wce_corvane.h"

namespace row = corvane::protocol::row;

namespace {
// Data bytes per block in CV_MFCRYPTO_Write, which has to match the block size the sector helpers
// use for their buffers.
constexpr uint32_t kBlockSize = 16;
}  // namespace

extern "C" {

// Has no input from the caller: even the parameter comes from the row.
CV_API int32_t CV_MFCRYPTO_Init(uint16_t* status) {
  constexpr auto& r = row::MFCRYPTO_Init;
  return CVTL_Transceive(FixedControl(r), r.code, FixedParameter(r), FixedLength(r), nullptr, FixedTime(r),
                         FixedLimit(r), nullptr, status);
}

// Like the init command, it is fixed entirely by its row and reports through the return value and
// status word.
CV_API int32_t CV_MFCRYPTO_Exit(uint16_t* status) {
  constexpr auto& r = row::MFCRYPTO_Exit;
  return CVTL_Transceive(FixedControl(r), r.code, FixedParameter(r), FixedLength(r), nullptr, FixedTime(r),
                         FixedLimit(r), nullptr, status);
}

CV_API int32_t CV_MFCRYPTO_Select(const uint8_t* data, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::MFCRYPTO_Select;
  return CVTL_Transceive(FixedControl(r), r.code, FixedParameter(r), FixedLength(r), data, FixedTime(r), FixedLimit(r),
                         reply, status);
}

// CV_MIFARE_OpenSector puts the trailer block in the low byte and keeps the high byte of its
// sector argument: sector 0x0102 has trailer 11, which gives parameter 0x010B.
CV_API int32_t CV_MFCRYPTO_Authenticate(uint16_t parameter, uint16_t* status) {
  constexpr auto& r = row::MFCRYPTO_Authenticate;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         nullptr, status);
}

// `reply` needs room for the row's whole limit even when one block is wanted, which is why the
// sector helpers read into a larger scratch buffer first.
CV_API int32_t CV_MFCRYPTO_Read(uint16_t parameter, uint8_t* reply, uint16_t* status) {
  constexpr auto& r = row::MFCRYPTO_Read;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         reply, status);
}

CV_API int32_t CV_MFCRYPTO_Write(uint16_t parameter, const uint8_t* data, uint16_t* status) {
  constexpr auto& r = row::MFCRYPTO_Write;
  static_assert(r.length == corvane::protocol::kComputed);
  // Bits 8 to 11 count the blocks after the first, so the parameter alone
  // fixes how much data goes with it.
  const uint32_t blocks = ((parameter >> 8) & 0x0F) + 1;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, blocks * kBlockSize, data, FixedTime(r), FixedLimit(r),
                         nullptr, status);
}

CV_API int32_t CV_MFCRYPTO_Increment(uint16_t parameter, const uint8_t* data, uint16_t* status) {
  constexpr auto& r = row::MFCRYPTO_Increment;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), data, FixedTime(r), FixedLimit(r), nullptr,
                         status);
}

CV_API int32_t CV_MFCRYPTO_Decrement(uint16_t parameter, const uint8_t* data, uint16_t* status) {
  constexpr auto& r = row::MFCRYPTO_Decrement;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), data, FixedTime(r), FixedLimit(r), nullptr,
                         status);
}

// Loads a value block into the card's register without an operand; transferring it to a different
// block is how the counter helper copies a value.
CV_API int32_t CV_MFCRYPTO_Restore(uint16_t parameter, uint16_t* status) {
  constexpr auto& r = row::MFCRYPTO_Restore;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         nullptr, status);
}

// Stores the register in the block that the parameter names, which need not be the one it was
// loaded from.
CV_API int32_t CV_MFCRYPTO_Transfer(uint16_t parameter, uint16_t* status) {
  constexpr auto& r = row::MFCRYPTO_Transfer;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, FixedLength(r), nullptr, FixedTime(r), FixedLimit(r),
                         nullptr, status);
}

// Unlike the other commands here, the data length is the caller's and must match what `data`
// holds, while time and limit still come from the row.
CV_API int32_t CV_MFCRYPTO_LoadKey(uint16_t parameter, uint32_t length, const uint8_t* data, uint16_t* status) {
  constexpr auto& r = row::MFCRYPTO_LoadKey;
  return CVTL_Transceive(FixedControl(r), r.code, parameter, length, data, FixedTime(r), FixedLimit(r), nullptr,
                         status);
}

}  // extern "C"
