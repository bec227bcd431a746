// The frame trace as a pcapng capture: what the exchange hands the trace,
// turned into one packet per request and per answer.
#include <cstring>

#include "protocol/command_table.h"
#include "protocol/frame_layout.h"
#include "protocol/pcapng_writer.h"
#include "reader/link/frame_trace.h"

namespace corvane::link {
namespace {

using namespace corvane::protocol::frame;
using protocol::capture::PacketInfo;

class PcapngTrace final : public FrameTrace {
 public:
  PcapngTrace(std::FILE* stream, bool close, const char* program, const std::string& name)
      : writer_(stream, close, program), name_(name) {
    Check();
  }

  void Request(const char* port, const uint8_t* frame, size_t size) override {
    if (told_ || size < kOverhead || size > kMaxFrame) return;
    const uint8_t code = frame[kCodeOffset];
    const uint16_t parameter = static_cast<uint16_t>(frame[kParameterOffset] << 8 | frame[kParameterOffset + 1]);
    const bool repeat = code == kRepeatCode && parameter == kRepeatParameter;
    if (!repeat) command_ = code;
    PacketInfo info;
    info.direction = protocol::capture::kToReader;
    info.pass = repeat ? frame[kControlOffset] : 0;
    info.command = command_;
    if (frame[kLeadOffset] != kClearLead) info.flags |= protocol::capture::kFlagScrambled;
    std::memcpy(bytes_, frame, size);
    if (protocol::CarriesKeys(code)) {
      // The data and the check byte; the sequence byte, which the exchange
      // sets itself, stays.
      const size_t length = size - kOverhead;
      std::memset(bytes_ + kDataOffset, 0, length);
      bytes_[kDataOffset + length + 1] = 0;
      info.flags |= protocol::capture::kFlagRedacted;
    }
    writer_.Packet(port, protocol::capture::MonotonicNanoseconds(), info, bytes_, size);
    Check();
  }

  void Answer(const char* port, const TracedAnswer& answer) override {
    if (told_) return;
    const size_t count = detail::ClearAnswerBytes(answer, bytes_, sizeof bytes_);
    PacketInfo info;
    info.direction = protocol::capture::kFromReader;
    info.pass = answer.pass;
    info.command = answer.command;
    info.result = answer.error;
    if (answer.scrambled) info.flags |= protocol::capture::kFlagScrambled;
    switch (answer.outcome) {
      case AnswerOutcome::kSound: info.result = static_cast<int32_t>(answer.data.size); break;
      case AnswerOutcome::kSilent:
        info.result = 0;
        info.flags |= protocol::capture::kFlagNoAnswer;
        break;
      case AnswerOutcome::kFailed:
        if (count == 0) {
          info.flags |= protocol::capture::kFlagNoAnswer;
        } else if (!CannotRepeat(answer, count)) {
          info.flags |= protocol::capture::kFlagDamaged;
        }
        break;
      case AnswerOutcome::kNotSent:
        info.flags |= protocol::capture::kFlagNotSent | protocol::capture::kFlagNoAnswer;
        break;
    }
    writer_.Packet(port, protocol::capture::MonotonicNanoseconds(), info, bytes_, count);
    Check();
  }

 private:
  // The capture's first failed write ends it, and is told once.
  void Check() {
    if (told_ || writer_.error() == 0) return;
    told_ = true;
    detail::TraceFailed(name_, writer_.error(), true);
  }

  // A whole answer to a repeat request saying that the reader has nothing to
  // send again: sound on the line, though the exchange fails.
  bool CannotRepeat(const TracedAnswer& answer, size_t count) const {
    return answer.repeated && count == kHeaderSize &&
           static_cast<uint16_t>(bytes_[kStatusOffset] << 8 | bytes_[kStatusOffset + 1]) == kRepeatUnavailable;
  }

  protocol::capture::PcapngWriter writer_;
  std::string name_;
  bool told_ = false;
  uint8_t command_ = 0;  // the caller's command, which repeat requests serve
  // A whole request, or an answer with as much data as the frame buffer holds.
  uint8_t bytes_[kMaxFrame + kOverhead] = {};
};

}  // namespace

std::unique_ptr<FrameTrace> MakePcapngTrace(std::FILE* stream, bool close, const char* program,
                                            const std::string& name) {
  return std::make_unique<PcapngTrace>(stream, close, program, name);
}

}  // namespace corvane::link
