// The contract behind si_usbxpress.h; the tty backend is installed at start,
// tests install a scripted fake.
//
// What each slot must do:
// - GetNumDevices: count the entries USB0, USB1, ... of the device
//   directory up to the first missing one.
// - Open: open entry USB<index> exclusively; SI_DEVICE_NOT_FOUND when absent.
// - Read: wait up to the read time-out of SetTimeouts for count bytes;
//   SI_READ_TIMED_OUT with the bytes so far when it passes, SI_READ_ERROR on
//   a port error (far end closed), at once.
// - Write: all bytes or SI_WRITE_ERROR.
// - CheckRXQueue: bytes waiting to be read, those an earlier read took off
//   the line beyond its count included; FlushBuffers of the input discards
//   them too.
#pragma once

#include "usbxpress/si_usbxpress.h"

namespace corvane::usbxpress {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual SI_STATUS GetNumDevices(DWORD* count) = 0;
  virtual SI_STATUS Open(DWORD index, HANDLE* handle) = 0;
  virtual SI_STATUS Close(HANDLE handle) = 0;
  virtual SI_STATUS SetBaudRate(HANDLE handle, DWORD baud) = 0;
  virtual SI_STATUS SetLineControl(HANDLE handle, WORD lineControl) = 0;
  virtual SI_STATUS SetFlowControl(HANDLE handle, BYTE cts, BYTE rts, BYTE dtr, BYTE dsr, BYTE dcd, BOOL xonXoff) = 0;
  virtual SI_STATUS SetTimeouts(DWORD readTimeout, DWORD writeTimeout) = 0;
  virtual SI_STATUS Write(HANDLE handle, const void* buffer, DWORD count, DWORD* written) = 0;
  virtual SI_STATUS Read(HANDLE handle, void* buffer, DWORD count, DWORD* read) = 0;
  virtual SI_STATUS CheckRXQueue(HANDLE handle, DWORD* queued, DWORD* queueStatus) = 0;
  virtual SI_STATUS FlushBuffers(HANDLE handle, BYTE transmit, BYTE receive) = 0;
  virtual SI_STATUS GetModemStatus(HANDLE handle, BYTE* modemStatus) = 0;
};

Backend& TtyBackend();
Backend* SetBackend(Backend* backend);
Backend& CurrentBackend();

}  // namespace corvane::usbxpress
