// corvane poll: scans the field again and again and tells each card placed
// on the reader and each card taken away, one line (or one JSON object) per
// event, until Ctrl-C; the port is closed and free again then.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cli/command.h"

namespace corvane::cli {

struct PollOptions {
  std::string port = "SER1";
  uint32_t interval_ms = 250;  // between two polls
  bool json = false;
  bool iso15693 = false;  // look for ISO 15693 tags instead of the other technologies
};

inline constexpr uint32_t kMaxPollIntervalMs = 60000;

// out stays empty: the events are written as they come.
using PollOutcome = Outcome;

// Writes one event line; false when it could not be written (the poll ends).
using PollEmit = std::function<bool(const std::string& line)>;
// Waits between two polls; false when the poll is to end (Ctrl-C).
using PollWait = std::function<bool(uint32_t interval_ms)>;

// Opens the reader, polls until wait says to end, a write fails or the
// reader fails, then switches the field off and closes the reader.
PollOutcome RunPoll(const PollOptions& options, const PollEmit& emit, const PollWait& wait);

}  // namespace corvane::cli
