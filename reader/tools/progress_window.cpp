// Progress windows for programs without a window of the platform layer: a
// message-only window whose procedure hands each message to the caller's
// function. Only windows made here are dispatched or destroyed here, so a
// stray handle of another window is refused instead of destroyed.
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "wce_corvane.h"
#include "wince/window.h"

namespace corvane::tools {
namespace {

struct ProgressTarget {
  CV_PROGRESS_CALLBACK callback;
  void* context;
};

std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}

std::map<HWND, std::unique_ptr<ProgressTarget>>& Registry() {
  static std::map<HWND, std::unique_ptr<ProgressTarget>> windows;
  return windows;
}

bool IsProgressWindow(HWND window) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  return Registry().count(window) != 0;
}

LRESULT Procedure(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  // Copied before the call: the function may destroy its own window.
  const auto* target = static_cast<const ProgressTarget*>(GetWindowUserData(window));
  if (target == nullptr) return 0;
  const ProgressTarget call = *target;
  call.callback(call.context, message, w_param, l_param);
  return 0;
}

}  // namespace
}  // namespace corvane::tools

using corvane::tools::ProgressTarget;

extern "C" {

CV_API CV_WINDOW CV_TOOL_CreateProgressWindow(CV_PROGRESS_CALLBACK callback, void* context) {
  if (callback == nullptr) return nullptr;
  try {
    auto target = std::make_unique<ProgressTarget>(ProgressTarget{callback, context});
    std::lock_guard<std::mutex> guard(corvane::tools::RegistryLock());
    HWND window = CreateMessageWindow(&corvane::tools::Procedure, target.get());
    if (window == nullptr) return nullptr;
    corvane::tools::Registry().emplace(window, std::move(target));
    return window;
  } catch (const std::exception&) {
    return nullptr;  // no memory for the record or the registry's entry
  }
}

CV_API int32_t CV_TOOL_DispatchProgress(CV_WINDOW window) {
  if (window == nullptr || !corvane::tools::IsProgressWindow(window)) return 0;
  int32_t dispatched = 0;
  MSG message;
  // Asked again each time: the function may destroy the window.
  while (IsWindowOfCallingThread(window) && PeekMessage(&message, window, 0, 0, PM_REMOVE)) {
    DispatchMessage(&message);
    if (dispatched < INT32_MAX) ++dispatched;
  }
  return dispatched;
}

CV_API int32_t CV_TOOL_DestroyProgressWindow(CV_WINDOW window) {
  std::unique_ptr<ProgressTarget> target;
  {
    std::lock_guard<std::mutex> guard(corvane::tools::RegistryLock());
    auto& registry = corvane::tools::Registry();
    const auto it = registry.find(window);
    if (it == registry.end()) return 0;
    target = std::move(it->second);
    registry.erase(it);
  }
  // The record goes after the window: a function destroying its own window
  // from a dispatch works on a copy of it.
  DestroyWindow(window);
  return 1;
}

}  // extern "C"
