// A small scripted reader for tests of the link: it takes request frames as
// they appear on the line, unscrambles them with the reader keystream of its
// serial number, and builds answers the way the reader does.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "protocol/frame_layout.h"
#include "protocol/link_cipher.h"

namespace corvane::test {

using Bytes = std::vector<uint8_t>;

struct Request {
  bool complete = false;  // ten bytes or more with the end byte in place
  uint8_t lead = 0;
  uint8_t control = 0;
  uint8_t code = 0;
  uint16_t parameter = 0;
  Bytes data;
  uint8_t sequence = 0;
  uint8_t check = 0;
  bool check_ok = false;
  Bytes clear;  // the whole frame before scrambling
};

class FarEnd {
 public:
  explicit FarEnd(Bytes serial = {0x12, 0x34, 0x56, 0x78}) : serial_(std::move(serial)) {
    table_ = std::make_unique<protocol::KeystreamTable>(serial_.data());
  }

  const Bytes& serial() const { return serial_; }

  // Data length of a request from its first seven bytes, or -1.
  int PeekLength(const Bytes& head) {
    if (head.size() < protocol::frame::kHeaderSize) return -1;
    if (head[protocol::frame::kLeadOffset] == protocol::frame::kClearLead) {
      return head[protocol::frame::kLengthOffset] << 8 | head[protocol::frame::kLengthOffset + 1];
    }
    table_->SetPosition(head[protocol::frame::kLeadOffset]);
    uint8_t clear[protocol::frame::kHeaderSize];
    for (size_t k = protocol::frame::kLeadOffset + 1; k < protocol::frame::kHeaderSize; ++k)
      clear[k] = table_->TakeXor(head[k]);
    return clear[protocol::frame::kLengthOffset] << 8 | clear[protocol::frame::kLengthOffset + 1];
  }

  // Reads one request; the keystream then stands right after its bytes.
  Request Decode(const Bytes& line) {
    Request r;
    if (line.size() < protocol::frame::kOverhead) return r;
    r.lead = line[protocol::frame::kLeadOffset];
    Bytes clear = line;
    scrambled_ = r.lead != protocol::frame::kClearLead;
    if (scrambled_) {
      table_->SetPosition(r.lead);
      for (size_t k = protocol::frame::kLeadOffset + 1; k < clear.size(); ++k) clear[k] = table_->TakeXor(clear[k]);
    }
    r.control = clear[protocol::frame::kControlOffset];
    r.code = clear[protocol::frame::kCodeOffset];
    r.parameter = static_cast<uint16_t>(clear[protocol::frame::kParameterOffset] << 8 |
                                        clear[protocol::frame::kParameterOffset + 1]);
    size_t length =
        static_cast<size_t>(clear[protocol::frame::kLengthOffset] << 8 | clear[protocol::frame::kLengthOffset + 1]);
    if (clear.size() != length + protocol::frame::kOverhead || clear.back() != protocol::frame::kEndByte) return r;
    r.complete = true;
    r.data.assign(clear.begin() + protocol::frame::kDataOffset,
                  clear.begin() + static_cast<long>(protocol::frame::kDataOffset + length));
    r.sequence = clear[protocol::frame::kDataOffset + length];
    r.check = clear[protocol::frame::kDataOffset + length + 1];
    uint8_t sum = r.sequence;
    for (size_t k = protocol::frame::kCheckedFrom; k < protocol::frame::kDataOffset + length; ++k) sum ^= clear[k];
    r.check_ok = sum == r.check;
    r.clear = clear;
    return r;
  }

  // The clear answer frame: header, data, trailer (first byte, check, end).
  static Bytes ClearAnswer(uint16_t status, const Bytes& data, uint8_t first_trailer = 0x00) {
    Bytes a(data.size() + protocol::frame::kOverhead, 0x00);
    a[protocol::frame::kStatusOffset] = static_cast<uint8_t>(status >> 8);
    a[protocol::frame::kStatusOffset + 1] = static_cast<uint8_t>(status);
    a[protocol::frame::kLengthOffset] = static_cast<uint8_t>(data.size() >> 8);
    a[protocol::frame::kLengthOffset + 1] = static_cast<uint8_t>(data.size());
    uint8_t check = first_trailer;
    for (size_t k = protocol::frame::kCheckedFrom; k < protocol::frame::kHeaderSize; ++k) check ^= a[k];
    for (size_t k = 0; k < data.size(); ++k) {
      a[protocol::frame::kDataOffset + k] = data[k];
      check ^= data[k];
    }
    a[protocol::frame::kDataOffset + data.size()] = first_trailer;
    a[protocol::frame::kDataOffset + data.size() + 1] = check;
    a[protocol::frame::kDataOffset + data.size() + 2] = protocol::frame::kEndByte;
    return a;
  }

  // Scrambles an answer with the bytes that follow the last request, unless
  // that request was clear.
  Bytes Scramble(Bytes answer) {
    if (scrambled_) {
      for (uint8_t& b : answer) b = table_->TakeXor(b);
    }
    return answer;
  }

  Bytes Answer(uint16_t status, const Bytes& data = {}, uint8_t first_trailer = 0x00) {
    return Scramble(ClearAnswer(status, data, first_trailer));
  }

 private:
  Bytes serial_;
  std::unique_ptr<protocol::KeystreamTable> table_;
  bool scrambled_ = false;
};

}  // namespace corvane::test
