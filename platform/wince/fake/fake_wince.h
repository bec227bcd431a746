// A recording fake of the wince backend: every call is written down as a
// line of text, written bytes are kept per write, and reads take bytes from
// a queue that the test (or a far-end callback run on each write) fills.
// Constructing one installs it; destroying it puts the previous one back.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "wince/wince_backend.h"

namespace corvane::wince {

class FakeWince final : public Backend {
 public:
  FakeWince();
  ~FakeWince() override;
  FakeWince(const FakeWince&) = delete;
  FakeWince& operator=(const FakeWince&) = delete;

  // What happened, in order: "CreateFile SER1:", "SetupComm 522 522",
  // "SetCommState baud=115200 bits=8 parity=0 stop=0 rts=0 null=0",
  // "SetCommTimeouts 0 0 330 1 100", "SetCommMask 4", "Sleep 100",
  // "PurgeComm 12", "Write 10", "WaitCommEvent", "Read 7", "ClearCommError",
  // "CloseHandle", "GetCommState", "GetCommTimeouts".
  std::vector<std::string> calls;
  std::vector<std::vector<uint8_t>> writes;
  // Total read time-out in effect at each Read, in ms.
  std::vector<DWORD> read_deadlines;

  // Bytes the far end has sent and the library has not read yet.
  std::deque<uint8_t> incoming;
  // Called after each write with its bytes, to script the far end.
  std::function<void(const std::vector<uint8_t>&)> on_write;
  // Called before each ClearCommError looks at the queue.
  std::function<void()> on_queue_poll;

  bool fail_open = false;
  DWORD open_error = 2;         // what GetLastError tells after a failed open (ENOENT)
  bool fail_read = false;       // ReadFile reports a port error
  bool fail_write = false;      // WriteFile reports a port error
  int short_write = -1;         // when >= 0, writes report this many bytes
  bool fail_set_state = false;  // SetCommState reports failure
  // Any call whose log line starts with this reports failure, as a line
  // that refuses a setting would.
  std::string fail_call;
  DCB state;  // what GetCommState reads
  COMMTIMEOUTS timeouts;
  SYSTEMTIME system_time{2024, 12, 2, 24, 8, 30, 12, 0};
  DWORD ticks = 0;

  static HANDLE Handle() { return reinterpret_cast<HANDLE>(uintptr_t{0x5E1}); }
  bool open() const { return open_; }
  // Calls of one kind, for tests that look at a few.
  size_t Count(const std::string& prefix) const;
  void ClearLog();

  HANDLE CreateFile(const wchar_t* name, DWORD access, DWORD share, DWORD disposition) override;
  BOOL Close(HANDLE handle) override;
  BOOL Read(HANDLE handle, void* buffer, DWORD count, DWORD* read) override;
  BOOL Write(HANDLE handle, const void* buffer, DWORD count, DWORD* written) override;
  BOOL SetupComm(HANDLE handle, DWORD in_queue, DWORD out_queue) override;
  BOOL GetCommState(HANDLE handle, DCB* dcb) override;
  BOOL SetCommState(HANDLE handle, const DCB* dcb) override;
  BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* t) override;
  BOOL SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* t) override;
  BOOL SetCommMask(HANDLE handle, DWORD mask) override;
  BOOL WaitCommEvent(HANDLE handle, DWORD* mask) override;
  BOOL PurgeComm(HANDLE handle, DWORD flags) override;
  BOOL ClearCommError(HANDLE handle, DWORD* errors, COMSTAT* stat) override;
  void GetSystemTime(SYSTEMTIME* time) override;
  DWORD GetTickCount() override;
  void Sleep(DWORD ms) override;

 private:
  bool Valid(HANDLE handle) const { return open_ && handle == Handle(); }
  // True when the call just logged is the one to fail.
  bool Failing() const;
  Backend* previous_;
  bool open_ = false;
};

std::string Narrow(const wchar_t* text);

}  // namespace corvane::wince
