// The wince.h calls, forwarded to the installed backend.
#include "wince/wince_backend.h"

namespace corvane::wince {
namespace {
Backend* g_backend = nullptr;
thread_local DWORD g_last_error = 0;
}  // namespace

// Reads the backend in force before replacing it, so the result is never null: the first call
// returns the POSIX one. Pass the result back to restore it, or null to return to PosixBackend().
Backend* SetBackend(Backend* backend) {
  Backend* previous = &CurrentBackend();
  g_backend = backend;
  return previous;
}

// Looked up afresh by each forwarded call, so a swap takes effect at the next one, even for
// handles that the former backend gave out.
Backend& CurrentBackend() { return g_backend != nullptr ? *g_backend : PosixBackend(); }

}  // namespace corvane::wince

using corvane::wince::CurrentBackend;

HANDLE CreateFileW(const wchar_t* name, DWORD access, DWORD share, void*, DWORD disposition, DWORD, HANDLE) {
  return CurrentBackend().CreateFile(name, access, share, disposition);
}
BOOL CloseHandle(HANDLE h) { return CurrentBackend().Close(h); }
BOOL ReadFile(HANDLE h, void* buffer, DWORD count, DWORD* read, void*) {
  return CurrentBackend().Read(h, buffer, count, read);
}
BOOL WriteFile(HANDLE h, const void* buffer, DWORD count, DWORD* written, void*) {
  return CurrentBackend().Write(h, buffer, count, written);
}
BOOL SetupComm(HANDLE h, DWORD in, DWORD out) { return CurrentBackend().SetupComm(h, in, out); }
BOOL GetCommState(HANDLE h, DCB* dcb) { return CurrentBackend().GetCommState(h, dcb); }
BOOL SetCommState(HANDLE h, const DCB* dcb) { return CurrentBackend().SetCommState(h, dcb); }
BOOL GetCommTimeouts(HANDLE h, COMMTIMEOUTS* t) { return CurrentBackend().GetCommTimeouts(h, t); }
BOOL SetCommTimeouts(HANDLE h, const COMMTIMEOUTS* t) { return CurrentBackend().SetCommTimeouts(h, t); }
BOOL SetCommMask(HANDLE h, DWORD mask) { return CurrentBackend().SetCommMask(h, mask); }
BOOL WaitCommEvent(HANDLE h, DWORD* mask, void*) { return CurrentBackend().WaitCommEvent(h, mask); }
BOOL PurgeComm(HANDLE h, DWORD flags) { return CurrentBackend().PurgeComm(h, flags); }
BOOL ClearCommError(HANDLE h, DWORD* errors, COMSTAT* stat) { return CurrentBackend().ClearCommError(h, errors, stat); }
DWORD GetLastError() { return corvane::wince::g_last_error; }
void SetLastError(DWORD error) { corvane::wince::g_last_error = error; }
void GetSystemTime(SYSTEMTIME* t) { CurrentBackend().GetSystemTime(t); }
DWORD GetTickCount() { return CurrentBackend().GetTickCount(); }
void Sleep(DWORD ms) { CurrentBackend().Sleep(ms); }
