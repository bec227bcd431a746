// The reader's command vocabulary: one row per command code with its name
// and the exchange arguments that the command's export fixes. The exports
// take their codes and fixed values from it, the simulator's trace its
// names, and tests hold the public header's manual to it, so none can drift.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::protocol {

// Where an exchange argument comes from when the export fixes no value:
// the caller hands it in, or the export works it out from other arguments.
inline constexpr int32_t kCaller = -1;
inline constexpr int32_t kComputed = -2;
// The keys column: the request's data is key material.
inline constexpr bool kKeys = true;

}  // namespace corvane::protocol

// X(code, identifier, name, control, parameter, length, time, limit, keys),
// the arguments in the order the frame exchange takes them, then whether the
// request's data carries key material (kKeys), which no trace or capture
// may show. identifier is the
// export's name without "CV_"; name is what a trace shows. A number is the
// value the export always passes (length 0: no data; limit 0: no reply),
// kCaller the caller's argument, kComputed a rule of the export told in the
// public header. Codes 0 and 14 have no export: the firmware loader sends
// blocks (control 0) and its closing record (control 1) with 0, and the frame
// exchange sends its repeat requests (control = pass number) with 14.
// A new command is one line here, in code order.
#define CORVANE_COMMAND_LIST(X)                                                                                        \
  X(0x00, FirmwareBlock, "firmware block", kCaller, 0, kCaller, kCaller, kCaller, false)                               \
  X(0x01, Get_SysInfo, "CV_Get_SysInfo", 0, kCaller, 0, 3, 128, false)                                                 \
  X(0x02, Get_SysValue, "CV_Get_SysValue", 0, kCaller, 0, 2, 0, false)                                                 \
  X(0x08, Set_SysModes, "CV_Set_SysModes", 0, kCaller, 0, 3, 0, false)                                                 \
  X(0x09, Stop_Reader, "CV_Stop_Reader", 0x20, 0, 0, 3, 0, false)                                                      \
  X(0x0A, Reset_Reader, "CV_Reset_Reader", 0x20, 0, 0, 3, 0, false)                                                    \
  X(0x0B, Set_BaudRate, "CV_Set_BaudRate", 0, kCaller, 0, 2, 0, false)                                                 \
  X(0x0C, Connect_Reader, "CV_Connect_Reader", 0, 0, 5, 3, 0, false)                                                   \
  X(0x0D, Disconnect_Reader, "CV_Disconnect_Reader", 0, 0, 0, 3, 0, false)                                             \
  X(0x0E, RepeatRequest, "repeat request", kComputed, 0xBED0, 0, 1, kCaller, false)                                    \
  X(0x0F, Set_RFDriver, "CV_Set_RFDriver", 0, kCaller, 0, 4, 0, false)                                                 \
  X(0x10, ISO14443A_Request, "CV_ISO14443A_Request", 0, kCaller, 0, 2, 2, false)                                       \
  X(0x11, ISO14443A_Anticollision, "CV_ISO14443A_Anticollision", 0, kCaller, 0, 5, 5, false)                           \
  X(0x12, ISO14443A_Transceive, "CV_ISO14443A_Transceive", kCaller, kCaller, kCaller, kCaller, kCaller, false)         \
  X(0x15, ISO14443B_Setup, "CV_ISO14443B_Setup", 0, kCaller, 0, 2, 0, false)                                           \
  X(0x16, ISO14443B_Request, "CV_ISO14443B_Request", 0, kCaller, 0, 10, 192, false)                                    \
  X(0x17, ISO14443B_Transceive, "CV_ISO14443B_Transceive", kCaller, kCaller, kCaller, kCaller, kCaller, false)         \
  X(0x1A, ISO14443Bi_APGen, "CV_ISO14443Bi_APGen", 0, kCaller, kComputed, 2, 27, false)                                \
  X(0x1B, ISO14443Bi_Attrib, "CV_ISO14443Bi_Attrib", kCaller, kCaller, 4, 2, 0, false)                                 \
  X(0x1C, ISO14443Bi_Transceive, "CV_ISO14443Bi_Transceive", kCaller, kCaller, kCaller, kCaller, kCaller, false)       \
  X(0x1D, ISO14443Bi_DiscWait, "CV_ISO14443Bi_DiscWait", kCaller, kCaller, 0, 10, 0, false)                            \
  X(0x1E, ISO14443C_Transceive, "CV_ISO14443C_Transceive", kCaller, kCaller, kCaller, kCaller, kCaller, false)         \
  X(0x1F, ISO14443AB_Multransceive, "CV_ISO14443AB_Multransceive", kCaller, kCaller, kCaller, kCaller, kCaller, false) \
  X(0x20, ISO15693_Inventory, "CV_ISO15693_Inventory", 0, kCaller, kComputed, 10, 160, false)                          \
  X(0x21, ISO15693_SetICState, "CV_ISO15693_SetICState", 0, kCaller, 8, 2, 0, false)                                   \
  X(0x22, ISO15693_Transceive, "CV_ISO15693_Transceive", kCaller, kCaller, kCaller, kCaller, kCaller, false)           \
  X(0x30, ISO7816_OnOff, "CV_ISO7816_OnOff", kCaller, kCaller, 0, 60, 32, false)                                       \
  X(0x31, ISO7816_Setup, "CV_ISO7816_Setup", kCaller, kCaller, 0, 60, 0, false)                                        \
  X(0x32, ISO7816T0_Transceive, "CV_ISO7816T0_Transceive", kCaller, kCaller, kCaller, kCaller, kCaller, false)         \
  X(0x33, ISO7816T1_Transceive, "CV_ISO7816T1_Transceive", kCaller, kCaller, kCaller, kCaller, kCaller, false)         \
  X(0x34, ISO7816TE_Transceive, "CV_ISO7816TE_Transceive", kCaller, kCaller, kCaller, kCaller, kCaller, false)         \
  X(0x35, ISO7816TE_Setup, "CV_ISO7816TE_Setup", kCaller, kCaller, 0, 60, 0, false)                                    \
  X(0x38, HSP_OnOff, "CV_HSP_OnOff", kCaller, kCaller, 0, 5, 32, false)                                                \
  X(0x39, HSP_Transceive, "CV_HSP_Transceive", kCaller, kCaller, kCaller, kCaller, kCaller, false)                     \
  X(0x40, TAG_ScanOnOff, "CV_TAG_ScanOnOff", 0, kCaller, 0, 2, 0, false)                                               \
  X(0x41, TAG_Enumerate, "CV_TAG_Enumerate", 0, kCaller, 0, 15, kCaller, false)                                        \
  X(0x42, TAG_Select, "CV_TAG_Select", kCaller, kCaller, kCaller, 2, kCaller, false)                                   \
  X(0x43, TAG_Halt, "CV_TAG_Halt", 0, 0, kCaller, 2, 0, false)                                                         \
  X(0x44, TAG_Setup, "CV_TAG_Setup", kCaller, kCaller, 0, 2, 0, false)                                                 \
  X(0x45, TAG_Transceive, "CV_TAG_Transceive", kCaller, kCaller, kCaller, kCaller, kCaller, false)                     \
  X(0x46, TAG_Deselect, "CV_TAG_Deselect", kCaller, kCaller, 0, kCaller, 0, false)                                     \
  X(0x47, TAG_Inventory, "CV_TAG_Inventory", 0, kCaller, 0, kComputed, kCaller, false)                                 \
  X(0x48, TAG_TransceiveBlocks, "CV_TAG_TransceiveBlocks", kCaller, kCaller, kCaller, kCaller, kCaller, false)         \
  X(0x49, TAG_GlobalTransceive, "CV_TAG_GlobalTransceive", kCaller, kCaller, kCaller, kCaller, kCaller, false)         \
  X(0x4A, TAG_IsCardPresent, "CV_TAG_IsCardPresent", 0, kCaller, 0, 15, kCaller, false)                                \
  X(0x4B, SCARD_Discover, "CV_SCARD_Discover", kCaller, kCaller, kCaller, kCaller, kCaller, false)                     \
  X(0x50, SAM_Init, "CV_SAM_Init", kCaller, kCaller, 0, 120, 15, false)                                                \
  X(0x51, SAM_Exit, "CV_SAM_Exit", kCaller, 0, 0, 2, 0, false)                                                         \
  X(0x52, SAM_Transceive, "CV_SAM_Transceive", kCaller, kCaller, kCaller, kCaller, kCaller, false)                     \
  X(0x60, MFCRYPTO_Init, "CV_MFCRYPTO_Init", 0, 0, 0, 15, 0, false)                                                    \
  X(0x61, MFCRYPTO_Exit, "CV_MFCRYPTO_Exit", 0, 0, 0, 2, 0, false)                                                     \
  X(0x62, MFCRYPTO_Select, "CV_MFCRYPTO_Select", 0, 0, 5, 2, 1, false)                                                 \
  X(0x63, MFCRYPTO_Authenticate, "CV_MFCRYPTO_Authenticate", 0, kCaller, 0, 2, 0, false)                               \
  X(0x64, MFCRYPTO_Read, "CV_MFCRYPTO_Read", 0, kCaller, 0, 10, 256, false)                                            \
  X(0x65, MFCRYPTO_Write, "CV_MFCRYPTO_Write", 0, kCaller, kComputed, 10, 0, false)                                    \
  X(0x66, MFCRYPTO_Increment, "CV_MFCRYPTO_Increment", 0, kCaller, 4, 2, 0, false)                                     \
  X(0x67, MFCRYPTO_Decrement, "CV_MFCRYPTO_Decrement", 0, kCaller, 4, 2, 0, false)                                     \
  X(0x68, MFCRYPTO_Restore, "CV_MFCRYPTO_Restore", 0, kCaller, 0, 2, 0, false)                                         \
  X(0x69, MFCRYPTO_Transfer, "CV_MFCRYPTO_Transfer", 0, kCaller, 0, 2, 0, false)                                       \
  X(0x6A, MFCRYPTO_LoadKey, "CV_MFCRYPTO_LoadKey", 0, kCaller, kCaller, 10, 0, kKeys)                                  \
  X(0x6B, FeliCRYPTO_Init, "CV_FeliCRYPTO_Init", kCaller, 0, 0, 200, 0, false)                                         \
  X(0x6C, FeliCRYPTO_Exit, "CV_FeliCRYPTO_Exit", kCaller, 0, 0, 10, 0, false)                                          \
  X(0x6D, FeliCRYPTO_Setup, "CV_FeliCRYPTO_Setup", kCaller, kCaller, 0, 50, 0, false)                                  \
  X(0x6E, FeliCRYPTO_Dispatch, "CV_FeliCRYPTO_Dispatch", kCaller, kCaller, kCaller, kCaller, kCaller, false)           \
  X(0x6F, FeliCRYPTO_LoadKey, "CV_FeliCRYPTO_LoadKey", kCaller, 0, kCaller, 10, 0, kKeys)                              \
  X(0x70, DESFire_Authenticate, "CV_DESFire_Authenticate", kCaller, kCaller, 0, 5, 0, false)                           \
  X(0x71, DESFire_Read, "CV_DESFire_Read", kCaller, kCaller, kCaller, 15, kCaller, false)                              \
  X(0x72, DESFire_Write, "CV_DESFire_Write", kCaller, kCaller, kCaller, 15, 0, false)                                  \
  X(0x73, DESFire_LoadKey, "CV_DESFire_LoadKey", 0, kCaller, kCaller, 5, 0, kKeys)                                     \
  X(0x80, CALYPSO_Select, "CV_CALYPSO_Select", kCaller, kCaller, kCaller, 660, kCaller, false)                         \
  X(0x81, CALYPSO_Deselect, "CV_CALYPSO_Deselect", 0, 0, 0, 660, 0, false)                                             \
  X(0x82, CALYPSO_OpenSession, "CV_CALYPSO_OpenSession", kCaller, kCaller, kCaller, 660, kCaller, false)               \
  X(0x83, CALYPSO_CloseSession, "CV_CALYPSO_CloseSession", kCaller, kCaller, 0, 660, kCaller, false)                   \
  X(0x84, CALYPSO_ReadRecords, "CV_CALYPSO_ReadRecords", kCaller, kCaller, kCaller, 660, kCaller, false)               \
  X(0x85, CALYPSO_AppendRecords, "CV_CALYPSO_AppendRecords", kCaller, kCaller, kCaller, 660, 0, false)                 \
  X(0x86, CALYPSO_UpdateRecord, "CV_CALYPSO_UpdateRecord", kCaller, kCaller, kCaller, 660, 0, false)                   \
  X(0x87, CALYPSO_WriteRecord, "CV_CALYPSO_WriteRecord", kCaller, kCaller, kCaller, 660, 0, false)                     \
  X(0x88, CALYPSO_DecreaseCounters, "CV_CALYPSO_DecreaseCounters", kCaller, kCaller, kCaller, 660, kCaller, false)     \
  X(0x89, CALYPSO_IncreaseCounters, "CV_CALYPSO_IncreaseCounters", kCaller, kCaller, kCaller, 660, kCaller, false)     \
  X(0x8A, CALYPSO_Invalidate, "CV_CALYPSO_Invalidate", kCaller, kCaller, kCaller, 660, 0, false)                       \
  X(0x8B, CALYPSO_Rehabilitate, "CV_CALYPSO_Rehabilitate", kCaller, kCaller, kCaller, 660, 0, false)                   \
  X(0x8C, CALYPSO_SelectFile, "CV_CALYPSO_SelectFile", kCaller, kCaller, kCaller, 660, kCaller, false)                 \
  X(0x8D, CALYPSO_ReadBinary, "CV_CALYPSO_ReadBinary", kCaller, kCaller, 1, 660, kCaller, false)                       \
  X(0x8E, CALYPSO_UpdateBinary, "CV_CALYPSO_UpdateBinary", kCaller, kCaller, kCaller, 660, 0, false)                   \
  X(0x8F, CALYPSO_WriteBinary, "CV_CALYPSO_WriteBinary", kCaller, kCaller, kCaller, 660, 0, false)

