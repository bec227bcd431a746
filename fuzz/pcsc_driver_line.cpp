// The scripted exchange of the PC/SC driver's fuzz target, in a file of its
// own: the platform layer's Windows types and pcsc-lite's do not meet in
// one file.
#include <cstddef>
#include <cstdint>

#include "fuzz/scripted_exchange.h"
#include "platform/wince/fake/fake_wince.h"

namespace corvane::fuzz {
namespace {

struct Line {
  corvane::wince::FakeWince fake;
  ScriptedExchange exchange{fake};
};

Line& TheLine() {
  static Line line;
  return line;
}

}  // namespace

void PcscLineReset(const uint8_t* data, size_t size) { TheLine().exchange.Reset(data, size); }
uint8_t PcscLineNext() { return TheLine().exchange.Next(); }
bool PcscLineExhausted() { return TheLine().exchange.exhausted(); }

}  // namespace corvane::fuzz
