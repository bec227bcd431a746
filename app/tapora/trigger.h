// The hand-held's trigger API, loaded at run time. A device without the
// library (or with one that refuses us) runs the program without a trigger.
#pragma once

#include <cstdint>

#include "wince/window.h"

namespace corvane::tapora {

class TriggerApi {
 public:
  TriggerApi() = default;
  ~TriggerApi() { Unload(); }
  TriggerApi(const TriggerApi&) = delete;
  TriggerApi& operator=(const TriggerApi&) = delete;

  // Loads "Rcm2API32.dll", else "RcmAPI32.dll", and registers window for
  // message on every trigger: exclusively first, shared when that is refused.
  // Without a library, a function or a registration nothing stays loaded.
  void Load(HWND window, UINT message);
  // Deregisters and unloads.
  void Unload();

  // true with *pressed set when the status query succeeded.
  bool QueryPressed(bool* pressed) const;

  bool loaded() const { return module_ != nullptr; }
  bool registered() const { return handle_ != 0; }

 private:
  using RegisterProc = uint32_t (*)(uint32_t, uint32_t, HWND, uint32_t, uint32_t*);
  using DeregisterProc = uint32_t (*)(uint32_t);
  using StatusProc = uint32_t (*)(uint32_t, uint32_t*);

  HMODULE module_ = nullptr;
  RegisterProc register_ = nullptr;
  DeregisterProc deregister_ = nullptr;
  StatusProc status_ = nullptr;
  uint32_t handle_ = 0;
};

}  // namespace corvane::tapora
