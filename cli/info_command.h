// corvane info: the reader's product and firmware identity texts.
#pragma once

#include <string>

#include "cli/command.h"

namespace corvane::cli {

struct InfoOptions {
  std::string port = "SER1";
  bool json = false;
};

using InfoOutcome = Outcome;

InfoOutcome RunInfo(const InfoOptions& options);

// The "Name: value" lines of an identity text as one object: {"product_name":
// "...", "product_id": "4D", ...}, each name in lower case with '_' for its
// blanks; a line without ": " is kept under "line_N".
std::string IdentityJson(const std::string& port, const std::string& product, const std::string& firmware);

}  // namespace corvane::cli
