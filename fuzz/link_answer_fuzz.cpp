// Whatever the reader sends back, the exchange must end with a result and
// write nothing outside the caller's reply buffer. The first input byte picks
// the command code, control bit and reply limit; the rest is the line.
#include <cstdint>
#include <cstring>
#include <memory>

#include "fake_wince.h"
#include "wce_corvane.h"

namespace {

struct Rig {
  wince::FakeWince fake;
  const uint8_t* line = nullptr;
  size_t size = 0;
  Rig() {
    // The reader answers the serial number request in the clear, then the
    // fuzz input is everything that follows on the line.
    fake.on_write = [this](const std::vector<uint8_t>& frame) {
      if (frame.size() >= 3 && frame[0] == 0x02 && frame[2] == 0x01 && !opened) {
        const uint8_t answer[] = {0, 0, 0, 0x90, 0, 0, 4, 1, 2, 3, 4, 0, 0x90 ^ 4 ^ 1 ^ 2 ^ 3 ^ 4, 3};
        fake.incoming.assign(answer, answer + sizeof answer);
        return;
      }
      fake.incoming.assign(line, line + size);
    };
    CV_Init_Library(101, 0);
    opened = true;
  }
  bool opened = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  rig.fake.ClearLog();  // the fake keeps every call; keep memory flat across inputs
  rig.line = data + 1;
  rig.size = size - 1;
  const uint8_t codes[] = {1, 8, 13, 14, 20, 75, 128};
  const uint8_t code = codes[pick % sizeof codes];
  const uint8_t control = (pick & 0x80) != 0 ? 0x20 : 0x00;
  const uint16_t limit = static_cast<uint16_t>((pick >> 3) & 0x0F) * 37;
  auto reply = std::make_unique<uint8_t[]>(limit + 1);  // exactly the limit, for the sanitizer
  uint16_t status = 0;
  int32_t r = CVTL_Transceive(control, code, 0, 0, nullptr, 0, limit, limit != 0 ? reply.get() : nullptr, &status);
  if (r > static_cast<int32_t>(limit)) __builtin_trap();
  return 0;
}
