/* The public header as a C99 program sees it: it must compile with every
 * warning as an error under -pedantic, and every declared export must link
 * from the shared library with C linkage. */
#include <stdio.h>
#include <string.h>

#include "wce_corvane.h"

/* Collects the address of each listed library function in one table of a common function pointer
   type, so linking the program already proves that these names resolve as C symbols. The main
   function then walks the table for null entries and finishes with two lookups of result texts,
   one for a known code and one for an unknown code. The pointers are only compared, never called:
   a call through this type would be undefined for a function with another signature. The exit code
   carries the outcome, 0 when all checks pass and 1 at the first that fails. */
typedef void (*AnyFunction)(void);

/* Taking each address makes the linker find every export by its C name. */
static const AnyFunction kExports[] = {
    (AnyFunction)&CV_Init_Library,
    (AnyFunction)&CV_Exit_Library,
    (AnyFunction)&CV_Set_DeviceID,
    (AnyFunction)&CV_Change_HostBaud,
    (AnyFunction)&CVTL_Transceive,
    (AnyFunction)&CVDL_SetRTSDelay,
    (AnyFunction)&CVDL_GetDeviceNUM,
    (AnyFunction)&CVDL_GetDeviceID,
    (AnyFunction)&CV_Get_ErrorText,
    (AnyFunction)&CV_Get_SysInfo,
    (AnyFunction)&CV_Get_SysValue,
    (AnyFunction)&CV_Set_SysModes,
    (AnyFunction)&CV_Stop_Reader,
    (AnyFunction)&CV_Reset_Reader,
    (AnyFunction)&CV_Set_BaudRate,
    (AnyFunction)&CV_Connect_Reader,
    (AnyFunction)&CV_Disconnect_Reader,
    (AnyFunction)&CV_Set_RFDriver,
    (AnyFunction)&CV_ISO14443A_Request,
    (AnyFunction)&CV_ISO14443A_Anticollision,
    (AnyFunction)&CV_ISO14443A_Transceive,
    (AnyFunction)&CV_ISO14443B_Setup,
    (AnyFunction)&CV_ISO14443B_Request,
    (AnyFunction)&CV_ISO14443B_Transceive,
    (AnyFunction)&CV_ISO14443Bi_APGen,
    (AnyFunction)&CV_ISO14443Bi_Attrib,
    (AnyFunction)&CV_ISO14443Bi_Transceive,
    (AnyFunction)&CV_ISO14443Bi_DiscWait,
    (AnyFunction)&CV_ISO14443C_Transceive,
    (AnyFunction)&CV_ISO14443AB_Multransceive,
    (AnyFunction)&CV_ISO15693_Inventory,
    (AnyFunction)&CV_ISO15693_SetICState,
    (AnyFunction)&CV_ISO15693_Transceive,
    (AnyFunction)&CV_ISO7816_OnOff,
    (AnyFunction)&CV_ISO7816_Setup,
    (AnyFunction)&CV_ISO7816T0_Transceive,
    (AnyFunction)&CV_ISO7816T1_Transceive,
    (AnyFunction)&CV_ISO7816TE_Transceive,
    (AnyFunction)&CV_ISO7816TE_Setup,
    (AnyFunction)&CV_HSP_OnOff,
    (AnyFunction)&CV_HSP_Transceive,
    (AnyFunction)&CV_TAG_ScanOnOff,
    (AnyFunction)&CV_TAG_Enumerate,
    (AnyFunction)&CV_TAG_Select,
    (AnyFunction)&CV_TAG_Halt,
    (AnyFunction)&CV_TAG_Setup,
    (AnyFunction)&CV_TAG_Transceive,
    (AnyFunction)&CV_TAG_Deselect,
    (AnyFunction)&CV_TAG_Inventory,
    (AnyFunction)&CV_TAG_TransceiveBlocks,
    (AnyFunction)&CV_TAG_GlobalTransceive,
    (AnyFunction)&CV_TAG_IsCardPresent,
    (AnyFunction)&CV_SCARD_Discover,
    (AnyFunction)&CV_SAM_Init,
    (AnyFunction)&CV_SAM_Exit,
    (AnyFunction)&CV_SAM_Transceive,
    (AnyFunction)&CV_MFCRYPTO_Init,
    (AnyFunction)&CV_MFCRYPTO_Exit,
    (AnyFunction)&CV_MFCRYPTO_Select,
    (AnyFunction)&CV_MFCRYPTO_Authenticate,
    (AnyFunction)&CV_MFCRYPTO_Read,
    (AnyFunction)&CV_MFCRYPTO_Write,
    (AnyFunction)&CV_MFCRYPTO_Increment,
    (AnyFunction)&CV_MFCRYPTO_Decrement,
    (AnyFunction)&CV_MFCRYPTO_Restore,
    (AnyFunction)&CV_MFCRYPTO_Transfer,
    (AnyFunction)&CV_MFCRYPTO_LoadKey,
    (AnyFunction)&CV_FeliCRYPTO_Init,
    (AnyFunction)&CV_FeliCRYPTO_Exit,
    (AnyFunction)&CV_FeliCRYPTO_Setup,
    (AnyFunction)&CV_FeliCRYPTO_Dispatch,
    (AnyFunction)&CV_FeliCRYPTO_LoadKey,
    (AnyFunction)&CV_DESFire_Authenticate,
    (AnyFunction)&CV_DESFire_Read,
    (AnyFunction)&CV_DESFire_Write,
    (AnyFunction)&CV_DESFire_LoadKey,
    (AnyFunction)&CV_CALYPSO_Select,
    (AnyFunction)&CV_CALYPSO_Deselect,
    (AnyFunction)&CV_CALYPSO_OpenSession,
    (AnyFunction)&CV_CALYPSO_CloseSession,
    (AnyFunction)&CV_CALYPSO_ReadRecords,
    (AnyFunction)&CV_CALYPSO_AppendRecords,
    (AnyFunction)&CV_CALYPSO_UpdateRecord,
    (AnyFunction)&CV_CALYPSO_WriteRecord,
    (AnyFunction)&CV_CALYPSO_DecreaseCounters,
    (AnyFunction)&CV_CALYPSO_IncreaseCounters,
    (AnyFunction)&CV_CALYPSO_Invalidate,
    (AnyFunction)&CV_CALYPSO_Rehabilitate,
    (AnyFunction)&CV_CALYPSO_SelectFile,
    (AnyFunction)&CV_CALYPSO_ReadBinary,
    (AnyFunction)&CV_CALYPSO_UpdateBinary,
    (AnyFunction)&CV_CALYPSO_WriteBinary,
    (AnyFunction)&CVSL_CALYPSO_OpenCard,
    (AnyFunction)&CV_TAG_genericCardTracking,
    (AnyFunction)&CVSL_CALYPSO_GetCardProperty,
    (AnyFunction)&CV_FELICA_RequestService,
    (AnyFunction)&CV_FELICA_RequestResponse,
    (AnyFunction)&CV_FELICA_MutualAuthentication,
    (AnyFunction)&CV_FELICA_ReadBlock,
    (AnyFunction)&CV_FELICA_WriteBlock,
    (AnyFunction)&CV_FELICA_RequestSystemCode,
    (AnyFunction)&CV_FELICA_SearchServiceCode,
};

/* Stops at the first failed check, so one run reports at most one problem on stderr. The text
   lookups further down are made without CV_Init_Library having been called. */
int main(void) {
  size_t i;
  /* The bound comes from the array itself, so an entry added to the table is covered without a
     count to keep in step. */
  for (i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
    if (kExports[i] == NULL) {
      /* The number printed is the zero-based position in kExports, so 0 stands for
         CV_Init_Library. The cast matches %u, because size_t can be wider than unsigned. */
      fprintf(stderr, "export %u missing\n", (unsigned)i);
      return 1;
    }
  }
  /* The comparison is inverted on purpose: strcmp gives 0 on equality, so getting the fallback
     text for a known code is the failure here. */
  if (strcmp(CV_Get_ErrorText(CV_E_LENGTH), "unknown result code") == 0) {
    fprintf(stderr, "CV_E_LENGTH has no text\n");
    return 1;
  }
  /* This is the opposite case, where the fallback text is required word for word. If the library's
     wording changes, this check fails, while the one above would pass for whatever text came back,
     so both literals must follow the library. */
  if (strcmp(CV_Get_ErrorText(-3), "unknown result code") != 0) {
    fprintf(stderr, "-3 should be unknown\n");
    return 1;
  }
  return 0;
}
