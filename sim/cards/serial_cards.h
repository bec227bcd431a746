// The cards a reader only finds and reports by their serial number: ST SRI
// (an 8-byte UID) and ASK CTS (a 4-byte serial).
#pragma once

#include "sim/cards/technology.h"
#include "sim/hex.h"

namespace corvane::sim {

struct StSriCard {
  static constexpr Technology kTechnology = Technology::kStSri;
  Bytes uid;  // 8 bytes
};

struct AskCtsCard {
  static constexpr Technology kTechnology = Technology::kAskCts;
  Bytes serial;  // 4 bytes
};

}  // namespace corvane::sim
