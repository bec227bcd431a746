// Threads behind a small handle. The handle and the running thread share
// one state record, so closing the handle early leaves the thread running
// and the record is freed by whichever lets go last.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "wince/window.h"

namespace {

// Runs a start routine on a detached std::thread and lets other threads wait for its end or read
// its exit code. CreateThread gives one reference to the state to the worker and one to the
// handle. The worker stores the exit code and done together under the mutex, then wakes the
// waiters; WaitForSingleObject and GetExitCodeThread read them under the same mutex.
struct ThreadState {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;  // guarded by mutex
  DWORD exitCode = STILL_ACTIVE;
  std::thread::id id;
};

// What an HTHREAD points at.
struct ThreadHandle {
  std::shared_ptr<ThreadState> state;
};

std::atomic<DWORD> g_nextThreadId{1};

ThreadHandle* Unwrap(HTHREAD thread) { return reinterpret_cast<ThreadHandle*>(thread); }

}  // namespace

HTHREAD CreateThread(void*, size_t stackSize, LPTHREAD_START_ROUTINE start, void* parameter, DWORD creationFlags,
                     DWORD* threadId) {
  // A stack size or a creation flag, such as a suspended start, is refused rather than ignored.
  if (start == nullptr || stackSize != 0 || creationFlags != 0) return nullptr;
  auto state = std::make_shared<ThreadState>();
  auto handle = std::make_unique<ThreadHandle>();
  handle->state = state;
  try {
    std::thread worker([state, start, parameter] {
      // Runs without the mutex, so waits and exit code queries still get through while the routine
      // is busy.
      const DWORD code = start(parameter);
      std::lock_guard lock(state->mutex);
      state->exitCode = code;
      state->done = true;
      state->ended.notify_all();
    });
    {
      std::lock_guard lock(state->mutex);
      state->id = worker.get_id();
    }
    // Destroying a std::thread that is still joinable would terminate the process.
    worker.detach();
  } catch (const std::system_error&) {
    return nullptr;
  }
  if (threadId != nullptr) *threadId = g_nextThreadId.fetch_add(1);
  return reinterpret_cast<HTHREAD>(handle.release());
}

DWORD WaitForSingleObject(HTHREAD thread, DWORD timeoutMs) {
  if (thread == nullptr) return WAIT_FAILED;
  ThreadState& state = *Unwrap(thread)->state;
  std::unique_lock lock(state.mutex);
  // A thread waiting for itself could never see done. done is tested first because the id of a
  // finished thread may be reused by a new one.
  if (!state.done && state.id == std::this_thread::get_id()) return WAIT_FAILED;
  auto done = [&] { return state.done; };
  if (timeoutMs == INFINITE) {
    state.ended.wait(lock, done);
    return WAIT_OBJECT_0;
  }
  // A timeout of 0 just polls done.
  return state.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), done) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

BOOL GetExitCodeThread(HTHREAD thread, DWORD* exitCode) {
  if (thread == nullptr || exitCode == nullptr) return FALSE;
  ThreadState& state = *Unwrap(thread)->state;
  std::lock_guard lock(state.mutex);
  *exitCode = state.done ? state.exitCode : STILL_ACTIVE;
  return TRUE;
}

BOOL CloseHandle(HTHREAD thread) {
  if (thread == nullptr) return FALSE;
  delete Unwrap(thread);
  return TRUE;
}
