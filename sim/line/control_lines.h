// A control stream cut into its lines. Nobody types a line of more than
// kMaxLine bytes, and holding one would let a client grow the simulator
// without bound: such a line is cut, and everything up to its end is
// dropped with it, however the bytes arrive, so that no part of it runs as
// a command.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corvane::sim {

class ControlLines {
 public:
  static constexpr size_t kMaxLine = 65536;

  enum class Kind {
    kLine,  // a whole line, without its end (and a carriage return before it)
    kCut,   // the end of a line that was longer than kMaxLine; no text
  };
  // Called for each line the bytes end; false stops the feed (the bytes not
  // yet looked at are dropped).
  using Each = std::function<bool(Kind kind, const std::string& line)>;

  // Takes the next bytes of the stream.
  void Feed(std::string_view bytes, const Each& each);

 private:
  std::string partial_;   // the line so far, not yet ended
  bool cutting_ = false;  // dropping up to the next line end
};

}  // namespace corvane::sim
