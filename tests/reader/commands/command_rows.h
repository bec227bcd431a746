// Every command export of the command table as a call with the same
// distinct caller values, for the tests that hold the exports to their rows
// (what each hands to the exchange) and to their misuse (null pointers).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "wce_corvane.h"

namespace corvane::test {

// Distinct caller values, so that a swapped, dropped or replaced argument
// shows.
inline constexpr uint8_t kControl = 0xA5;
inline constexpr uint16_t kParameter = 0xBEEF;
inline constexpr uint32_t kLength = 7;
inline constexpr uint16_t kTime = 0x1357;
inline constexpr uint16_t kLimit = 0x0246;

struct Args {
  uint32_t length;
  const uint8_t* data;
  uint8_t* reply;
  uint16_t* status;
};

// One export: how to call it with the values above, and for the columns its
// row marks kComputed what it works out from them.
struct CommandRow {
  const char* name;
  std::function<int32_t(const Args&)> call;
  std::optional<uint32_t> computed_length = std::nullopt;
  std::optional<uint16_t> computed_time = std::nullopt;
};

inline void PrintTo(const CommandRow& row, std::ostream* os) { *os << row.name; }

// Caller data: the first byte is 1, so the inventory mask record holds one
// mask bit and thus two bytes.
inline std::array<uint8_t, 600> MakeData() {
  std::array<uint8_t, 600> data{};
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  return data;
}
inline const std::array<uint8_t, 600> kData = MakeData();

// clang-format off
#define CORVANE_PASS_THROUGH(fn)                                                                                    \
  CommandRow {                                                                                                      \
    #fn, [](const Args& a) { return fn(kControl, kParameter, a.length, a.data, kTime, kLimit, a.reply, a.status); } \
  }
#define CORVANE_FIXED_TIME(fn) \
  CommandRow { #fn, [](const Args& a) { return fn(kControl, kParameter, a.length, a.data, kLimit, a.reply, a.status); } }
#define CORVANE_FIXED_TIME_WRITE(fn) \
  CommandRow { #fn, [](const Args& a) { return fn(kControl, kParameter, a.length, a.data, a.status); } }
// clang-format on

inline const std::vector<CommandRow>& CommandRows() {
  static const std::vector<CommandRow> rows = {
      // Reader system commands.
      {"CV_Get_SysInfo", [](const Args& a) { return CV_Get_SysInfo(kParameter, a.reply, a.status); }},
      {"CV_Get_SysValue", [](const Args& a) { return CV_Get_SysValue(kParameter, a.status); }},
      {"CV_Set_SysModes", [](const Args& a) { return CV_Set_SysModes(kParameter, a.status); }},
      {"CV_Stop_Reader", [](const Args& a) { return CV_Stop_Reader(a.status); }},
      {"CV_Reset_Reader", [](const Args& a) { return CV_Reset_Reader(a.status); }},
      {"CV_Set_BaudRate", [](const Args& a) { return CV_Set_BaudRate(kParameter, a.status); }},
      {"CV_Connect_Reader", [](const Args& a) { return CV_Connect_Reader(a.data, a.status); }},
      {"CV_Disconnect_Reader", [](const Args& a) { return CV_Disconnect_Reader(a.status); }},
      {"CV_Set_RFDriver", [](const Args& a) { return CV_Set_RFDriver(kParameter, a.status); }},
      // ISO/IEC 14443.
      {"CV_ISO14443A_Request", [](const Args& a) { return CV_ISO14443A_Request(kParameter, a.reply, a.status); }},
      {"CV_ISO14443A_Anticollision",
       [](const Args& a) { return CV_ISO14443A_Anticollision(kParameter, a.reply, a.status); }},
      CORVANE_PASS_THROUGH(CV_ISO14443A_Transceive),
      {"CV_ISO14443B_Setup", [](const Args& a) { return CV_ISO14443B_Setup(kParameter, a.status); }},
      {"CV_ISO14443B_Request", [](const Args& a) { return CV_ISO14443B_Request(kParameter, a.reply, a.status); }},
      CORVANE_PASS_THROUGH(CV_ISO14443B_Transceive),
      // 0xBEEF has bit 0x40 set: no data byte.
      {"CV_ISO14443Bi_APGen", [](const Args& a) { return CV_ISO14443Bi_APGen(kParameter, a.data, a.reply, a.status); },
       0},
      {"CV_ISO14443Bi_Attrib",
       [](const Args& a) { return CV_ISO14443Bi_Attrib(kControl, kParameter, a.data, a.status); }},
      CORVANE_PASS_THROUGH(CV_ISO14443Bi_Transceive),
      {"CV_ISO14443Bi_DiscWait", [](const Args& a) { return CV_ISO14443Bi_DiscWait(kControl, kParameter, a.status); }},
      CORVANE_PASS_THROUGH(CV_ISO14443C_Transceive),
      CORVANE_PASS_THROUGH(CV_ISO14443AB_Multransceive),
      // ISO 15693; the caller's data is a mask record of one bit: two bytes.
      {"CV_ISO15693_Inventory",
       [](const Args& a) { return CV_ISO15693_Inventory(kParameter, a.data, a.reply, a.status); }, 2},
      {"CV_ISO15693_SetICState", [](const Args& a) { return CV_ISO15693_SetICState(kParameter, a.data, a.status); }},
      CORVANE_PASS_THROUGH(CV_ISO15693_Transceive),
      // Contact cards and HSP.
      {"CV_ISO7816_OnOff", [](const Args& a) { return CV_ISO7816_OnOff(kControl, kParameter, a.reply, a.status); }},
      {"CV_ISO7816_Setup", [](const Args& a) { return CV_ISO7816_Setup(kControl, kParameter, a.status); }},
      CORVANE_PASS_THROUGH(CV_ISO7816T0_Transceive),
      CORVANE_PASS_THROUGH(CV_ISO7816T1_Transceive),
      CORVANE_PASS_THROUGH(CV_ISO7816TE_Transceive),
      {"CV_ISO7816TE_Setup", [](const Args& a) { return CV_ISO7816TE_Setup(kControl, kParameter, a.status); }},
      {"CV_HSP_OnOff", [](const Args& a) { return CV_HSP_OnOff(kControl, kParameter, a.reply, a.status); }},
      CORVANE_PASS_THROUGH(CV_HSP_Transceive),
      // Generic tags and discovery.
      {"CV_TAG_ScanOnOff", [](const Args& a) { return CV_TAG_ScanOnOff(kParameter, a.status); }},
      {"CV_TAG_Enumerate", [](const Args& a) { return CV_TAG_Enumerate(kParameter, kLimit, a.reply, a.status); }},
      {"CV_TAG_Select",
       [](const Args& a) { return CV_TAG_Select(kControl, kParameter, a.length, a.data, kLimit, a.reply, a.status); }},
      {"CV_TAG_Halt", [](const Args& a) { return CV_TAG_Halt(a.length, a.data, a.status); }},
      {"CV_TAG_Setup", [](const Args& a) { return CV_TAG_Setup(kControl, kParameter, a.status); }},
      CORVANE_PASS_THROUGH(CV_TAG_Transceive),
      {"CV_TAG_Deselect", [](const Args& a) { return CV_TAG_Deselect(kControl, kParameter, kTime, a.status); }},
      // 0xBEEF: sixteen short slots.
      {"CV_TAG_Inventory", [](const Args& a) { return CV_TAG_Inventory(kParameter, kLimit, a.reply, a.status); },
       std::nullopt, 32},
      CORVANE_PASS_THROUGH(CV_TAG_TransceiveBlocks),
      CORVANE_PASS_THROUGH(CV_TAG_GlobalTransceive),
      {"CV_TAG_IsCardPresent",
       [](const Args& a) { return CV_TAG_IsCardPresent(kParameter, kLimit, a.reply, a.status); }},
      CORVANE_PASS_THROUGH(CV_SCARD_Discover),
      // Security access modules.
      {"CV_SAM_Init", [](const Args& a) { return CV_SAM_Init(kControl, kParameter, a.reply, a.status); }},
      {"CV_SAM_Exit", [](const Args& a) { return CV_SAM_Exit(kControl, a.status); }},
      CORVANE_PASS_THROUGH(CV_SAM_Transceive),
      // MIFARE Classic; 0xBEEF asks for fifteen blocks in one write.
      {"CV_MFCRYPTO_Init", [](const Args& a) { return CV_MFCRYPTO_Init(a.status); }},
      {"CV_MFCRYPTO_Exit", [](const Args& a) { return CV_MFCRYPTO_Exit(a.status); }},
      {"CV_MFCRYPTO_Select", [](const Args& a) { return CV_MFCRYPTO_Select(a.data, a.reply, a.status); }},
      {"CV_MFCRYPTO_Authenticate", [](const Args& a) { return CV_MFCRYPTO_Authenticate(kParameter, a.status); }},
      {"CV_MFCRYPTO_Read", [](const Args& a) { return CV_MFCRYPTO_Read(kParameter, a.reply, a.status); }},
      {"CV_MFCRYPTO_Write", [](const Args& a) { return CV_MFCRYPTO_Write(kParameter, a.data, a.status); }, 240},
      {"CV_MFCRYPTO_Increment", [](const Args& a) { return CV_MFCRYPTO_Increment(kParameter, a.data, a.status); }},
      {"CV_MFCRYPTO_Decrement", [](const Args& a) { return CV_MFCRYPTO_Decrement(kParameter, a.data, a.status); }},
      {"CV_MFCRYPTO_Restore", [](const Args& a) { return CV_MFCRYPTO_Restore(kParameter, a.status); }},
      {"CV_MFCRYPTO_Transfer", [](const Args& a) { return CV_MFCRYPTO_Transfer(kParameter, a.status); }},
      {"CV_MFCRYPTO_LoadKey",
       [](const Args& a) { return CV_MFCRYPTO_LoadKey(kParameter, a.length, a.data, a.status); }},
      // FeliCa crypto module.
      {"CV_FeliCRYPTO_Init", [](const Args& a) { return CV_FeliCRYPTO_Init(kControl, a.status); }},
      {"CV_FeliCRYPTO_Exit", [](const Args& a) { return CV_FeliCRYPTO_Exit(kControl, a.status); }},
      {"CV_FeliCRYPTO_Setup", [](const Args& a) { return CV_FeliCRYPTO_Setup(kControl, kParameter, a.status); }},
      CORVANE_PASS_THROUGH(CV_FeliCRYPTO_Dispatch),
      {"CV_FeliCRYPTO_LoadKey",
       [](const Args& a) { return CV_FeliCRYPTO_LoadKey(kControl, a.length, a.data, a.status); }},
      // DESFire.
      {"CV_DESFire_Authenticate",
       [](const Args& a) { return CV_DESFire_Authenticate(kControl, kParameter, a.status); }},
      {"CV_DESFire_Read",
       [](const Args& a) {
         return CV_DESFire_Read(kControl, kParameter, a.length, a.data, kLimit, a.reply, a.status);
       }},
      {"CV_DESFire_Write",
       [](const Args& a) { return CV_DESFire_Write(kControl, kParameter, a.length, a.data, a.status); }},
      {"CV_DESFire_LoadKey", [](const Args& a) { return CV_DESFire_LoadKey(kParameter, a.length, a.data, a.status); }},
      // Calypso.
      CORVANE_FIXED_TIME(CV_CALYPSO_Select),
      {"CV_CALYPSO_Deselect", [](const Args& a) { return CV_CALYPSO_Deselect(a.status); }},
      CORVANE_FIXED_TIME(CV_CALYPSO_OpenSession),
      {"CV_CALYPSO_CloseSession",
       [](const Args& a) { return CV_CALYPSO_CloseSession(kControl, kParameter, kLimit, a.reply, a.status); }},
      CORVANE_FIXED_TIME(CV_CALYPSO_ReadRecords),
      CORVANE_FIXED_TIME_WRITE(CV_CALYPSO_AppendRecords),
      CORVANE_FIXED_TIME_WRITE(CV_CALYPSO_UpdateRecord),
      CORVANE_FIXED_TIME_WRITE(CV_CALYPSO_WriteRecord),
      CORVANE_FIXED_TIME(CV_CALYPSO_DecreaseCounters),
      CORVANE_FIXED_TIME(CV_CALYPSO_IncreaseCounters),
      CORVANE_FIXED_TIME_WRITE(CV_CALYPSO_Invalidate),
      CORVANE_FIXED_TIME_WRITE(CV_CALYPSO_Rehabilitate),
      CORVANE_FIXED_TIME(CV_CALYPSO_SelectFile),
      {"CV_CALYPSO_ReadBinary",
       [](const Args& a) { return CV_CALYPSO_ReadBinary(kControl, kParameter, a.data, kLimit, a.reply, a.status); }},
      CORVANE_FIXED_TIME_WRITE(CV_CALYPSO_UpdateBinary),
      CORVANE_FIXED_TIME_WRITE(CV_CALYPSO_WriteBinary),
  };
  return rows;
}

#undef CORVANE_PASS_THROUGH
#undef CORVANE_FIXED_TIME
#undef CORVANE_FIXED_TIME_WRITE

}  // namespace corvane::test
