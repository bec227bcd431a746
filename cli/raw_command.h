// corvane raw: one frame exchange with the reader, as the library's
// CVTL_Transceive makes it, and what came back: the status word and the
// answer's data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command.h"

namespace corvane::cli {

struct RawOptions {
  std::string port = "SER1";
  uint32_t code = 0;
  uint32_t parameter = 0;
  uint32_t control = 0;
  uint32_t time = 100;            // reply time, units of 10 ms
  uint32_t limit = 512;           // reply buffer
  std::vector<std::string> data;  // hex words, joined
  bool json = false;
};

using RawOutcome = Outcome;

// Opens the reader, makes the one exchange, closes the reader.
RawOutcome RunRaw(const RawOptions& options);

}  // namespace corvane::cli
