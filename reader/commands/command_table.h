// The reader's command vocabulary: one list of codes and names. The exports
// take their codes from it, the simulator's trace its names, and a test
// holds the public header's documented codes to it, so none can drift.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// X(code, identifier, name): identifier is the export's name without "CV_";
// name is what a trace shows. Codes 0 and 14 have no export: the firmware
// loader sends blocks with 0, the frame exchange repeat requests with 14.
#define CORVANE_COMMAND_LIST(X)                               \
  X(0x00, FirmwareBlock, "firmware block")                    \
  X(0x01, Get_SysInfo, "CV_Get_SysInfo")                      \
  X(0x02, Get_SysValue, "CV_Get_SysValue")                    \
  X(0x08, Set_SysModes, "CV_Set_SysModes")                    \
  X(0x09, Stop_Reader, "CV_Stop_Reader")                      \
  X(0x0A, Reset_Reader, "CV_Reset_Reader")                    \
  X(0x0B, Set_BaudRate, "CV_Set_BaudRate")                    \
  X(0x0C, Connect_Reader, "CV_Connect_Reader")                \
  X(0x0D, Disconnect_Reader, "CV_Disconnect_Reader")          \
  X(0x0E, RepeatRequest, "repeat request")                    \
  X(0x0F, Set_RFDriver, "CV_Set_RFDriver")                    \
  X(0x10, ISO14443A_Request, "CV_ISO14443A_Request")          \
  X(0x11, ISO14443A_Anticollision, "CV_ISO14443A_Anticollision") \
  X(0x12, ISO14443A_Transceive, "CV_ISO14443A_Transceive")    \
  X(0x15, ISO14443B_Setup, "CV_ISO14443B_Setup")              \
  X(0x16, ISO14443B_Request, "CV_ISO14443B_Request")          \
  X(0x17, ISO14443B_Transceive, "CV_ISO14443B_Transceive")    \
  X(0x1A, ISO14443Bi_APGen, "CV_ISO14443Bi_APGen")            \
  X(0x1B, ISO14443Bi_Attrib, "CV_ISO14443Bi_Attrib")          \
  X(0x1C, ISO14443Bi_Transceive, "CV_ISO14443Bi_Transceive")  \
  X(0x1D, ISO14443Bi_DiscWait, "CV_ISO14443Bi_DiscWait")      \
  X(0x1E, ISO14443C_Transceive, "CV_ISO14443C_Transceive")    \
  X(0x1F, ISO14443AB_Multransceive, "CV_ISO14443AB_Multransceive") \
  X(0x20, ISO15693_Inventory, "CV_ISO15693_Inventory")        \
  X(0x21, ISO15693_SetICState, "CV_ISO15693_SetICState")      \
  X(0x22, ISO15693_Transceive, "CV_ISO15693_Transceive")      \
  X(0x30, ISO7816_OnOff, "CV_ISO7816_OnOff")                  \
  X(0x31, ISO7816_Setup, "CV_ISO7816_Setup")                  \
  X(0x32, ISO7816T0_Transceive, "CV_ISO7816T0_Transceive")    \
  X(0x33, ISO7816T1_Transceive, "CV_ISO7816T1_Transceive")    \
  X(0x34, ISO7816TE_Transceive, "CV_ISO7816TE_Transceive")    \
  X(0x35, ISO7816TE_Setup, "CV_ISO7816TE_Setup")              \
  X(0x38, HSP_OnOff, "CV_HSP_OnOff")                          \
  X(0x39, HSP_Transceive, "CV_HSP_Transceive")                \
  X(0x40, TAG_ScanOnOff, "CV_TAG_ScanOnOff")                  \
  X(0x41, TAG_Enumerate, "CV_TAG_Enumerate")                  \
  X(0x42, TAG_Select, "CV_TAG_Select")                        \
  X(0x43, TAG_Halt, "CV_TAG_Halt")                            \
  X(0x44, TAG_Setup, "CV_TAG_Setup")                          \
  X(0x45, TAG_Transceive, "CV_TAG_Transceive")                \
  X(0x46, TAG_Deselect, "CV_TAG_Deselect")                    \
  X(0x47, TAG_Inventory, "CV_TAG_Inventory")                  \
  X(0x48, TAG_TransceiveBlocks, "CV_TAG_TransceiveBlocks")    \
  X(0x49, TAG_GlobalTransceive, "CV_TAG_GlobalTransceive")    \
  X(0x4A, TAG_IsCardPresent, "CV_TAG_IsCardPresent")          \
  X(0x4B, SCARD_Discover, "CV_SCARD_Discover")                \
  X(0x50, SAM_Init, "CV_SAM_Init")                            \
  X(0x51, SAM_Exit, "CV_SAM_Exit")                            \
  X(0x52, SAM_Transceive, "CV_SAM_Transceive")                \
  X(0x60, MFCRYPTO_Init, "CV_MFCRYPTO_Init")                  \
  X(0x61, MFCRYPTO_Exit, "CV_MFCRYPTO_Exit")                  \
  X(0x62, MFCRYPTO_Select, "CV_MFCRYPTO_Select")              \
  X(0x63, MFCRYPTO_Authenticate, "CV_MFCRYPTO_Authenticate")  \
  X(0x64, MFCRYPTO_Read, "CV_MFCRYPTO_Read")                  \
  X(0x65, MFCRYPTO_Write, "CV_MFCRYPTO_Write")                \
  X(0x66, MFCRYPTO_Increment, "CV_MFCRYPTO_Increment")        \
  X(0x67, MFCRYPTO_Decrement, "CV_MFCRYPTO_Decrement")        \
  X(0x68, MFCRYPTO_Restore, "CV_MFCRYPTO_Restore")            \
  X(0x69, MFCRYPTO_Transfer, "CV_MFCRYPTO_Transfer")          \
  X(0x6A, MFCRYPTO_LoadKey, "CV_MFCRYPTO_LoadKey")            \
  X(0x6B, FeliCRYPTO_Init, "CV_FeliCRYPTO_Init")              \
  X(0x6C, FeliCRYPTO_Exit, "CV_FeliCRYPTO_Exit")              \
  X(0x6D, FeliCRYPTO_Setup, "CV_FeliCRYPTO_Setup")            \
  X(0x6E, FeliCRYPTO_Dispatch, "CV_FeliCRYPTO_Dispatch")      \
  X(0x6F, FeliCRYPTO_LoadKey, "CV_FeliCRYPTO_LoadKey")        \
  X(0x70, DESFire_Authenticate, "CV_DESFire_Authenticate")    \
  X(0x71, DESFire_Read, "CV_DESFire_Read")                    \
  X(0x72, DESFire_Write, "CV_DESFire_Write")                  \
  X(0x73, DESFire_LoadKey, "CV_DESFire_LoadKey")              \
  X(0x80, CALYPSO_Select, "CV_CALYPSO_Select")                \
  X(0x81, CALYPSO_Deselect, "CV_CALYPSO_Deselect")            \
  X(0x82, CALYPSO_OpenSession, "CV_CALYPSO_OpenSession")      \
  X(0x83, CALYPSO_CloseSession, "CV_CALYPSO_CloseSession")    \
  X(0x84, CALYPSO_ReadRecords, "CV_CALYPSO_ReadRecords")      \
  X(0x85, CALYPSO_AppendRecords, "CV_CALYPSO_AppendRecords")  \
  X(0x86, CALYPSO_UpdateRecord, "CV_CALYPSO_UpdateRecord")    \
  X(0x87, CALYPSO_WriteRecord, "CV_CALYPSO_WriteRecord")      \
  X(0x88, CALYPSO_DecreaseCounters, "CV_CALYPSO_DecreaseCounters") \
  X(0x89, CALYPSO_IncreaseCounters, "CV_CALYPSO_IncreaseCounters") \
  X(0x8A, CALYPSO_Invalidate, "CV_CALYPSO_Invalidate")        \
  X(0x8B, CALYPSO_Rehabilitate, "CV_CALYPSO_Rehabilitate")    \
  X(0x8C, CALYPSO_SelectFile, "CV_CALYPSO_SelectFile")        \
  X(0x8D, CALYPSO_ReadBinary, "CV_CALYPSO_ReadBinary")        \
  X(0x8E, CALYPSO_UpdateBinary, "CV_CALYPSO_UpdateBinary")    \
  X(0x8F, CALYPSO_WriteBinary, "CV_CALYPSO_WriteBinary")

namespace corvane {

struct CommandInfo {
  uint8_t code;
  const char* name;
};

// Named codes, e.g. cmd::SCARD_Discover == 0x4B.
namespace cmd {
#define CORVANE_COMMAND_CONSTANT(code, identifier, name) inline constexpr uint8_t identifier = code;
CORVANE_COMMAND_LIST(CORVANE_COMMAND_CONSTANT)
#undef CORVANE_COMMAND_CONSTANT
}  // namespace cmd

// Every known command in ascending code order.
std::span<const CommandInfo> Commands();

// The entry for a code, or null when the reader vocabulary has none.
const CommandInfo* FindCommand(uint8_t code);

// The name for a trace; "unknown" for a code not in the list.
const char* CommandName(uint8_t code);

}  // namespace corvane
