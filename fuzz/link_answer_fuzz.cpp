// Whatever the reader sends back, the exchange must end with a result and
// write nothing outside the caller's reply buffer; it repeats a request at
// most twice, and only from code 14 up. The first two input bytes pick the
// command code, the control bit, the reply limit, the request's length and
// a port that fails; the rest is the line, one chunk per pass: a flags
// byte, a length byte and that many bytes. With flag 0x01 the bytes are
// the answer in the clear and the far end scrambles them as a reader
// would, so that sound answers, and answers damaged after scrambling, are
// within reach; otherwise they go on the line as they are.
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/wince/fake/fake_wince.h"
#include "protocol/link_cipher.h"
#include "wce_corvane.h"

namespace {

constexpr uint8_t kSerial[4] = {1, 2, 3, 4};

struct Rig {
  corvane::wince::FakeWince fake;
  corvane::protocol::KeystreamTable reader{kSerial};
  const uint8_t* line = nullptr;
  size_t size = 0;
  size_t at = 0;
  bool opened = false;
  Rig() {
    // The reader answers the serial number request in the clear; after
    // that each write gets the next chunk of the input as its answer.
    fake.on_write = [this](const std::vector<uint8_t>& frame) {
      if (!opened) {
        if (frame.size() >= 3 && frame[0] == 0x02 && frame[2] == 0x01) {
          const uint8_t answer[] = {
              0, 0, 0, 0x90, 0, 0, 4, kSerial[0], kSerial[1], kSerial[2], kSerial[3], 0, 0x90 ^ 4 ^ 1 ^ 2 ^ 3 ^ 4, 3};
          fake.incoming.assign(answer, answer + sizeof answer);
        }
        return;
      }
      if (at + 2 > size) return;
      const uint8_t flags = line[at++];
      const size_t chunk = (flags & 0x02) != 0 ? 4u * line[at++] : line[at++];
      const size_t n = chunk < size - at ? chunk : size - at;
      fake.incoming.assign(line + at, line + at + n);
      at += n;
      // The answer continues the reader keystream after the request.
      if ((flags & 0x01) != 0 && !frame.empty() && frame[0] != 0x02) {
        reader.SetPosition(static_cast<uint8_t>(frame[0] + frame.size() - 1));
        for (auto& b : fake.incoming) b = reader.TakeXor(b);
      }
    };
  }
  // A fresh session for each input: the host keystream starts from the
  // fake's fixed clock again, so one input always meets the same lead bytes.
  void Open() {
    opened = false;
    CV_Exit_Library();
    if (CV_Init_Library(101, 0) != 0) __builtin_trap();
    opened = true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig rig;
  if (size < 2) return 0;
  const uint8_t pick = data[0];
  const uint8_t shape = data[1];
  rig.Open();
  rig.fake.ClearLog();
  rig.fake.incoming.clear();
  rig.line = data + 2;
  rig.size = size - 2;
  rig.at = 0;

  static constexpr uint8_t kCodes[] = {1, 8, 13, 14, 15, 20, 75, 128, 132, 0};
  const uint8_t code = kCodes[pick % sizeof kCodes];
  const uint8_t control = (pick & 0x80) != 0 ? 0x20 : 0x00;
  static constexpr uint16_t kLimits[] = {0, 1, 4, 13, 64, 255, 256, 512};
  const uint16_t limit = kLimits[(pick >> 4) & 0x07];
  static constexpr uint32_t kLengths[] = {0, 1, 5, 18, 255, 511, 512, 513};
  const uint32_t length = kLengths[shape & 0x07];
  // Now and then the port itself fails or writes short.
  rig.fake.fail_read = (shape & 0xF8) == 0x08;
  rig.fake.fail_write = (shape & 0xF8) == 0x10;
  rig.fake.short_write = (shape & 0xF8) == 0x18 ? 5 : -1;

  auto request = std::make_unique<uint8_t[]>(length + 1);  // data and the sequence byte
  for (uint32_t i = 0; i <= length; ++i) request[i] = static_cast<uint8_t>(i * 7);
  auto reply = std::make_unique<uint8_t[]>(limit);  // exactly the limit, for the sanitizer
  uint16_t status = 0x5A5A;
  const int32_t r = CVTL_Transceive(control, code, 0x1234, length, length != 0 ? request.get() : nullptr, 1, limit,
                                    limit != 0 ? reply.get() : nullptr, &status);
  rig.fake.fail_read = rig.fake.fail_write = false;
  rig.fake.short_write = -1;

  if (r > static_cast<int32_t>(limit)) __builtin_trap();
  const size_t passes = rig.fake.Count("Write ");
  if (length > 512) {
    // Refused before anything goes on the line, the status word untouched.
    if (r != CV_E_LENGTH || passes != 0 || status != 0x5A5A) __builtin_trap();
    return 0;
  }
  if (passes < 1 || passes > 3 || (code < 14 && passes != 1)) __builtin_trap();
  if ((shape & 0xF8) == 0x10 && (r != CV_E_PORT || passes != 1)) __builtin_trap();
  // The first pass carries the request, the others are repeat requests.
  const auto& writes = rig.fake.writes;
  if (!writes.empty() && writes[0].size() != length + 10) __builtin_trap();
  for (size_t p = 1; p < writes.size(); ++p)
    if (writes[p].size() != 10) __builtin_trap();
  // Until an answer header has arrived the status word is not written.
  if (rig.fake.Count("Read ") == 0 && status != 0x5A5A) __builtin_trap();
  return 0;
}
