// The SI_* calls, forwarded to the installed backend.
#include "usbxpress/usbxpress_backend.h"

namespace corvane::usbxpress {
namespace {
// Not owned and not locked: the installer keeps the object alive and swaps it while no other
// thread is inside a call. Null selects the tty backend.
Backend* g_backend = nullptr;
}

Backend* SetBackend(Backend* backend) {
  // Read through CurrentBackend before the assignment, so the result is never null: the first call
  // returns the tty backend, which the caller can later pass back.
  Backend* previous = &CurrentBackend();
  g_backend = backend;
  return previous;
}

// Looked up anew on each call, so a swap takes effect with the next SI_* call. Handles are not
// translated; they mean something only to the backend that issued them.
Backend& CurrentBackend() { return g_backend != nullptr ? *g_backend : TtyBackend(); }

}  // namespace corvane::usbxpress

using corvane::usbxpress::CurrentBackend;

SI_STATUS SI_GetNumDevices(DWORD* count) { return CurrentBackend().GetNumDevices(count); }
SI_STATUS SI_Open(DWORD index, HANDLE* handle) { return CurrentBackend().Open(index, handle); }
SI_STATUS SI_Close(HANDLE handle) { return CurrentBackend().Close(handle); }
SI_STATUS SI_SetBaudRate(HANDLE handle, DWORD baud) { return CurrentBackend().SetBaudRate(handle, baud); }
SI_STATUS SI_SetLineControl(HANDLE handle, WORD lineControl) {
  return CurrentBackend().SetLineControl(handle, lineControl);
}
SI_STATUS SI_SetFlowControl(HANDLE handle, BYTE cts, BYTE rts, BYTE dtr, BYTE dsr, BYTE dcd, BOOL xonXoff) {
  return CurrentBackend().SetFlowControl(handle, cts, rts, dtr, dsr, dcd, xonXoff);
}
SI_STATUS SI_SetTimeouts(DWORD readTimeout, DWORD writeTimeout) {
  return CurrentBackend().SetTimeouts(readTimeout, writeTimeout);
}
// The overlapped pointer is ignored here and in SI_Read, as the backend has no parameter for it.
SI_STATUS SI_Write(HANDLE handle, const void* buffer, DWORD count, DWORD* written, void*) {
  return CurrentBackend().Write(handle, buffer, count, written);
}
SI_STATUS SI_Read(HANDLE handle, void* buffer, DWORD count, DWORD* read, void*) {
  return CurrentBackend().Read(handle, buffer, count, read);
}
SI_STATUS SI_CheckRXQueue(HANDLE handle, DWORD* queued, DWORD* queueStatus) {
  return CurrentBackend().CheckRXQueue(handle, queued, queueStatus);
}
SI_STATUS SI_FlushBuffers(HANDLE handle, BYTE transmit, BYTE receive) {
  return CurrentBackend().FlushBuffers(handle, transmit, receive);
}
SI_STATUS SI_GetModemStatus(HANDLE handle, BYTE* modemStatus) {
  return CurrentBackend().GetModemStatus(handle, modemStatus);
}
