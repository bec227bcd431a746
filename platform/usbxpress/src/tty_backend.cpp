// Placeholder until the tty backend lands: no devices.
#include "usbxpress/backend.h"

namespace usbxpress {
namespace {
class Tty final : public Backend {
 public:
  SI_STATUS GetNumDevices(DWORD* count) override { *count = 0; return SI_SUCCESS; }
  SI_STATUS Open(DWORD, HANDLE*) override { return SI_DEVICE_NOT_FOUND; }
  SI_STATUS Close(HANDLE) override { return SI_INVALID_HANDLE; }
  SI_STATUS SetBaudRate(HANDLE, DWORD) override { return SI_INVALID_HANDLE; }
  SI_STATUS SetLineControl(HANDLE, WORD) override { return SI_INVALID_HANDLE; }
  SI_STATUS SetFlowControl(HANDLE, BYTE, BYTE, BYTE, BYTE, BYTE, BOOL) override { return SI_INVALID_HANDLE; }
  SI_STATUS SetTimeouts(DWORD, DWORD) override { return SI_SUCCESS; }
  SI_STATUS Write(HANDLE, const void*, DWORD, DWORD*) override { return SI_WRITE_ERROR; }
  SI_STATUS Read(HANDLE, void*, DWORD, DWORD*) override { return SI_READ_ERROR; }
  SI_STATUS CheckRXQueue(HANDLE, DWORD*, DWORD*) override { return SI_INVALID_HANDLE; }
  SI_STATUS FlushBuffers(HANDLE, BYTE, BYTE) override { return SI_INVALID_HANDLE; }
  SI_STATUS GetModemStatus(HANDLE, BYTE*) override { return SI_INVALID_HANDLE; }
};
}  // namespace

Backend& TtyBackend() {
  static Tty backend;
  return backend;
}
}  // namespace usbxpress
