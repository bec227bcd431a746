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
    table_ = std::make_unique<link::KeystreamTable>(serial_.data());
  }

  const Bytes& serial() const { return serial_; }

  // Data length of a request from its first seven bytes, or -1.
  int PeekLength(const Bytes& head) {
    if (head.size() < frame::kHeaderSize) return -1;
    if (head[frame::kLeadOffset] == frame::kClearLead) {
      return head[frame::kLengthOffset] << 8 | head[frame::kLengthOffset + 1];
    }
    table_->SetPosition(head[frame::kLeadOffset]);
    uint8_t clear[frame::kHeaderSize];
    for (size_t k = frame::kLeadOffset + 1; k < frame::kHeaderSize; ++k) clear[k] = table_->TakeXor(head[k]);
    return clear[frame::kLengthOffset] << 8 | clear[frame::kLengthOffset + 1];
  }

  // Reads one request; the keystream then stands right after its bytes.
  Request Decode(const Bytes& line) {
    Request r;
    if (line.size() < frame::kOverhead) return r;
    r.lead = line[frame::kLeadOffset];
    Bytes clear = line;
    scrambled_ = r.lead != frame::kClearLead;
    if (scrambled_) {
      table_->SetPosition(r.lead);
      for (size_t k = frame::kLeadOffset + 1; k < clear.size(); ++k) clear[k] = table_->TakeXor(clear[k]);
    }
    r.control = clear[frame::kControlOffset];
    r.code = clear[frame::kCodeOffset];
    r.parameter = static_cast<uint16_t>(clear[frame::kParameterOffset] << 8 | clear[frame::kParameterOffset + 1]);
    size_t length = static_cast<size_t>(clear[frame::kLengthOffset] << 8 | clear[frame::kLengthOffset + 1]);
    if (clear.size() != length + frame::kOverhead || clear.back() != frame::kEndByte) return r;
    r.complete = true;
    r.data.assign(clear.begin() + frame::kDataOffset, clear.begin() + static_cast<long>(frame::kDataOffset + length));
    r.sequence = clear[frame::kDataOffset + length];
    r.check = clear[frame::kDataOffset + length + 1];
    uint8_t sum = r.sequence;
    for (size_t k = frame::kCheckedFrom; k < frame::kDataOffset + length; ++k) sum ^= clear[k];
    r.check_ok = sum == r.check;
    r.clear = clear;
    return r;
  }

  // The clear answer frame: header, data, trailer (first byte, check, end).
  static Bytes ClearAnswer(uint16_t status, const Bytes& data, uint8_t first_trailer = 0x00) {
    Bytes a(data.size() + frame::kOverhead, 0x00);
    a[frame::kStatusOffset] = static_cast<uint8_t>(status >> 8);
    a[frame::kStatusOffset + 1] = static_cast<uint8_t>(status);
    a[frame::kLengthOffset] = static_cast<uint8_t>(data.size() >> 8);
    a[frame::kLengthOffset + 1] = static_cast<uint8_t>(data.size());
    uint8_t check = first_trailer;
    for (size_t k = frame::kCheckedFrom; k < frame::kHeaderSize; ++k) check ^= a[k];
    for (size_t k = 0; k < data.size(); ++k) {
      a[frame::kDataOffset + k] = data[k];
      check ^= data[k];
    }
    a[frame::kDataOffset + data.size()] = first_trailer;
    a[frame::kDataOffset + data.size() + 1] = check;
    a[frame::kDataOffset + data.size() + 2] = frame::kEndByte;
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
  std::unique_ptr<link::KeystreamTable> table_;
  bool scrambled_ = false;
};

}  // namespace corvane::test
