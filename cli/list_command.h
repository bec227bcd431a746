// corvane list: the device folder's entries with their targets and what
// keeps each from opening, and with --probe each reader's serial number.
#pragma once

#include <string>

#include "cli/command.h"

namespace corvane::cli {

struct ListOptions {
  bool probe = false;
  bool json = false;
};

using ListOutcome = Outcome;

ListOutcome RunList(const ListOptions& options);

}  // namespace corvane::cli
