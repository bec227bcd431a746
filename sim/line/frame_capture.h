// The simulator's frames as packets of a capture, from the reader's side of
// the line: the same pcapng format and pseudo-header as the library's trace
// (pcapng_writer.h), so that Wireshark shows both ends alike.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "protocol/pcapng_writer.h"

namespace corvane::sim {

// Where a device puts its packets: the bytes in the clear, the device's own
// storage, valid during the call.
class FrameCapture {
 public:
  virtual ~FrameCapture() = default;
  virtual void Packet(const std::string& device, const protocol::capture::PacketInfo& info, const uint8_t* bytes,
                      size_t size) = 0;
};

// A capture file written as the packets come (see PcapngWriter), stamped
// with real time from the monotonic clock; the stream is closed with it. The
// first write that fails ends the capture and is handed to failed once (an
// errno), when given.
std::unique_ptr<FrameCapture> MakePcapngCapture(std::FILE* stream, const char* program,
                                                std::function<void(int error)> failed = {});

}  // namespace corvane::sim
