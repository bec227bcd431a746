// MIFARE Classic commands; the reader holds the keys and authenticates itself.
#include "command_table.h"
#include "wce_corvane.h"

namespace cmd = corvane::cmd;

namespace {
constexpr uint32_t kBlockSize = 16;
}  // namespace

extern "C" {

CV_API int32_t CV_MFCRYPTO_Init(uint16_t* status) {
  return CVTL_Transceive(0, cmd::MFCRYPTO_Init, 0, 0, nullptr, 15, 0, nullptr, status);
}

CV_API int32_t CV_MFCRYPTO_Exit(uint16_t* status) {
  return CVTL_Transceive(0, cmd::MFCRYPTO_Exit, 0, 0, nullptr, 2, 0, nullptr, status);
}

CV_API int32_t CV_MFCRYPTO_Select(const uint8_t* data, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(0, cmd::MFCRYPTO_Select, 0, 5, data, 2, 1, reply, status);
}

CV_API int32_t CV_MFCRYPTO_Authenticate(uint16_t parameter, uint16_t* status) {
  return CVTL_Transceive(0, cmd::MFCRYPTO_Authenticate, parameter, 0, nullptr, 2, 0, nullptr, status);
}

CV_API int32_t CV_MFCRYPTO_Read(uint16_t parameter, uint8_t* reply, uint16_t* status) {
  return CVTL_Transceive(0, cmd::MFCRYPTO_Read, parameter, 0, nullptr, 10, 256, reply, status);
}

CV_API int32_t CV_MFCRYPTO_Write(uint16_t parameter, const uint8_t* data, uint16_t* status) {
  // Bits 8 to 11 count the blocks after the first, so the parameter alone
  // fixes how much data goes with it.
  const uint32_t blocks = ((parameter >> 8) & 0x0F) + 1;
  return CVTL_Transceive(0, cmd::MFCRYPTO_Write, parameter, blocks * kBlockSize, data, 10, 0, nullptr, status);
}

CV_API int32_t CV_MFCRYPTO_Increment(uint16_t parameter, const uint8_t* data, uint16_t* status) {
  return CVTL_Transceive(0, cmd::MFCRYPTO_Increment, parameter, 4, data, 2, 0, nullptr, status);
}

CV_API int32_t CV_MFCRYPTO_Decrement(uint16_t parameter, const uint8_t* data, uint16_t* status) {
  return CVTL_Transceive(0, cmd::MFCRYPTO_Decrement, parameter, 4, data, 2, 0, nullptr, status);
}

CV_API int32_t CV_MFCRYPTO_Restore(uint16_t parameter, uint16_t* status) {
  return CVTL_Transceive(0, cmd::MFCRYPTO_Restore, parameter, 0, nullptr, 2, 0, nullptr, status);
}

CV_API int32_t CV_MFCRYPTO_Transfer(uint16_t parameter, uint16_t* status) {
  return CVTL_Transceive(0, cmd::MFCRYPTO_Transfer, parameter, 0, nullptr, 2, 0, nullptr, status);
}

CV_API int32_t CV_MFCRYPTO_LoadKey(uint16_t parameter, uint32_t length, const uint8_t* data, uint16_t* status) {
  return CVTL_Transceive(0, cmd::MFCRYPTO_LoadKey, parameter, length, data, 10, 0, nullptr, status);
}

}  // extern "C"
