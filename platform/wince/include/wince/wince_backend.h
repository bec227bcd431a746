// The contract behind wince.h. Every function of wince.h forwards to the
// installed backend; the default is the POSIX one, tests install a fake.
//
// What each slot must do:
// - CreateFile: resolve the device name (ResolveDevicePath), open it for
//   reading and writing, exclusively, as an existing device; an invalid
//   handle (INVALID_HANDLE_VALUE) when it cannot.
// - Read: return when count bytes arrived or the total read time-out set
//   with SetCommTimeouts passed; *read tells how many. FALSE on a port
//   error (the far end closed the line, an I/O error), at once.
// - Write: write every byte, continuing partial writes; when the total write
//   time-out passes first, TRUE with the shorter *written (the caller
//   compares). FALSE on a port error.
// - WaitCommEvent with EV_TXEMPTY: return once the output has drained, or
//   after a bounded wait.
// - ClearCommError: cbInQue = bytes waiting to be read, those an earlier
//   read took off the line beyond its count included.
// - PurgeComm of the input: discards those too.
// - GetSystemTime: the current UTC date and time. GetTickCount: monotonic
//   milliseconds. Sleep: pause.
#pragma once

#include <string>

#include "wince/wince.h"

namespace corvane::wince {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual HANDLE CreateFile(const wchar_t* name, DWORD access, DWORD share, DWORD disposition) = 0;
  virtual BOOL Close(HANDLE handle) = 0;
  virtual BOOL Read(HANDLE handle, void* buffer, DWORD count, DWORD* read) = 0;
  virtual BOOL Write(HANDLE handle, const void* buffer, DWORD count, DWORD* written) = 0;
  virtual BOOL SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue) = 0;
  virtual BOOL GetCommState(HANDLE handle, DCB* dcb) = 0;
  virtual BOOL SetCommState(HANDLE handle, const DCB* dcb) = 0;
  virtual BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts) = 0;
  virtual BOOL SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* timeouts) = 0;
  virtual BOOL SetCommMask(HANDLE handle, DWORD mask) = 0;
  virtual BOOL WaitCommEvent(HANDLE handle, DWORD* mask) = 0;
  virtual BOOL PurgeComm(HANDLE handle, DWORD flags) = 0;
  virtual BOOL ClearCommError(HANDLE handle, DWORD* errors, COMSTAT* stat) = 0;
  virtual void GetSystemTime(SYSTEMTIME* time) = 0;
  virtual DWORD GetTickCount() = 0;
  virtual void Sleep(DWORD milliseconds) = 0;
};

// The POSIX backend, installed at start.
Backend& PosixBackend();

// Installs a backend and returns the one it replaces. Not thread-safe: set
// it before the calls start, as tests do.
Backend* SetBackend(Backend* backend);
Backend& CurrentBackend();

// Device directory: $CORVANE_DEVICES, else /etc/corvane/devices.
std::string DeviceDirectory();

// Turns a device name into a path: "COM9:", "\\.\COM10:", "SER1:" become the
// entry COM9, COM10, SER1 of the device directory when it exists; a COMn with
// no entry falls back to /dev/ttyS(n-1); anything else gives "".
std::string ResolveDevicePath(const std::wstring& name);

}  // namespace corvane::wince
