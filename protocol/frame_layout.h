// The layout of a frame on the line, named once for both ends: the library's
// frame exchange, the simulator's reader side and the tests' far ends. Names
// only; each end builds and checks its frames with code of its own.
//
// Request: lead, control, code, parameter (2, high byte first), length (2),
// data, sequence byte, check byte, end byte. Answer: 3 bytes the host does
// not interpret (the third is checked), status word (2), length (2), data,
// first trailer byte, check byte, end byte. The check byte is the XOR of
// bytes 2 to 6, the data and the first trailer byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane::protocol::frame {

inline constexpr size_t kLeadOffset = 0;
inline constexpr size_t kControlOffset = 1;
inline constexpr size_t kCodeOffset = 2;
inline constexpr size_t kParameterOffset = 3;  // request
inline constexpr size_t kStatusOffset = 3;     // answer
inline constexpr size_t kLengthOffset = 5;
inline constexpr size_t kDataOffset = 7;
// The check covers the header from this byte on.
inline constexpr size_t kCheckedFrom = 2;

inline constexpr size_t kHeaderSize = 7;
// Sequence (or first trailer) byte, check byte, end byte.
inline constexpr size_t kTrailerSize = 3;
inline constexpr size_t kOverhead = kHeaderSize + kTrailerSize;
inline constexpr size_t kMaxData = 512;
inline constexpr size_t kMaxFrame = kMaxData + kOverhead;

// A lead byte of 0x02 marks a clear frame; any other is a keystream position.
inline constexpr uint8_t kClearLead = 0x02;
inline constexpr uint8_t kEndByte = 0x03;
// Control bit: the reader may stay silent. Without data it also selects the
// sequence byte 0xFF instead of 0x00.
inline constexpr uint8_t kSilenceAllowed = 0x20;

// The request and at most two repeat requests.
inline constexpr int kPassCount = 3;
// Repeat request: this code and parameter, the pass number as control; only
// commands with codes from kRepeatCode up are asked for again.
inline constexpr uint8_t kRepeatCode = 14;
inline constexpr uint16_t kRepeatParameter = 0xBED0;
// Status word of a reader that cannot send its last answer again.
inline constexpr uint16_t kRepeatUnavailable = 0x0103;

}  // namespace corvane::protocol::frame
