#include "app/tapora/trigger.h"

#include "app/tapora/resource_ids.h"

namespace corvane::tapora {

void TriggerApi::Load(HWND window, UINT message) {
  // A repeated Load drops the earlier registration first, so no handle or module is lost.
  Unload();
  module_ = LoadLibraryA("Rcm2API32.dll");
  if (module_ == nullptr) module_ = LoadLibraryA("RcmAPI32.dll");
  if (module_ == nullptr) return;

  register_ = reinterpret_cast<RegisterProc>(GetProcAddress(module_, "RCM_RegisterTriggerMessage"));
  deregister_ = reinterpret_cast<DeregisterProc>(GetProcAddress(module_, "RCM_DeregisterTrigger"));
  status_ = reinterpret_cast<StatusProc>(GetProcAddress(module_, "RCM_GetLastTriggerStatus"));
  if (register_ == nullptr || deregister_ == nullptr || status_ == nullptr) {
    Unload();
    return;
  }
  // Exclusive use of the triggers first; another program may hold them, so
  // a shared registration is the second choice.
  uint32_t handle = 0;
  // Zero means success here, as in the status query.
  if (register_(kTriggerMask, 1, window, message, &handle) == 0) {
    handle_ = handle;
    return;
  }
  handle = 0;
  if (register_(kTriggerMask, 0, window, message, &handle) == 0) {
    handle_ = handle;
    return;
  }
  Unload();
}

void TriggerApi::Unload() {
  if (module_ == nullptr) return;
  // Must precede FreeLibrary, because deregister_ points into that module.
  if (handle_ != 0 && deregister_ != nullptr) (void)deregister_(handle_);
  handle_ = 0;
  FreeLibrary(module_);
  module_ = nullptr;
  register_ = nullptr;
  deregister_ = nullptr;
  status_ = nullptr;
}

bool TriggerApi::QueryPressed(bool* pressed) const {
  // Nothing loaded: *pressed stays untouched, as it does when the query fails.
  if (status_ == nullptr) return false;
  uint32_t status = 0;
  if (status_(handle_, &status) != 0) return false;
  *pressed = (status & kTriggerMask) != 0;
  return true;
}

}  // namespace corvane::tapora