namespace corvane::protocol {

// One command's row. Each argument column holds a fixed value (0 and up),
// kCaller or kComputed.
struct CommandInfo {
  uint8_t code;
  const char* name;
  int32_t control;
  int32_t parameter;
  int32_t length;  // data bytes; 0: the command carries no data
  int32_t time;    // reply time, units of 10 ms
  int32_t limit;   // reply limit; 0: the command returns no data
  bool keys;       // the request's data is key material, hidden from traces
};

// Named codes, e.g. cmd::SCARD_Discover == 0x4B.
namespace cmd {
#define CORVANE_COMMAND_CONSTANT(code, identifier, ...) inline constexpr uint8_t identifier = code;
CORVANE_COMMAND_LIST(CORVANE_COMMAND_CONSTANT)
#undef CORVANE_COMMAND_CONSTANT
}  // namespace cmd

// Each command's row by name, e.g. row::Get_SysInfo.time == 3.
namespace row {
#define CORVANE_COMMAND_ROW(code, identifier, name, control, parameter, length, time, limit, keys) \
  inline constexpr CommandInfo identifier{code, name, control, parameter, length, time, limit, keys};
CORVANE_COMMAND_LIST(CORVANE_COMMAND_ROW)
#undef CORVANE_COMMAND_ROW
}  // namespace row

namespace detail {
// Reaching the throw at compile time makes the call no constant: an export
// that asks for a value its row does not fix fails to build.
consteval uint32_t FixedColumn(int32_t column, uint32_t largest) {
  if (column < 0 || static_cast<uint32_t>(column) > largest) throw "the command table fixes no such value";
  return static_cast<uint32_t>(column);
}
}  // namespace detail

// The values a row fixes, for the exports: compile-time only.
consteval uint8_t FixedControl(const CommandInfo& info) {
  return static_cast<uint8_t>(detail::FixedColumn(info.control, 0xFF));
}
consteval uint16_t FixedParameter(const CommandInfo& info) {
  return static_cast<uint16_t>(detail::FixedColumn(info.parameter, 0xFFFF));
}
consteval uint32_t FixedLength(const CommandInfo& info) { return detail::FixedColumn(info.length, 512); }
consteval uint16_t FixedTime(const CommandInfo& info) {
  return static_cast<uint16_t>(detail::FixedColumn(info.time, 0xFFFF));
}
consteval uint16_t FixedLimit(const CommandInfo& info) {
  return static_cast<uint16_t>(detail::FixedColumn(info.limit, 0xFFFF));
}

// Every known command in ascending code order.
std::span<const CommandInfo> Commands();

// The entry for a code, or null when the reader vocabulary has none.
const CommandInfo* FindCommand(uint8_t code);

// The name for a trace; "unknown" for a code not in the list.
const char* CommandName(uint8_t code);

// Whether the request data of a code is key material (the keys column); a
// trace or capture shows such data as zeros.
bool CarriesKeys(uint8_t code);

}  // namespace corvane::protocol
