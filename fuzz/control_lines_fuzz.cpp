// The simulator's control stream cut into lines: whatever comes from a
// client and however its reads cut it, the lines given are the stream's
// lines, a line over the limit comes as a cut and no part of it as a line.
// Input: the read size, then the stream, where 0xFF and a byte k stand for a
// run of 'x' near the limit (the limit - 8 + k % 16 bytes), so short inputs
// reach the cut too.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/line/control_lines.h"

using corvane::sim::ControlLines;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t read_size = static_cast<size_t>(data[0]) + 1;
  std::string stream;
  for (size_t k = 1; k < size; ++k) {
    if (data[k] == 0xFF && k + 1 < size) {
      stream.append(ControlLines::kMaxLine - 8 + data[++k] % 16, 'x');
    } else {
      stream.push_back(static_cast<char>(data[k]));
    }
  }

  // What the lines must be: each ended line, its carriage return dropped, or
  // a cut for one over the limit.
  std::vector<std::string> expected;
  for (size_t start = 0, end; (end = stream.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = stream.substr(start, end - start);
    if (line.size() > ControlLines::kMaxLine) {
      expected.push_back("<cut>");
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    expected.push_back(line);
  }

  ControlLines lines;
  std::vector<std::string> got;
  for (size_t at = 0; at < stream.size(); at += read_size) {
    lines.Feed(std::string_view(stream).substr(at, read_size), [&](ControlLines::Kind kind, const std::string& line) {
      if (kind == ControlLines::Kind::kCut && !line.empty()) __builtin_trap();
      got.push_back(kind == ControlLines::Kind::kCut ? "<cut>" : line);
      return true;
    });
  }
  if (got != expected) __builtin_trap();
  return 0;
}
