// corvane calypso: opens one Calypso card with the library's card opening
// (poll within a time budget, select the application or the master file)
// and prints the card and its classification.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/command.h"

namespace corvane::cli {

struct CalypsoOptions {
  std::string port = "SER1";
  std::string aid = "1TIC.ICA";
  double time_seconds = 5.0;
  std::optional<uint32_t> pause_ms;  // unset: kDefaultPauseMs, or the budget when that is shorter
  std::string types = "a,b,bi";
  bool json = false;
};

inline constexpr uint32_t kDefaultPauseMs = 20;

// exit status: 0 a card, 1 none, 2 a failure, 64 a usage error.
using CalypsoOutcome = Outcome;

// Opens the library on the port, opens a card, classifies it, switches the
// field off and closes the library.
CalypsoOutcome RunCalypso(const CalypsoOptions& options);

}  // namespace corvane::cli
