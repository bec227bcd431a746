/*
 * Stands between the program and the reader library: four exported functions are defined here
 * under the library's own names, count the call in the shared LibrarySpy and pass it on. Init and
 * exit also keep the open flag, which a Command object reads when a reader command starts. The
 * counters are atomic because commands can come from a scan thread while the test reads them.
 */
#include "tests/app/tapora/library_spy.h"

#include <dlfcn.h>

#include <cstdint>

#include "wce_corvane.h"

namespace corvane::test {

LibrarySpy& Spy() {
  // Built on first use, so it is ready for whichever export is called first, and its construction
  // is guarded against two threads.
  static LibrarySpy spy;
  return spy;
}

namespace {

template <class Function>
Function Real(const char* name) {
  // RTLD_NEXT looks past this module for the next definition of the name. A plain lookup could
  // find the wrapper itself and recurse without end.
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Marks a reader command as running for as long as the object lives. In the wrappers it is
// destroyed after the real call has returned, so in_flight covers the whole call.
class Command {
 public:
  Command() {
    if (!Spy().open) ++Spy().commands_while_closed;
    ++Spy().in_flight;
  }
  ~Command() { --Spy().in_flight; }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
};

}  // namespace
}  // namespace corvane::test

using corvane::test::Spy;

extern "C" int32_t CV_Init_Library(int32_t port, int32_t unused) {
  static const auto real = corvane::test::Real<int32_t (*)(int32_t, int32_t)>("CV_Init_Library");
  ++Spy().inits;
  const int32_t result = real(port, unused);
  // A failed open still counts in inits but leaves the flag as it was.
  if (result == 0) Spy().open = true;
  return result;
}

extern "C" int32_t CV_Exit_Library(void) {
  static const auto real = corvane::test::Real<int32_t (*)()>("CV_Exit_Library");
  ++Spy().exits;
  // Checked before the real close, while a command that overlaps it still shows in in_flight.
  if (Spy().in_flight != 0) ++Spy().exits_during_command;
  Spy().open = false;
  return real();
}

extern "C" int32_t CV_SCARD_Discover(uint8_t control, uint16_t parameter, uint32_t length, const uint8_t* data,
                                     uint16_t time, uint16_t limit, uint8_t* reply, uint16_t* status) {
  static const auto real = corvane::test::Real<int32_t (*)(uint8_t, uint16_t, uint32_t, const uint8_t*, uint16_t,
                                                           uint16_t, uint8_t*, uint16_t*)>("CV_SCARD_Discover");
  corvane::test::Command command;
  ++Spy().discovers;
  return real(control, parameter, length, data, time, limit, reply, status);
}

extern "C" int32_t CV_Set_RFDriver(uint16_t parameter, uint16_t* status) {
  static const auto real = corvane::test::Real<int32_t (*)(uint16_t, uint16_t*)>("CV_Set_RFDriver");
  corvane::test::Command command;
  ++Spy().field_offs;
  return real(parameter, status);
}
