// The host's end of the line, written again from the frame description for
// the simulator's tests: requests are built and answers read here without
// the library, so each test says exactly what goes on the line.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/frame_layout.h"
#include "protocol/link_cipher.h"

namespace corvane::test {

using Bytes = std::vector<uint8_t>;

struct HostAnswer {
  uint16_t status = 0;
  Bytes data;
  bool sound = false;  // the check byte matches
};

class HostSide {
 public:
  explicit HostSide(const uint8_t serial[4]) : keystream_(serial) {}

  // A clear frame (lead 0x02) when lead is 0x02, scrambled from lead otherwise.
  Bytes Request(uint8_t lead, uint8_t control, uint8_t code, uint16_t parameter, const Bytes& data,
                std::optional<uint8_t> sequence = std::nullopt) {
    Bytes f;
    f.reserve(data.size() + protocol::frame::kOverhead);
    for (uint8_t b : {lead, control, code, static_cast<uint8_t>(parameter >> 8), static_cast<uint8_t>(parameter),
                      static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())})
      f.push_back(b);
    for (uint8_t b : data) f.push_back(b);
    f.push_back(sequence.value_or(data.empty() && (control & protocol::frame::kSilenceAllowed) ? 0xFF : 0x00));
    uint8_t check = 0;
    for (size_t k = protocol::frame::kCheckedFrom; k < f.size(); ++k) check ^= f[k];
    f.push_back(check);
    f.push_back(protocol::frame::kEndByte);
    clear_ = lead == protocol::frame::kClearLead;
    if (!clear_) {
      keystream_.SetPosition(lead);
      for (size_t k = protocol::frame::kLeadOffset + 1; k < f.size(); ++k) f[k] = keystream_.TakeXor(f[k]);
    }
    return f;
  }

  // Unscrambles an answer continuing after the last request; nullopt when the
  // bytes are not a whole answer frame.
  std::optional<HostAnswer> Answer(const Bytes& line) {
    if (line.size() < protocol::frame::kOverhead) return std::nullopt;
    Bytes a = line;
    if (!clear_)
      for (auto& b : a) b = keystream_.TakeXor(b);
    const size_t n =
        static_cast<size_t>(a[protocol::frame::kLengthOffset]) << 8 | a[protocol::frame::kLengthOffset + 1];
    if (a.size() != n + protocol::frame::kOverhead) return std::nullopt;
    HostAnswer h;
    h.status = static_cast<uint16_t>(a[protocol::frame::kStatusOffset] << 8 | a[protocol::frame::kStatusOffset + 1]);
    h.data.assign(a.begin() + protocol::frame::kDataOffset,
                  a.begin() + static_cast<ptrdiff_t>(protocol::frame::kDataOffset + n));
    uint8_t x = 0;
    for (size_t k = protocol::frame::kCheckedFrom; k < protocol::frame::kDataOffset + n; ++k) x ^= a[k];
    h.sound = x == (a[protocol::frame::kDataOffset + n + 1] ^ a[protocol::frame::kDataOffset + n]);
    return h;
  }

  // Unscrambles without checking the layout (for damaged answers).
  Bytes Unscramble(const Bytes& line) {
    Bytes a = line;
    if (!clear_)
      for (auto& b : a) b = keystream_.TakeXor(b);
    return a;
  }

 private:
  protocol::KeystreamTable keystream_;
  bool clear_ = false;
};

}  // namespace corvane::test
