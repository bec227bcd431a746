// Counts the reader library's calls that the demo makes around opening and
// closing, and notices a reader command after the library was closed or a
// close while a command was still running. The test program defines the
// exports itself and forwards each call to the real library.
#pragma once

#include <atomic>

namespace corvane::test {

struct LibrarySpy {
  std::atomic<int> inits{0};
  std::atomic<int> exits{0};
  std::atomic<int> discovers{0};
  std::atomic<int> field_offs{0};             // CV_Set_RFDriver calls: one per discovery scan
  std::atomic<int> commands_while_closed{0};  // discover or field off with no open session
  std::atomic<int> exits_during_command{0};   // CV_Exit_Library while a command ran
  std::atomic<int> in_flight{0};
  std::atomic<bool> open{false};

  void Reset() {
    inits = 0;
    exits = 0;
    discovers = 0;
    field_offs = 0;
    commands_while_closed = 0;
    exits_during_command = 0;
    in_flight = 0;
    open = false;
  }
};

LibrarySpy& Spy();

}  // namespace corvane::test
