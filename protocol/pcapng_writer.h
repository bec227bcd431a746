// Frames as packets of a pcapng capture, for Wireshark and tshark: the
// library's trace writes them from the host's side and corvane-sim from the
// reader's, in the one format the dissector tools/wireshark/corvane.lua reads.
//
// Each packet is a fixed pseudo-header of our own, then the frame's clear
// bytes (all of a request; of an answer the bytes that arrived). The link
// type is USER0; every port gets an interface block naming it; timestamps
// are nanoseconds of real time (the Unix epoch), so that Wireshark and
// capinfos show the day a capture was made: the wall clock is read once
// when the writer starts, and each packet is stamped with that time plus
// the monotonic time gone by since. Order and spacing of the packets are
// thus those of the monotonic clock, whatever happens to the wall clock
// during a capture, and captures made at both ends of one line on one
// machine line up to within the reading of the two clocks.
//
// Pseudo-header (kPseudoHeaderSize bytes, numbers high byte first):
//   0   version (kPseudoHeaderVersion)
//   1   direction: kToReader (a request) or kFromReader (an answer)
//   2   pass: 0 for the request, 1 and 2 for the repeat requests and their answers
//   3   flags (kFlag*)
//   4   command: the caller's command code this exchange serves, also in a
//       repeat request and in every answer
//   5-7 zero
//   8   result (signed 32 bits), answers written by the host: the library's
//       result of the pass (the answer's data length, 0 for an allowed
//       silence, or a negative CV_E_* code); 0 otherwise
//   12  port name, NUL-padded; the last kPortNameSize bytes of a longer name
//       (the interface block holds it whole)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace corvane::protocol::capture {

inline constexpr uint32_t kLinkTypeUser0 = 147;
inline constexpr uint8_t kPseudoHeaderVersion = 1;
inline constexpr size_t kPortNameSize = 32;
inline constexpr size_t kPseudoHeaderSize = 12 + kPortNameSize;

inline constexpr size_t kVersionOffset = 0;
inline constexpr size_t kDirectionOffset = 1;
inline constexpr size_t kPassOffset = 2;
inline constexpr size_t kFlagsOffset = 3;
inline constexpr size_t kCommandOffset = 4;
inline constexpr size_t kResultOffset = 8;
inline constexpr size_t kPortOffset = 12;

inline constexpr uint8_t kToReader = 0;
inline constexpr uint8_t kFromReader = 1;

// The frame was scrambled on the line (every code but the clear
// system-information request); the packet holds it unscrambled all the same.
inline constexpr uint8_t kFlagScrambled = 0x01;
// A damaged answer (bad check byte, cut short, over the limit, line noise):
// the packet holds the bytes that arrived.
inline constexpr uint8_t kFlagDamaged = 0x02;
// Key bytes (the data and the check byte over them) read as zeros here.
inline constexpr uint8_t kFlagRedacted = 0x04;
// No answer at all: the packet has no frame bytes.
inline constexpr uint8_t kFlagNoAnswer = 0x08;
// The request did not go out whole (a port error or a short write).
inline constexpr uint8_t kFlagNotSent = 0x10;
// Written by the reader's side (corvane-sim), which knows no library result.
inline constexpr uint8_t kFlagReaderSide = 0x20;
// Bytes that came off the line but made no frame, as they arrived (still
// scrambled): the reader's side drops them.
inline constexpr uint8_t kFlagNotAFrame = 0x40;

struct PacketInfo {
  uint8_t direction = kToReader;
  uint8_t pass = 0;
  uint8_t flags = 0;
  uint8_t command = 0;
  int32_t result = 0;
};

// Whether a trace file name asks for a capture: it ends in ".pcapng", in
// any case. Every other name gets the text trace.
bool IsPcapngName(const char* name);

// The monotonic clock in nanoseconds: what callers hand Packet.
uint64_t MonotonicNanoseconds();

// The wall clock and the monotonic clock read at one moment (nanoseconds
// each): a capture's time base.
struct CaptureClock {
  uint64_t wall_ns = 0;       // since the Unix epoch
  uint64_t monotonic_ns = 0;  // MonotonicNanoseconds() at the same moment
};

// Both clocks now: the wall clock between two readings of the monotonic
// one, which is taken as their middle.
CaptureClock CaptureClockNow();

// The real time of a moment of the monotonic clock: the clock's wall time
// moved by the monotonic time between its reading and that moment (also
// backwards, for a moment before the reading).
uint64_t WallTimeOf(const CaptureClock& clock, uint64_t monotonic_ns);

// Writes a capture into a stream: the section header block naming the
// program at once, then an interface block the first time each port shows
// and one enhanced packet block per frame. Each block leaves in one
// unbuffered write from fixed storage, so nothing is allocated per packet.
// The first write that fails ends the capture: nothing more is written, and
// error() tells the system's reason; whoever writes the capture says so.
class PcapngWriter {
 public:
  // program: who writes (the section's application option); close: the
  // stream is closed with the writer. The time base is read now.
  PcapngWriter(std::FILE* stream, bool close, const char* program);
  // The same on a time base of the caller's.
  PcapngWriter(std::FILE* stream, bool close, const char* program, const CaptureClock& clock);
  ~PcapngWriter();
  PcapngWriter(const PcapngWriter&) = delete;
  PcapngWriter& operator=(const PcapngWriter&) = delete;

  // One packet at monotonic_ns (MonotonicNanoseconds() when it passed),
  // stamped with its real time: the pseudo-header, then size frame bytes;
  // of a longer frame the first kMaxBytes, the block's original length
  // telling the whole.
  void Packet(const char* port, uint64_t monotonic_ns, const PacketInfo& info, const uint8_t* bytes, size_t size);

  // 0 while every block went out whole, else the errno of the write that
  // failed (EIO when the system gave none).
  int error() const { return error_; }

  static constexpr size_t kMaxBytes = 1024;
  // Ports with an interface of their own; packets of further ports share
  // the last interface, named kOtherPorts (their pseudo-header still names them).
  static constexpr size_t kMaxInterfaces = 16;
  static constexpr size_t kMaxInterfaceName = 255;
  static constexpr const char* kOtherPorts = "other ports";

 private:
  uint32_t Interface(const char* port);
  void WriteInterface(const char* name);
  void Emit(size_t size);

  std::FILE* stream_;
  bool close_;
  int error_ = 0;
  CaptureClock clock_;
  char names_[kMaxInterfaces][kMaxInterfaceName + 1] = {};
  size_t interfaces_ = 0;
  // The block being put together: the largest is a packet block.
  uint8_t block_[64 + kPseudoHeaderSize + kMaxBytes + 64] = {};
};

}  // namespace corvane::protocol::capture
