// corvane info: the reader's product and firmware identity texts.
#pragma once

#include <string>

#include "cli/command.h"

namespace corvane::cli {

using InfoOutcome = Outcome;

InfoOutcome RunInfo(const std::string& port);

}  // namespace corvane::cli
