// Placeholder until the POSIX serial backend lands: every device call fails.
#include <chrono>
#include <thread>

#include "wince/backend.h"

namespace wince {
namespace {
class Posix final : public Backend {
 public:
  HANDLE CreateFile(const wchar_t*, DWORD, DWORD, DWORD) override { return INVALID_HANDLE_VALUE; }
  BOOL Close(HANDLE) override { return FALSE; }
  BOOL Read(HANDLE, void*, DWORD, DWORD*) override { return FALSE; }
  BOOL Write(HANDLE, const void*, DWORD, DWORD*) override { return FALSE; }
  BOOL SetupComm(HANDLE, DWORD, DWORD) override { return FALSE; }
  BOOL GetCommState(HANDLE, DCB*) override { return FALSE; }
  BOOL SetCommState(HANDLE, const DCB*) override { return FALSE; }
  BOOL GetCommTimeouts(HANDLE, COMMTIMEOUTS*) override { return FALSE; }
  BOOL SetCommTimeouts(HANDLE, const COMMTIMEOUTS*) override { return FALSE; }
  BOOL SetCommMask(HANDLE, DWORD) override { return FALSE; }
  BOOL WaitCommEvent(HANDLE, DWORD*) override { return FALSE; }
  BOOL PurgeComm(HANDLE, DWORD) override { return FALSE; }
  BOOL ClearCommError(HANDLE, DWORD*, COMSTAT*) override { return FALSE; }
  void GetSystemTime(SYSTEMTIME* t) override { *t = SYSTEMTIME{}; }
  DWORD GetTickCount() override { return 0; }
  void Sleep(DWORD ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};
}  // namespace

Backend& PosixBackend() {
  static Posix backend;
  return backend;
}
std::string DeviceDirectory() { return "/etc/corvane/devices"; }
std::string ResolveDevicePath(const std::wstring&) { return {}; }
}  // namespace wince
