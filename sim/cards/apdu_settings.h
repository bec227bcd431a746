// What a scenario sets for the commands an ISO/IEC 14443-4 card or a
// security module answers: fixed answers to chosen commands, status faults,
// and whether response data wait for GET RESPONSE.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/hex.h"

namespace corvane::sim {

// A command the card answers with bytes of the scenario's, whatever its
// files say: the whole command APDU, and the response data followed by the
// status word.
struct ApduOverride {
  Bytes request;
  Bytes response;  // at least the 2 status bytes
};

// Commands with this instruction byte (any, when unset) are answered with
// the status word and no data, count times (0: every time).
struct ApduStatusFault {
  std::optional<uint8_t> ins;
  uint16_t status = 0x6581;
  uint32_t count = 1;
  uint32_t fired = 0;  // times so far
};

// What the scenario sets for a card's (or a module's) commands.
struct ApduSettings {
  std::vector<ApduOverride> overrides;
  std::vector<ApduStatusFault> status_faults;
  // Response data come as 0x61xx without data, to be fetched with GET
  // RESPONSE, as cards over T=0 answer.
  bool get_response = false;
};

}  // namespace corvane::sim
