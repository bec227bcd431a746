#include "sim/reader/frame.h"

#include <algorithm>
#include <cstdint>

namespace corvane::sim {

using frame::kCheckedFrom;
using frame::kCodeOffset;
using frame::kControlOffset;
using frame::kDataOffset;
using frame::kHeaderSize;
using frame::kLeadOffset;
using frame::kLengthOffset;
using frame::kParameterOffset;
using frame::kStatusOffset;

uint8_t CheckOf(const uint8_t* frame, size_t data_length) {
  uint8_t x = 0;
  for (size_t k = kCheckedFrom; k < kDataOffset + data_length + 1; ++k) x ^= frame[k];
  return x;
}

Bytes BuildAnswerFrame(const Answer& answer, bool clear) {
  Bytes f;
  BuildAnswerFrame(answer, clear, answer.data.size(), f);
  return f;
}

void BuildAnswerFrame(const Answer& answer, bool clear, size_t data_length, Bytes& f) {
  const size_t n = std::max(data_length, answer.data.size());
  f.assign(n + kFrameOverhead, 0);
  // Byte 0 is not read by the host; a clear answer starts like a clear request.
  f[kLeadOffset] = clear ? kClearLead : 0x00;
  f[kStatusOffset] = static_cast<uint8_t>(answer.status >> 8);
  f[kStatusOffset + 1] = static_cast<uint8_t>(answer.status);
  f[kLengthOffset] = static_cast<uint8_t>(n >> 8);
  f[kLengthOffset + 1] = static_cast<uint8_t>(n);
  std::copy(answer.data.begin(), answer.data.end(), f.begin() + kDataOffset);
  f[kDataOffset + n] = 0x00;
  f[kDataOffset + n + 1] = CheckOf(f.data(), n);
  f[kDataOffset + n + 2] = kEndByte;
}

void Scramble(link::KeystreamTable& keystream, uint8_t* bytes, size_t count) {
  for (size_t k = 0; k < count; ++k) bytes[k] = keystream.TakeXor(bytes[k]);
}

const char* DropReasonName(DropReason reason) {
  switch (reason) {
    case DropReason::kBadCheck: return "bad check byte";
    case DropReason::kBadEnd: return "bad end byte";
    case DropReason::kImpossibleLength: return "impossible length";
    case DropReason::kIncomplete: return "incomplete frame";
    case DropReason::kDiscarded: return "bytes after a bad frame";
  }
  return "?";
}

namespace {

// Copies of what the parser finds, for callers that want them in a list.
class Collect final : public RequestParser::Sink {
 public:
  explicit Collect(std::vector<RequestParser::Event>& events) : events_(events) {}
  void OnRequest(const Request& request) override {
    RequestParser::Event e;
    e.is_request = true;
    e.request = request;
    events_.push_back(std::move(e));
  }
  void OnDrop(DropReason reason, const Bytes& dropped) override {
    RequestParser::Event e;
    e.reason = reason;
    e.dropped = dropped;
    events_.push_back(std::move(e));
  }

 private:
  std::vector<RequestParser::Event>& events_;
};

}  // namespace

void RequestParser::Feed(const uint8_t* bytes, size_t count, uint64_t now_us, std::vector<Event>& events) {
  Collect sink(events);
  Feed(bytes, count, now_us, sink);
}

void RequestParser::Tick(uint64_t now_us, std::vector<Event>& events) {
  Collect sink(events);
  Tick(now_us, sink);
}

size_t RequestParser::Wanted() const {
  switch (state_) {
    case State::kIdle: return kHeaderSize;
    case State::kFrame: return (clear_.size() < kHeaderSize ? kHeaderSize : expected_) - clear_.size();
    case State::kDiscard: break;
  }
  return SIZE_MAX;
}

void RequestParser::Feed(const uint8_t* bytes, size_t count, uint64_t now_us, Sink& sink) {
  Tick(now_us, sink);
  for (size_t k = 0; k < count; ++k) {
    const uint8_t b = bytes[k];
    last_byte_us_ = now_us;
    if (state_ == State::kDiscard) {
      raw_.push_back(b);
      continue;
    }
    if (state_ == State::kIdle) {
      state_ = State::kFrame;
      raw_.clear();
      clear_.clear();
      expected_ = kHeaderSize;
      raw_.push_back(b);
      clear_.push_back(b);
      if (b != kClearLead) keystream_.SetPosition(b);
      continue;
    }
    raw_.push_back(b);
    const bool clear = clear_[kLeadOffset] == kClearLead;
    clear_.push_back(clear ? b : keystream_.TakeXor(b));
    if (clear_.size() == kHeaderSize) {
      const size_t n = static_cast<size_t>(clear_[kLengthOffset]) << 8 | clear_[kLengthOffset + 1];
      if (n > kMaxRequestData) {
        Drop(DropReason::kImpossibleLength, sink);
        continue;
      }
      expected_ = n + kFrameOverhead;
    } else if (clear_.size() == expected_) {
      Complete(sink);
    }
  }
}

void RequestParser::Complete(Sink& sink) {
  const size_t n = expected_ - kFrameOverhead;
  if (clear_[kDataOffset + n + 2] != kEndByte) {
    Drop(DropReason::kBadEnd, sink);
    return;
  }
  if (CheckOf(clear_.data(), n) != clear_[kDataOffset + n + 1]) {
    Drop(DropReason::kBadCheck, sink);
    return;
  }
  Request& r = request_;
  r.clear = clear_[kLeadOffset] == kClearLead;
  r.lead = clear_[kLeadOffset];
  r.control = clear_[kControlOffset];
  r.code = clear_[kCodeOffset];
  r.parameter = static_cast<uint16_t>(clear_[kParameterOffset] << 8 | clear_[kParameterOffset + 1]);
  r.data.assign(clear_.begin() + kDataOffset, clear_.begin() + static_cast<ptrdiff_t>(kDataOffset + n));
  r.sequence = clear_[kDataOffset + n];
  r.answer_position = static_cast<uint8_t>(keystream_.position());
  r.frame.assign(clear_.begin(), clear_.end());
  state_ = State::kIdle;
  raw_.clear();
  clear_.clear();
  sink.OnRequest(r);
}

void RequestParser::Drop(DropReason reason, Sink& sink) {
  sink.OnDrop(reason, raw_);
  raw_.clear();
  clear_.clear();
  state_ = State::kDiscard;
}

void RequestParser::Tick(uint64_t now_us, Sink& sink) {
  if (state_ == State::kIdle || now_us < last_byte_us_ + gap_us_) return;
  if (state_ == State::kFrame) {
    Drop(DropReason::kIncomplete, sink);
  } else if (!raw_.empty()) {
    sink.OnDrop(DropReason::kDiscarded, raw_);
  }
  raw_.clear();
  clear_.clear();
  state_ = State::kIdle;
}

std::optional<uint64_t> RequestParser::Deadline() const {
  if (state_ == State::kIdle) return std::nullopt;
  return last_byte_us_ + gap_us_;
}

}  // namespace corvane::sim
