// A seam for unit tests of the commands built on the frame exchange: while a
// hook is installed, CVTL_Transceive hands its arguments to the hook instead
// of the line and returns what the hook returns (the length check of the
// request still comes first).
#pragma once

#include <cstdint>

namespace corvane::link {

struct ExchangeRequest {
  uint8_t control;
  uint8_t code;
  uint16_t parameter;
  uint32_t length;
  const uint8_t* data;
  uint16_t time;
  uint16_t limit;
  uint8_t* reply;
  uint16_t* status;
};

using ExchangeHook = int32_t (*)(const ExchangeRequest& request, void* user);

// Installs a hook (null removes it); returns nothing, one at a time.
void SetExchangeHook(ExchangeHook hook, void* user);

}  // namespace corvane::link
