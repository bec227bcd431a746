// pcsc-lite's IFD handler API (ifdhandler.h, version 3): each call goes to
// the driver's one reader, one at a time, since the library serves one
// caller at a time and pcscd calls from a thread per slot and per client.
#include "drivers/pcsc/ifd_api.h"

#include <mutex>

#include "drivers/pcsc/reader.h"

// pcscd looks these functions up by their plain names in the loaded library, so they need C
// linkage and must stay visible in a build that hides symbols by default.
#define CORVANE_IFD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Held for the whole call, card exchange included, so a slow command on one slot delays presence
// polls on the others. It is not recursive: nothing reached from TheReader() may call an IFDH
// function.
std::mutex g_lock;

}  // namespace

using corvane::pcsc::TheReader;

CORVANE_IFD_EXPORT RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName) {
  std::lock_guard<std::mutex> hold(g_lock);
  return TheReader().CreateChannelByName(Lun, DeviceName);
}

CORVANE_IFD_EXPORT RESPONSECODE IFDHCreateChannel(DWORD Lun, DWORD Channel) {
  std::lock_guard<std::mutex> hold(g_lock);
  return TheReader().CreateChannel(Lun, Channel);
}

// Lun holds the reader in its high 16 bits and the slot in the low 16: 0x00010002 is slot 2 of
// reader 1. Only closing slot 0 ends the session; other slots just report success.
CORVANE_IFD_EXPORT RESPONSECODE IFDHCloseChannel(DWORD Lun) {
  std::lock_guard<std::mutex> hold(g_lock);
  return TheReader().CloseChannel(Lun);
}

CORVANE_IFD_EXPORT RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length, PUCHAR Value) {
  std::lock_guard<std::mutex> hold(g_lock);
  return TheReader().GetCapabilities(Lun, Tag, Length, Value);
}

CORVANE_IFD_EXPORT RESPONSECODE IFDHSetCapabilities(DWORD Lun, DWORD Tag, DWORD Length, PUCHAR Value) {
  std::lock_guard<std::mutex> hold(g_lock);
  return TheReader().SetCapabilities(Lun, Tag, Length, Value);
}

CORVANE_IFD_EXPORT RESPONSECODE IFDHSetProtocolParameters(DWORD Lun, DWORD Protocol, UCHAR /*Flags*/, UCHAR /*PTS1*/,
                                                          UCHAR /*PTS2*/, UCHAR /*PTS3*/) {
  std::lock_guard<std::mutex> hold(g_lock);
  return TheReader().SetProtocolParameters(Lun, Protocol);
}

// AtrLength is output only, zeroed first, so a failed power-up leaves 0.
CORVANE_IFD_EXPORT RESPONSECODE IFDHPowerICC(DWORD Lun, DWORD Action, PUCHAR Atr, PDWORD AtrLength) {
  std::lock_guard<std::mutex> hold(g_lock);
  return TheReader().PowerICC(Lun, Action, Atr, AtrLength);
}

CORVANE_IFD_EXPORT RESPONSECODE IFDHTransmitToICC(DWORD Lun, SCARD_IO_HEADER SendPci, PUCHAR TxBuffer, DWORD TxLength,
                                                  PUCHAR RxBuffer, PDWORD RxLength, PSCARD_IO_HEADER RecvPci) {
  std::lock_guard<std::mutex> hold(g_lock);
  // The reply header echoes the request's, even if the exchange then fails; slot and card kind,
  // not the protocol, choose the route.
  if (RecvPci != nullptr) *RecvPci = SendPci;
  return TheReader().TransmitToICC(Lun, SendPci.Protocol, TxBuffer, TxLength, RxBuffer, RxLength);
}

// Not a passive query: with no card powered, slot 0 runs a discovery over the field.
CORVANE_IFD_EXPORT RESPONSECODE IFDHICCPresence(DWORD Lun) {
  std::lock_guard<std::mutex> hold(g_lock);
  return TheReader().ICCPresence(Lun);
}

CORVANE_IFD_EXPORT RESPONSECODE IFDHControl(DWORD Lun, DWORD dwControlCode, PUCHAR TxBuffer, DWORD TxLength,
                                            PUCHAR RxBuffer, DWORD RxLength, LPDWORD pdwBytesReturned) {
  std::lock_guard<std::mutex> hold(g_lock);
  return TheReader().Control(Lun, dwControlCode, TxBuffer, TxLength, RxBuffer, RxLength, pdwBytesReturned);
}
