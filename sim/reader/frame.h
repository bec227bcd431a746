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

#include "protocol/frame_layout.h"
#include "protocol/link_cipher.h"
#include "sim/hex.h"
#include "sim/reader/answer_data.h"

namespace corvane::sim {

inline constexpr uint8_t kClearLead = protocol::frame::kClearLead;
inline constexpr uint8_t kEndByte = protocol::frame::kEndByte;
inline constexpr size_t kMaxRequestData = protocol::frame::kMaxData;
inline constexpr size_t kFrameOverhead = protocol::frame::kOverhead;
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
  AnswerData data;
  // The reader says nothing (only when the request's control bit 0x20 allows it).
  bool silent = false;
  // How long the reader works on the request before the answer goes out
  // (polling the field for a card that is not there).
  uint32_t busy_us = 0;
};

// Where the trailer of a frame with data_length data bytes lies: the
// sequence byte (in an answer the first trailer byte), the check byte and
// the end byte.
constexpr size_t TrailerAt(size_t data_length) { return protocol::frame::kDataOffset + data_length; }
constexpr size_t CheckByteAt(size_t data_length) { return protocol::frame::kDataOffset + data_length + 1; }
constexpr size_t EndByteAt(size_t data_length) { return protocol::frame::kDataOffset + data_length + 2; }

// XOR of the bytes the check covers: header bytes 2 to 6, the data and the
// first trailer byte. The same rule serves requests and answers.
uint8_t CheckOf(const uint8_t* frame, size_t data_length);

// The answer frame before scrambling: 3 bytes the host does not read, status,
// length, data, trailer byte 0x00, check byte, end byte.
Bytes BuildAnswerFrame(const Answer& answer, bool clear);
// The same into `frame`, reusing its storage; the data are padded with zeros
// to data_length when that is longer (an answer that claims more than it has).
void BuildAnswerFrame(const Answer& answer, bool clear, size_t data_length, Bytes& frame);

// XORs the bytes with the keystream from its current position on.
void Scramble(protocol::KeystreamTable& keystream, uint8_t* bytes, size_t count);

enum class DropReason { kBadCheck, kBadEnd, kImpossibleLength, kIncomplete, kDiscarded };
const char* DropReasonName(DropReason reason);

// The data length a request header (its first kHeaderSize bytes) announces.
size_t AnnouncedLength(const uint8_t* header);

// What makes a request frame, in the clear, one the reader refuses, or
// nothing when it takes it: a length beyond what a request carries, fewer
// bytes than the header announces, the end byte, the check byte (in this
// order). Bytes after the announced end are not looked at.
std::optional<DropReason> CheckRequest(const uint8_t* frame, size_t size);

// Assembles request frames from the incoming byte stream. Frames start at the
// first byte after a quiet line; a frame that turns out wrong is dropped
// together with whatever follows it until the line is quiet again, as a reader
// firmware does that has lost the frame boundaries.
//
// The parser is asked, and tells what it found in its answer: it calls
// nobody. What it found (request(), dropped()) is its own storage, valid
// until it is asked again, so that taking frames off the line allocates
// nothing once the buffers have grown.
class RequestParser {
 public:
  struct Found {
    enum class Kind { kNothing, kRequest, kDrop };
    Kind kind = Kind::kNothing;
    DropReason reason = DropReason::kIncomplete;  // of a drop
  };
  struct Taken {
    size_t count = 0;  // bytes taken
    Found found;
  };
  // A copy of what the parser found, for callers that want them in a list.
  struct Event {
    bool is_request = false;
    Request request;
    DropReason reason = DropReason::kIncomplete;
    // Dropped bytes as they came off the line.
    Bytes dropped;
  };

  // keystream: the reader keystream, used for every scrambled request; its
  // position is left after the request's last byte, where the answer goes on.
  explicit RequestParser(protocol::KeystreamTable& keystream, uint64_t frame_gap_us = kDefaultFrameGapUs)
      : keystream_(keystream), gap_us_(frame_gap_us) {}

  // Gives up a partial frame once the line has been quiet for the gap: call
  // it when time has passed, before the bytes that came at now_us are taken.
  Found Expire(uint64_t now_us);
  // Takes bytes from the front of [bytes, bytes + count) that arrived at
  // now_us, up to the one that completes a request or makes the parser drop
  // what it has, and says how many it took and what it found. Ask again with
  // the bytes not taken.
  Taken Take(const uint8_t* bytes, size_t count, uint64_t now_us);
  // The last request found, and the bytes of the last drop as they came off the line.
  const Request& request() const { return request_; }
  const Bytes& dropped() const { return dropped_; }

  // Everything found in the bytes, or after the quiet line, as copies.
  void Feed(const uint8_t* bytes, size_t count, uint64_t now_us, std::vector<Event>& events);
  void Tick(uint64_t now_us, std::vector<Event>& events);
  // When Expire next has something to do, or none.
  std::optional<uint64_t> Deadline() const;
  bool Idle() const { return state_ == State::kIdle; }
  // Bytes the parser takes before it next decides something: the rest of the
  // header, then the rest of the frame; any number while it drops.
  size_t Wanted() const;

 private:
  enum class State { kIdle, kFrame, kDiscard };
  Found Drop(DropReason reason);
  Found Complete();
  void Collect(const Found& found, std::vector<Event>& events) const;

  protocol::KeystreamTable& keystream_;
  uint64_t gap_us_;
  State state_ = State::kIdle;
  uint64_t last_byte_us_ = 0;
  Bytes raw_;      // bytes as received
  Bytes clear_;    // the same after unscrambling
  Bytes dropped_;  // the last bytes dropped, as received
  size_t expected_ = protocol::frame::kHeaderSize;
  Request request_;  // the last one found, its storage kept for the next
};

}  // namespace corvane::sim
