// Counts the reader library's calls that the demo makes around opening and
// closing, and notices a reader command after the library was closed or a
// close while a command was still running. The test program defines the
// exports itself and forwards each call to the real library.
#pragma once

#include <atomic>

namespace tapora_test {

struct LibrarySpy {
  std::atomic<int> inits{0};
  std::atomic<int> exits{0};
  std::atomic<int> discovers{0};
  std::atomic<int> fieldOffs{0};           // CV_Set_RFDriver calls: one per discovery scan
  std::atomic<int> commandsWhileClosed{0};  // discover or field off with no open session
  std::atomic<int> exitsDuringCommand{0};   // CV_Exit_Library while a command ran
  std::atomic<int> inFlight{0};
  std::atomic<bool> open{false};

  void Reset() {
    inits = 0;
    exits = 0;
    discovers = 0;
    fieldOffs = 0;
    commandsWhileClosed = 0;
    exitsDuringCommand = 0;
    inFlight = 0;
    open = false;
  }
};

LibrarySpy& Spy();

}  // namespace tapora_test
