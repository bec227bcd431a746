/*
 * Stands in for the device's serial calls with plain memory, so code above the backend runs
 * without a port. The calls that take a handle log their line first, then test the handle and the
 * failure switches, and only then touch the settings or the queue. A refused call therefore still
 * shows in the log. Reads drain the incoming queue, which the write and poll callbacks can refill,
 * and time moves when Sleep is called. Nothing here locks or waits.
 */
#include "platform/wince/fake/fake_wince.h"

#include <algorithm>
#include <cstring>

namespace corvane::wince {

std::string Narrow(const wchar_t* text) {
  std::string out;
  // A null pointer gives an empty string. Each character is cut to one char, so only plain ASCII
  // names come through unchanged.
  for (; text != nullptr && *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

// Fakes may nest, but must be destroyed in reverse order, since each puts back the backend it
// found.
FakeWince::FakeWince() : previous_(SetBackend(this)) { state.BaudRate = 9600; }
FakeWince::~FakeWince() { SetBackend(previous_); }

size_t FakeWince::Count(const std::string& prefix) const {
  return static_cast<size_t>(std::count_if(
      calls.begin(), calls.end(), [&](const std::string& c) { return c.compare(0, prefix.size(), prefix) == 0; }));
}

// Looks at the last log line, so a caller must push its own line before asking. With fail_call
// "SetCommState baud=115200", a change to 9600 still succeeds. An empty fail_call matches nothing.
bool FakeWince::Failing() const {
  return !fail_call.empty() && !calls.empty() && calls.back().compare(0, fail_call.size(), fail_call) == 0;
}

// Settings, queued input, ticks and the open flag stay as they are.
void FakeWince::ClearLog() {
  calls.clear();
  writes.clear();
  read_deadlines.clear();
}

HANDLE FakeWince::CreateFile(const wchar_t* name, DWORD, DWORD, DWORD) {
  calls.push_back("CreateFile " + Narrow(name));
  if (fail_open) {
    SetLastError(open_error);
    return INVALID_HANDLE_VALUE;
  }
  open_ = true;
  return Handle();
}

BOOL FakeWince::Close(HANDLE handle) {
  calls.push_back("CloseHandle");
  if (!Valid(handle) || Failing()) return FALSE;
  // The handle value is the same for every open, so this flag is what makes a closed handle
  // invalid.
  open_ = false;
  return TRUE;
}

BOOL FakeWince::Read(HANDLE handle, void* buffer, DWORD count, DWORD* read) {
  calls.push_back("Read " + std::to_string(count));
  // Recorded ahead of the checks, so failed reads get an entry too. A constant of 100 and a
  // multiplier of 1 give 107 for 7 bytes.
  read_deadlines.push_back(timeouts.ReadTotalTimeoutConstant + count * timeouts.ReadTotalTimeoutMultiplier);
  *read = 0;
  if (!Valid(handle) || fail_read) return FALSE;
  // Asking for 7 with 3 queued yields 3 and TRUE; an empty queue yields 0 and TRUE, at once.
  DWORD n = std::min<DWORD>(count, static_cast<DWORD>(incoming.size()));
  auto* out = static_cast<uint8_t*>(buffer);
  for (DWORD u = 0; u < n; ++u) {
    out[u] = incoming.front();
    incoming.pop_front();
  }
  *read = n;
  return TRUE;
}

BOOL FakeWince::Write(HANDLE handle, const void* buffer, DWORD count, DWORD* written) {
  calls.push_back("Write " + std::to_string(count));
  *written = 0;
  if (!Valid(handle) || fail_write) return FALSE;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  // Keeps the full buffer even when short_write reports less: with short_write 4, a write of 10
  // stores 10 bytes and reports 4.
  writes.emplace_back(bytes, bytes + count);
  *written = short_write >= 0 ? static_cast<DWORD>(short_write) : count;
  if (on_write) on_write(writes.back());
  return TRUE;
}

BOOL FakeWince::SetupComm(HANDLE handle, DWORD in_queue, DWORD out_queue) {
  calls.push_back("SetupComm " + std::to_string(in_queue) + " " + std::to_string(out_queue));
  return Valid(handle) && !Failing();
}

BOOL FakeWince::GetCommState(HANDLE handle, DCB* dcb) {
  calls.push_back("GetCommState");
  if (!Valid(handle) || Failing()) return FALSE;
  *dcb = state;
  return TRUE;
}

BOOL FakeWince::SetCommState(HANDLE handle, const DCB* dcb) {
  calls.push_back("SetCommState baud=" + std::to_string(dcb->BaudRate) + " bits=" + std::to_string(dcb->ByteSize) +
                  " parity=" + std::to_string(dcb->Parity) + " stop=" + std::to_string(dcb->StopBits) +
                  " rts=" + std::to_string(dcb->fRtsControl) + " null=" + std::to_string(dcb->fNull));
  if (!Valid(handle) || fail_set_state || Failing()) return FALSE;
  // Reached only after the checks, so a refused change leaves the earlier settings readable.
  state = *dcb;
  return TRUE;
}

BOOL FakeWince::GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* t) {
  calls.push_back("GetCommTimeouts");
  if (!Valid(handle)) return FALSE;
  *t = timeouts;
  return TRUE;
}

BOOL FakeWince::SetCommTimeouts(HANDLE handle, const COMMTIMEOUTS* t) {
  calls.push_back("SetCommTimeouts " + std::to_string(t->ReadIntervalTimeout) + " " +
                  std::to_string(t->ReadTotalTimeoutMultiplier) + " " + std::to_string(t->ReadTotalTimeoutConstant) +
                  " " + std::to_string(t->WriteTotalTimeoutMultiplier) + " " +
                  std::to_string(t->WriteTotalTimeoutConstant));
  if (!Valid(handle) || Failing()) return FALSE;
  timeouts = *t;
  return TRUE;
}

BOOL FakeWince::SetCommMask(HANDLE handle, DWORD mask) {
  calls.push_back("SetCommMask " + std::to_string(mask));
  return Valid(handle) && !Failing();
}

BOOL FakeWince::WaitCommEvent(HANDLE handle, DWORD* mask) {
  calls.push_back("WaitCommEvent");
  if (mask != nullptr) *mask = EV_TXEMPTY;
  return Valid(handle);
}

BOOL FakeWince::PurgeComm(HANDLE handle, DWORD flags) {
  calls.push_back("PurgeComm " + std::to_string(flags));
  if (!Valid(handle)) return FALSE;
  if ((flags & PURGE_RXCLEAR) != 0) incoming.clear();
  return TRUE;
}

BOOL FakeWince::ClearCommError(HANDLE handle, DWORD* errors, COMSTAT* stat) {
  calls.push_back("ClearCommError");
  // Runs before the size is taken, so bytes it queues are counted in this same poll.
  if (on_queue_poll) on_queue_poll();
  if (errors != nullptr) *errors = 0;
  if (!Valid(handle)) return FALSE;
  if (stat != nullptr) stat->cbInQue = static_cast<DWORD>(incoming.size());
  return TRUE;
}

void FakeWince::GetSystemTime(SYSTEMTIME* time) { *time = system_time; }
DWORD FakeWince::GetTickCount() { return ticks; }
void FakeWince::Sleep(DWORD ms) {
  calls.push_back("Sleep " + std::to_string(ms));
  // Returns immediately; advancing ticks lets loops timed with GetTickCount reach their end.
  ticks += ms;
}

}  // namespace corvane::wince
