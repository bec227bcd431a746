// The reader's side of the line: taking request frames off the byte stream
// and building answer frames.
//
// A request is lead byte, control, code, parameter (2), length (2), data,
// sequence byte, check byte, end byte 0x03. Lead byte 0x02 marks a clear
// frame; any other lead byte is the position in the reader keystream at
// which the rest of the request is scrambled. The answer is scrambled with
// the keystream bytes that follow the request's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hex.h"
#include "link_cipher.h"

namespace corvane::sim {

inline constexpr uint8_t kClearLead = 0x02;
inline constexpr uint8_t kEndByte = 0x03;
inline constexpr size_t kMaxRequestData = 512;
inline constexpr size_t kFrameOverhead = 10;
// A partial frame is given up after this much silence on the line: the host
// writes a frame in one go, so a pause inside one means it was not a frame.
inline constexpr uint64_t kDefaultFrameGapUs = 50'000;

struct Request {
  bool clear = false;
  uint8_t lead = 0;
  uint8_t control = 0;
  uint8_t code = 0;
  uint16_t parameter = 0;
  Bytes data;
  uint8_t sequence = 0;
  // Reader keystream position after the request's last byte, where its answer
  // goes on; kept here because a request that follows at once moves the table.
  uint8_t answer_position = 0;
  // The whole frame after unscrambling, for the trace.
  Bytes frame;
};

struct Answer {
  uint16_t status = 0;
  Bytes data;
  // The reader says nothing (only when the request's control bit 0x20 allows it).
  bool silent = false;
};

// XOR of the bytes the check covers: header bytes 2 to 6, the data and the
// first trailer byte. The same rule serves requests and answers.
uint8_t CheckOf(const uint8_t* frame, size_t data_length);

// The answer frame before scrambling: 3 bytes the host does not read, status,
// length, data, trailer byte 0x00, check byte, end byte.
Bytes BuildAnswerFrame(const Answer& answer, bool clear);

// XORs the bytes with the keystream from its current position on.
void Scramble(link::KeystreamTable& keystream, uint8_t* bytes, size_t count);

enum class DropReason { kBadCheck, kBadEnd, kImpossibleLength, kIncomplete, kDiscarded };
const char* DropReasonName(DropReason reason);

// Assembles request frames from the incoming byte stream. Frames start at the
// first byte after a quiet line; a frame that turns out wrong is dropped
// together with whatever follows it until the line is quiet again, as a reader
// firmware does that has lost the frame boundaries.
class RequestParser {
 public:
  struct Event {
    bool is_request = false;
    Request request;
    DropReason reason = DropReason::kIncomplete;
    // Dropped bytes as they came off the line.
    Bytes dropped;
  };

  // keystream: the reader keystream, used for every scrambled request; its
  // position is left after the request's last byte, where the answer goes on.
  explicit RequestParser(link::KeystreamTable& keystream, uint64_t frame_gap_us = kDefaultFrameGapUs)
      : keystream_(keystream), gap_us_(frame_gap_us) {}

  void Feed(const uint8_t* bytes, size_t count, uint64_t now_us, std::vector<Event>& events);
  // Call when the line has been quiet; gives up a partial frame after the gap.
  void Tick(uint64_t now_us, std::vector<Event>& events);
  // When Tick next has something to do, or none.
  std::optional<uint64_t> Deadline() const;
  bool Idle() const { return state_ == State::kIdle; }

 private:
  enum class State { kIdle, kFrame, kDiscard };
  void Drop(DropReason reason, std::vector<Event>& events);
  void Complete(std::vector<Event>& events);

  link::KeystreamTable& keystream_;
  uint64_t gap_us_;
  State state_ = State::kIdle;
  uint64_t last_byte_us_ = 0;
  Bytes raw_;    // bytes as received
  Bytes clear_;  // the same after unscrambling
  size_t expected_ = 7;
};

}  // namespace corvane::sim
