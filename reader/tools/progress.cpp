#include "reader/tools/progress.h"

#include "wince/window.h"

namespace corvane::tools {
namespace {

// A window procedure that keeps posting to itself would otherwise hold the
// load for ever; this many messages are plenty for one block.
constexpr int kMaxDispatchedPerCall = 4096;

// The handle is read at each use: a procedure that destroys the window
// during a dispatch may clear it.
HWND Target(CV_WINDOW* window) { return window != nullptr ? *window : nullptr; }

}  // namespace

void PostProgress(CV_WINDOW* window, uintptr_t w_param, intptr_t l_param) {
  const HWND target = Target(window);
  if (target != nullptr) PostMessage(target, CV_MSG_PROGRESS, w_param, l_param);
}

void DispatchWaiting(CV_WINDOW* window) {
  for (int i = 0; i < kMaxDispatchedPerCall; ++i) {
    const HWND target = Target(window);
    // A null window would mean every window of this thread.
    if (target == nullptr || !IsWindowOfCallingThread(target)) return;
    MSG message;
    if (!PeekMessage(&message, target, 0, 0, PM_REMOVE)) return;
    DispatchMessage(&message);
  }
}

}  // namespace corvane::tools
