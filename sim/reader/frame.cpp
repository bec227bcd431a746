#include "sim/reader/frame.h"

#include <algorithm>
#include <cstdint>

namespace corvane::sim {

using protocol::frame::kCheckedFrom;
using protocol::frame::kCodeOffset;
using protocol::frame::kControlOffset;
using protocol::frame::kDataOffset;
using protocol::frame::kHeaderSize;
using protocol::frame::kLeadOffset;
using protocol::frame::kLengthOffset;
using protocol::frame::kParameterOffset;
using protocol::frame::kStatusOffset;

uint8_t CheckOf(const uint8_t* frame, size_t data_length) {
  uint8_t x = 0;
  for (size_t k = kCheckedFrom; k < TrailerAt(data_length) + 1; ++k) x ^= frame[k];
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
  f[TrailerAt(n)] = 0x00;
  f[CheckByteAt(n)] = CheckOf(f.data(), n);
  f[EndByteAt(n)] = kEndByte;
}

void Scramble(protocol::KeystreamTable& keystream, uint8_t* bytes, size_t count) {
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

size_t AnnouncedLength(const uint8_t* header) {
  return static_cast<size_t>(header[kLengthOffset]) << 8 | header[kLengthOffset + 1];
}

std::optional<DropReason> CheckRequest(const uint8_t* frame, size_t size) {
  if (size < kHeaderSize) return DropReason::kIncomplete;
  const size_t n = AnnouncedLength(frame);
  if (n > kMaxRequestData) return DropReason::kImpossibleLength;
  if (size < n + kFrameOverhead) return DropReason::kIncomplete;
  if (frame[EndByteAt(n)] != kEndByte) return DropReason::kBadEnd;
  if (CheckOf(frame, n) != frame[CheckByteAt(n)]) return DropReason::kBadCheck;
  return std::nullopt;
}

size_t RequestParser::Wanted() const {
  switch (state_) {
    case State::kIdle: return kHeaderSize;
    case State::kFrame: return (clear_.size() < kHeaderSize ? kHeaderSize : expected_) - clear_.size();
    case State::kDiscard: break;
  }
  return SIZE_MAX;
}

RequestParser::Taken RequestParser::Take(const uint8_t* bytes, size_t count, uint64_t now_us) {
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
      const size_t n = AnnouncedLength(clear_.data());
      if (n > kMaxRequestData) return {k + 1, Drop(DropReason::kImpossibleLength)};
      expected_ = n + kFrameOverhead;
    } else if (clear_.size() == expected_) {
      return {k + 1, Complete()};
    }
  }
  return {count, {}};
}

RequestParser::Found RequestParser::Complete() {
  if (const auto bad = CheckRequest(clear_.data(), clear_.size())) return Drop(*bad);
  const size_t n = expected_ - kFrameOverhead;
  Request& r = request_;
  r.clear = clear_[kLeadOffset] == kClearLead;
  r.lead = clear_[kLeadOffset];
  r.control = clear_[kControlOffset];
  r.code = clear_[kCodeOffset];
  r.parameter = static_cast<uint16_t>(clear_[kParameterOffset] << 8 | clear_[kParameterOffset + 1]);
  r.data.assign(clear_.begin() + kDataOffset, clear_.begin() + static_cast<ptrdiff_t>(kDataOffset + n));
  r.sequence = clear_[TrailerAt(n)];
  r.answer_position = static_cast<uint8_t>(keystream_.position());
  r.frame.assign(clear_.begin(), clear_.end());
  state_ = State::kIdle;
  raw_.clear();
  clear_.clear();
  return {Found::Kind::kRequest, {}};
}

RequestParser::Found RequestParser::Drop(DropReason reason) {
  // The dropped bytes change places with the buffer's: both keep their storage.
  dropped_.swap(raw_);
  raw_.clear();
  clear_.clear();
  state_ = State::kDiscard;
  return {Found::Kind::kDrop, reason};
}

RequestParser::Found RequestParser::Expire(uint64_t now_us) {
  if (state_ == State::kIdle || now_us < last_byte_us_ + gap_us_) return {};
  Found found;
  if (state_ == State::kFrame) {
    found = Drop(DropReason::kIncomplete);
  } else if (!raw_.empty()) {
    dropped_.swap(raw_);
    found = {Found::Kind::kDrop, DropReason::kDiscarded};
  }
  raw_.clear();
  clear_.clear();
  state_ = State::kIdle;
  return found;
}

void RequestParser::Collect(const Found& found, std::vector<Event>& events) const {
  if (found.kind == Found::Kind::kNothing) return;
  Event e;
  e.is_request = found.kind == Found::Kind::kRequest;
  if (e.is_request) {
    e.request = request_;
  } else {
    e.reason = found.reason;
    e.dropped = dropped_;
  }
  events.push_back(std::move(e));
}

void RequestParser::Feed(const uint8_t* bytes, size_t count, uint64_t now_us, std::vector<Event>& events) {
  Collect(Expire(now_us), events);
  while (count > 0) {
    const Taken t = Take(bytes, count, now_us);
    bytes += t.count;
    count -= t.count;
    Collect(t.found, events);
  }
}

void RequestParser::Tick(uint64_t now_us, std::vector<Event>& events) { Collect(Expire(now_us), events); }

std::optional<uint64_t> RequestParser::Deadline() const {
  if (state_ == State::kIdle) return std::nullopt;
  return last_byte_us_ + gap_us_;
}

}  // namespace corvane::sim
